#pragma once

#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <array>

#include "UI/EditorView/EditorChromeButton.h"
#include "UI/EditorView/EditorView.h"

namespace tamrin {

class ProjectFrameRatePill;

// The second row: the project's canvas, frame rate and colour target, the pills that open the
// beat, music, captions, progress and editing popovers, the templates menu, trend cuts, and the
// two main actions (Create Vizi, Export). Each pill's text is the current value.
class ProjectBar : public QWidget {
  Q_OBJECT

 public:
  ProjectBar(EditorView& view, QWidget* parent = nullptr);
  void refresh();

  EditorPillButton& canvasPill() const { return *canvas_; }
  ProjectFrameRatePill& frameRatePill() const { return *frameRate_; }
  EditorPillButton& colourPill() const { return *colour_; }
  EditorPillButton& beatPill() const { return *beat_; }
  EditorPillButton& musicPill() const { return *music_; }
  EditorPillButton& captionsPill() const { return *captions_; }
  EditorPillButton& progressPill() const { return *progress_; }
  EditorPillButton& editingPill() const { return *editing_; }
  EditorPillButton& templatesPill() const { return *templates_; }
  EditorPillButton& trendCutsPill() const { return *trendCuts_; }
  EditorPillButton& createViziPill() const { return *createVizi_; }
  EditorPillButton& exportPill() const { return *export_; }
  // The popover attached to a flag's pill while it shows.
  QWidget* popover(EditorView::Flag flag) const;

 private:
  struct PopoverPlace {
    EditorView::Flag flag;
    EditorPillButton* pill = nullptr;
    EditorView::Slots::ContentMaker maker;
    QPointer<QWidget> popover;
  };
  void syncPopover(PopoverPlace& place);

  EditorView& view_;
  EditorPillButton* canvas_ = nullptr;
  ProjectFrameRatePill* frameRate_ = nullptr;
  EditorPillButton* colour_ = nullptr;
  EditorPillButton* beat_ = nullptr;
  EditorPillButton* music_ = nullptr;
  EditorPillButton* captions_ = nullptr;
  EditorPillButton* progress_ = nullptr;
  EditorPillButton* editing_ = nullptr;
  EditorPillButton* templates_ = nullptr;
  QMenu* templatesMenu_ = nullptr;
  EditorPillButton* trendCuts_ = nullptr;
  EditorPillButton* createVizi_ = nullptr;
  EditorPillButton* export_ = nullptr;
  std::vector<PopoverPlace> popovers_;
};

}  // namespace tamrin
