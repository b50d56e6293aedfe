#pragma once

#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "Editor/ViziState.h"
#include "Platform/Observation/Subscription.h"
#include "Playback/PlaybackController.h"
#include "UI/EditorView/EditorViewRules.h"

#include <QDialog>
#include <QMessageBox>

class QMenu;

namespace tamrin {

class ClearTitlebarWindow;
class ChromeSurface;
class EditorBackdrop;
class EditorToolbar;
class PlayerLayerView;
class PreviewCanvas;
class ProjectBar;
class ShortcutHelpController;

// The editor window's content: the toolbar and project bar islands over the workspace (the
// preview column on its backdrop with the transport bar, the inspector, the timeline), the
// window's sheets, the project bar's popovers and the one error alert. It keeps only which sheet
// or popover is open; everything it shows is re-read from the editor state after each announced
// change (on the next turn of the event loop, so the write has landed), and every action goes
// through the state or its controllers. GUI thread only.
class EditorView : public QWidget {
  Q_OBJECT

 public:
  class TransportBar;

  // The window's presentation flags, all false at start.
  enum class Flag {
    showBeat,
    showMusic,
    showCaptions,
    showProgress,
    showEditing,
    showExport,
    showLibrary,
    showProjectHistory,
    showCreateVizi,
    showTrendGallery,
  };
  static constexpr std::size_t flagCount = 10;

  // The places later pieces fill. A sheet maker builds a dialog whose own close calls `onClose`;
  // a popover maker builds the popover's content; an empty maker leaves its place empty (a sheet
  // flag without a maker is dismissed at once).
  struct Slots {
    using SheetMaker = std::function<QDialog*(QWidget* parent, std::function<void()> onClose)>;
    using ContentMaker = std::function<QWidget*(QWidget* parent)>;
    SheetMaker library, projectHistory, createVizi, trendGallery;
    ContentMaker beatPopover, musicPopover, captionsPopover, progressPopover, editingPopover, exportPopover;
    ContentMaker inspector, jobsButton;
    // The preview canvas's overlays made elsewhere (title-pin region, title position, crop).
    ContentMaker titlePinOverlay, titleOffsetOverlay, cropOverlay;
    // The templates menu's entries (picker, apply, save, load).
    std::function<void(QMenu& menu)> templatesMenu;
    // Commands that live beside the editor state: the export flow and its music-bed preflight.
    std::function<void()> presentExportPanel;
    std::function<bool()> isPreparingMusicBedPreflight;
  };

  // `shortcutHelp` holds the keyboard-shortcut sheet's flag (the process-wide one by default).
  EditorView(ViziState& state, PlaybackController& playback, Slots places = {}, QWidget* parent = nullptr,
             ShortcutHelpController* shortcutHelp = nullptr);
  ~EditorView() override;

  ViziState& state() const { return state_; }
  PlaybackController& playback() const { return playback_; }
  const Slots& viewSlots() const { return slots_; }

  bool flag(Flag which) const { return flags_[static_cast<std::size_t>(which)]; }
  void setFlag(Flag which, bool on);
  void toggleFlag(Flag which) { setFlag(which, !flag(which)); }

  // The shortcut sheet shows only while the library sheet does not.
  bool shortcutHelpPresentation() const;
  void setShortcutHelpPresentation(bool on);
  std::optional<EditorViewRules::AmbientPoster> ambientPoster() const;
  double timelineHeight() const;

  // Re-reads everything now (what the posted refresh does).
  void refresh();

  PlayerLayerView& playerLayer() const { return *player_; }
  PreviewCanvas& previewCanvas() const { return *canvas_; }
  EditorBackdrop& backdrop() const { return *backdrop_; }
  QWidget& upperWorkspace() const { return *upper_; }
  QWidget& previewColumn() const { return *previewColumn_; }
  QWidget& timelineArea() const { return *timeline_; }
  TransportBar& transportBar() const { return *transport_; }
  // The open alert and sheets (none when closed).
  QMessageBox* alert() const { return alert_; }
  QDialog* sheet(Flag which) const;
  // The shortcut sheet while it shows.
  QDialog* shortcutSheet() const { return shortcutSheet_ && shortcutSheet_->isVisible() ? shortcutSheet_ : nullptr; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Building the window, in the order the constructor calls them.
  // The project bar's popovers this window brings when the slots leave them empty.
  void installDefaultPopovers();
  QWidget* makeExportPopover(QWidget* parent);
  void startExportFromPopover();
  void syncPopovers();
  void buildBars();
  void buildWorkspace();
  void buildPreviewColumn();
  void stackBarsOverWorkspace();
  void observeChanges();

  // Refreshing: the posted refresh, then the steps of `refresh` in their order.
  void scheduleRefresh();
  void followProjectURL();
  void refreshPreview();
  // The workspace's panes from the workspace layout's frames for its size, the track counts and
  // the render size.
  void layoutWorkspace();
  void syncSheets();
  void openSheet(Flag which, const Slots::SheetMaker& maker);
  // A sheet that does not block the window keeps input from this view while it shows.
  QDialog* presentSheet(const Slots::SheetMaker& maker, bool blocksWindow, std::function<void()> onClose);
  void closeSheet(Flag which);
  void syncShortcutSheet();
  void syncAlert();
  void closeAlert();
  void presentAlert(const PresentedError& error);

  ViziState& state_;
  PlaybackController& playback_;
  Slots slots_;
  ShortcutHelpController& shortcutHelp_;
  std::array<bool, flagCount> flags_{};
  std::vector<platform::Subscription> subscriptions_;
  bool refreshQueued_ = false;
  bool started_ = false;
  std::optional<std::filesystem::path> lastProjectURL_;

  ClearTitlebarWindow* titlebar_ = nullptr;
  ChromeSurface* toolbarIsland_ = nullptr;
  EditorToolbar* toolbar_ = nullptr;
  ChromeSurface* projectBarIsland_ = nullptr;
  ProjectBar* projectBar_ = nullptr;
  QWidget* workspace_ = nullptr;
  QWidget* upper_ = nullptr;
  QWidget* previewColumn_ = nullptr;
  EditorBackdrop* backdrop_ = nullptr;
  PlayerLayerView* player_ = nullptr;
  PreviewCanvas* canvas_ = nullptr;
  ChromeSurface* transportIsland_ = nullptr;
  TransportBar* transport_ = nullptr;
  QWidget* verticalSeparator_ = nullptr;
  ChromeSurface* inspector_ = nullptr;
  QWidget* horizontalSeparator_ = nullptr;
  QWidget* timeline_ = nullptr;
  std::array<QPointer<QDialog>, flagCount> sheets_{};
  QPointer<QDialog> shortcutSheet_;
  QPointer<QMessageBox> alert_;
  std::optional<platform::UUID> alertedErrorID_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tamrin
