#pragma once

#include <QWidget>

#include <functional>

#include "Engine/Vizi/TrendCutTemplate.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tamrin {

// One trend cut's page: what it does to the cut (rhythm, beat grid, cues), when the trend is
// valid, what its platform sound is and how to attach it natively, and the apply button. Built
// from its inputs; applies nothing itself. Template texts are shown as plain text; the reference
// URL can be selected and copied, never followed. Dates are seconds since 2001-01-01 UTC.
class TrendCutDetailView final : public QWidget {
 public:
  TrendCutDetailView(TrendCutTemplate trendCut, double now, bool hasClips, std::function<void()> onApply,
                     QWidget* parent = nullptr);

  const TrendCutTemplate& trendCut() const { return template_; }
  QPushButton& applyButton() const { return *apply_; }
  // "Import clips first, then apply a template" while there is nothing to apply to, else null.
  QLabel* hint() const { return hint_; }
  // The sections in page order, each named after itself ("titleRow", "audioSection", …).
  QWidget* section(const char* name) const;

 private:
  QWidget* titleRow();
  QWidget* tagsRow();
  QWidget* rhythmSection();
  QWidget* validitySection();
  QWidget* syncSection();
  QWidget* cuesSection();
  QWidget* audioSection();
  QWidget* nativeAudioGuide(const PlatformAudioReference& audio);
  QWidget* guideAudioRows(const GuideAudioReference& guide);
  QWidget* pill(const QString& text);

  TrendCutTemplate template_;
  double now_;
  QPushButton* apply_ = nullptr;
  QLabel* hint_ = nullptr;
};

}  // namespace tamrin
