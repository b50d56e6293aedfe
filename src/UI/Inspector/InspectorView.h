#pragma once

#include <QScrollArea>

#include <functional>
#include <optional>
#include <vector>

#include "Editor/ViziState.h"
#include "Platform/Observation/Subscription.h"
#include "UI/Inspector/InspectorWidgets.h"

class QButtonGroup;
class QLabel;
class QPushButton;

namespace tamrin {

class InspectorCard;
class InspectorClipCard;
class InspectorClipInfoSection;
class InspectorStickerEditor;
class InspectorTitleEditor;

// The editor window's inspector column: for the current selection the clip layout (clip card,
// tab picker, the open tab's sections, the keyframe lanes while the clip is animated), the title
// editor, the sticker editor or the empty-state card. It keeps no document data: every
// `objectWillChange` posts one refresh per turn of the event loop, which reads the state after the
// write, and every change goes through the state's commands. Blocks live as long as the panel;
// only the card whose kind the selection changes is swapped. GUI thread only.
//
// Sections built elsewhere are installed into places the panel keeps empty until then; each place
// takes ownership of its widget and shows it only where its block belongs.
class InspectorView : public QScrollArea {
  Q_OBJECT

 public:
  enum class PasteStyleScope { allClips, thisLane };
  enum class Content { clip, title, sticker, empty };

  explicit InspectorView(ViziState& state, QWidget* parent = nullptr);
  ~InspectorView() override;

  ViziState& state() const { return state_; }

  // --- Places for sections built elsewhere ---------------------------------------------------
  // First on the Color tab of a video-anchored clip (the input colour block).
  void setInputColorSection(QWidget* section);
  // Second on the Color tab, between the input colour block and the grade.
  void setLookGallerySection(QWidget* section);
  // The whole Frame tab of a video-anchored clip (geometry, stabilization, compositing).
  void setFrameTabSection(QWidget* section);
  // The whole Audio tab (speed, then the clip audio), for clips on any track.
  void setAudioTabSection(QWidget* section);
  // Below the tab content while the primary clip has keyframes of any kind.
  void setKeyframeLanes(QWidget* section);
  // Per-title sections of the title editor, built anew for each title shown: the style gallery
  // below the text field, the pin section near the end.
  using TitleSectionMaker = std::function<QWidget*(const platform::UUID& titleID, QWidget* parent)>;
  void setTitleStyleGalleryMaker(TitleSectionMaker maker);
  void setTitlePinSectionMaker(TitleSectionMaker maker);

  // --- View state ------------------------------------------------------------------------------
  bool showPasteStyle() const { return showPasteStyle_; }
  const ClipStyleComponents& pasteComponents() const { return pasteComponents_; }
  PasteStyleScope pasteScope() const { return pasteScope_; }

  // Reads everything now (what the posted refresh does).
  void refresh();
  Content content() const { return content_; }

  // The blocks, for their hosts and for tests.
  InspectorClipCard& clipCard() const { return *clipCard_; }
  InspectorTitleEditor& titleEditor() const { return *titleEditor_; }
  InspectorStickerEditor& stickerEditor() const { return *stickerEditor_; }
  QWidget& clipTabPicker() const { return *tabPickerRow_; }
  InspectorSlot& keyframeLanes() const { return *keyframeLanes_; }

 private:
  friend class InspectorClipCard;
  void scheduleRefresh();
  void buildClipLayout(QWidget* into);
  void buildEmptyState(InspectorCard& card);
  void refreshClipLayout();
  bool isVideoAnchored() const;
  // Installs one of the panel's own sections into its place.
  template <typename Section>
  Section* install(InspectorSlot& place, Section* section) {
    place.setContent(section);
    sectionRefreshers_.push_back([section] { section->refresh(); });
    return section;
  }
  void setShowPasteStyle(bool on) { showPasteStyle_ = on; }
  void setPasteComponents(ClipStyleComponents components) { pasteComponents_ = std::move(components); }
  void setPasteScope(PasteStyleScope scope) { pasteScope_ = scope; }

  ViziState& state_;
  // The panel's own view state, in this order.
  bool showPasteStyle_ = false;
  ClipStyleComponents pasteComponents_ = everyClipStyleComponent();
  PasteStyleScope pasteScope_ = PasteStyleScope::allClips;

  Content content_ = Content::empty;
  std::vector<platform::Subscription> subscriptions_;
  bool refreshQueued_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  QWidget* clipLayout_ = nullptr;
  InspectorCard* clipCardFrame_ = nullptr;
  InspectorClipCard* clipCard_ = nullptr;
  QWidget* tabPickerRow_ = nullptr;
  QButtonGroup* tabPicker_ = nullptr;
  QLabel* videoAnchorHint_ = nullptr;
  QWidget* lookTab_ = nullptr;
  InspectorSlot* inputColor_ = nullptr;
  InspectorSlot* lookGallery_ = nullptr;
  InspectorSlot* gradeSection_ = nullptr;
  InspectorSlot* effectsSection_ = nullptr;
  InspectorSlot* frameTab_ = nullptr;
  InspectorSlot* audioTab_ = nullptr;
  InspectorSlot* transitionSection_ = nullptr;
  // The panel's own sections that follow the state, refreshed with it.
  std::vector<std::function<void()>> sectionRefreshers_;
  InspectorClipInfoSection* infoSection_ = nullptr;
  QWidget* keyframeDivider_ = nullptr;
  InspectorSlot* keyframeLanes_ = nullptr;
  InspectorCard* titleCard_ = nullptr;
  InspectorTitleEditor* titleEditor_ = nullptr;
  InspectorCard* stickerCard_ = nullptr;
  InspectorStickerEditor* stickerEditor_ = nullptr;
  InspectorCard* emptyCard_ = nullptr;
};

}  // namespace tamrin
