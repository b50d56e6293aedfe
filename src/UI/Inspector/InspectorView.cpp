/*
 * Hosts the inspector's scrolling panel and shows one of four blocks: clip, title, sticker or
 * empty. All blocks are built once in the constructor, and later changes of selection or tab
 * switch visibility and refill what is shown. State notices are gathered into one queued refresh,
 * while the panel's own actions refresh at once. refresh picks the block from the selection, and
 * refreshClipLayout does the same for the tabs inside the clip block. Some sections come from
 * outside through setters and sit in slots, and several slots stay hidden until they are filled.
 */
#include "UI/Inspector/InspectorView.h"

#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "UI/DesignSystem/Chrome.h"
#include "UI/Inspector/InspectorClipCard.h"
#include "UI/Inspector/InspectorClipInfoSection.h"
#include "UI/Inspector/InspectorEffectsSection.h"
#include "UI/Inspector/InspectorLayoutBatch.h"
#include "UI/Inspector/InspectorGradeSection.h"
#include "UI/Inspector/InspectorTransitionSection.h"
#include "UI/Inspector/InspectorStickerEditor.h"
#include "UI/Inspector/InspectorTitleEditor.h"
#include "UI/Inspector/InspectorWidgets.h"

namespace tamrin {

using namespace InspectorWidgets;

InspectorView::InspectorView(ViziState& state, QWidget* parent) : QScrollArea(parent), state_(state) {
  setObjectName(QStringLiteral("inspector"));
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setAutoFillBackground(false);

  // Created without a parent; setWidget below hands it to the scroll area, which then owns the
  // whole tree of blocks.
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  auto* layout = column(content, 16);
  layout->setContentsMargins(12, 12, 12, 12);

  // Copied into both editors, so that their actions refresh the entire panel. An action that
  // removes the edited title, for example, can then lead to another block.
  const auto afterAction = [this] { refresh(); };
  clipLayout_ = new QWidget(content);
  buildClipLayout(clipLayout_);
  layout->addWidget(clipLayout_);

  titleCard_ = new InspectorCard(content);
  titleEditor_ = new InspectorTitleEditor(state_, afterAction, titleCard_);
  titleCard_->content()->addWidget(titleEditor_);
  layout->addWidget(titleCard_);

  stickerCard_ = new InspectorCard(content);
  stickerEditor_ = new InspectorStickerEditor(state_, afterAction, stickerCard_);
  stickerCard_->content()->addWidget(stickerEditor_);
  layout->addWidget(stickerCard_);

  emptyCard_ = new InspectorCard(content);
  buildEmptyState(*emptyCard_);
  layout->addWidget(emptyCard_);
  layout->addStretch();
  setWidget(content);

  // The callback holds a weak pointer, so it does not keep the flag alive and does nothing once
  // the flag is gone.
  const std::weak_ptr<bool> alive = alive_;
  subscriptions_.push_back(state_.objectWillChange.subscribe([this, alive] {
    if (alive.lock()) scheduleRefresh();
  }));
  // Chooses the first block now, since the notices only bring later changes.
  refresh();
}

InspectorView::~InspectorView() {
  *alive_ = false;
  // Ends the notices before the blocks are torn down. The content is then deleted here while this
  // class's members still exist; left to the QScrollArea destructor, it would be deleted after
  // them.
  subscriptions_.clear();
  // The blocks reach back into the panel's view state while they close.
  delete takeWidget();
}

// Creates the widgets of all tabs together in one column. refreshClipLayout later shows the ones
// that belong to the current tab.
void InspectorView::buildClipLayout(QWidget* into) {
  auto* layout = column(into, 16);

  clipCardFrame_ = new InspectorCard(into);
  // The card receives this view while it is still being built: the title, sticker and empty blocks
  // do not exist yet, so its constructor must not rely on them.
  clipCard_ = new InspectorClipCard(*this, state_, clipCardFrame_);
  clipCardFrame_->content()->addWidget(clipCard_);
  layout->addWidget(clipCardFrame_);

  layout->addWidget(divider(into));
  tabPickerRow_ = new QWidget(into);
  tabPickerRow_->setAccessibleName(loc("Clip", "Inspector facet picker"));
  auto* tabs = row(0);
  tabPickerRow_->setLayout(tabs);
  QStringList labels;
  for (const auto tab : allClipTabs()) labels << qs(displayName(tab));
  tabPicker_ = segmentedPicker(labels, *tabs, tabPickerRow_);
  // A button's id is its tab's position in allClipTabs. The click handler and refreshClipLayout
  // translate with the same list, so its order must not differ between calls.
  for (std::size_t i = 0; i < allClipTabs().size(); ++i)
    tabPicker_->button(static_cast<int>(i))
        ->setObjectName(QStringLiteral("inspector.tab.") + QString::fromLatin1(rawValue(allClipTabs()[i])));
  connect(tabPicker_, &QButtonGroup::idClicked, this, [this](int id) {
    state_.setClipTab(allClipTabs()[static_cast<std::size_t>(id)]);
    refresh();
  });
  layout->addWidget(tabPickerRow_);
  layout->addWidget(divider(into));

  videoAnchorHint_ = supportingNote(
      loc("Select a video clip as the primary clip to edit video properties.", "Inspector video-anchor requirement"), into);
  layout->addWidget(videoAnchorHint_);

  lookTab_ = new QWidget(into);
  auto* look = column(lookTab_, 16);
  // An empty place in the layout that fixes where the section appears, above the gallery, whenever
  // its setter is called.
  inputColor_ = new InspectorSlot(lookTab_);
  look->addWidget(inputColor_);
  lookGallery_ = new InspectorSlot(lookTab_);
  look->addWidget(lookGallery_);
  look->addWidget(divider(lookTab_));
  gradeSection_ = new InspectorGradeSection(state_, lookTab_);
  look->addWidget(gradeSection_);
  look->addWidget(divider(lookTab_));
  effectsSection_ = new InspectorEffectsSection(state_, lookTab_);
  look->addWidget(effectsSection_);
  layout->addWidget(lookTab_);

  frameTab_ = new InspectorSlot(into);
  layout->addWidget(frameTab_);
  audioTab_ = new InspectorSlot(into);
  layout->addWidget(audioTab_);
  transitionSection_ = new InspectorTransitionSection(state_, into);
  layout->addWidget(transitionSection_);
  infoSection_ = new InspectorClipInfoSection(state_, into);
  layout->addWidget(infoSection_);

  // Kept as a member, unlike the other dividers, because it is hidden together with the keyframe
  // lanes.
  keyframeDivider_ = divider(into);
  layout->addWidget(keyframeDivider_);
  keyframeLanes_ = new InspectorSlot(into);
  layout->addWidget(keyframeLanes_);
}

void InspectorView::buildEmptyState(InspectorCard& card) {
  auto* layout = card.content();
  layout->addWidget(sectionTitle(loc("No selection", "Inspector empty heading"), &card));
  layout->addWidget(supportingNote(
      loc("Select a clip, title, or sticker on the timeline to edit it. Titles & stickers show on the overlay lane above "
         "the video — drag to move, drag an edge to trim.",
         "Inspector empty-state hint"),
      &card));
  auto* actions = row(8);
  auto* addTitle = new QPushButton(chromeSymbol(QStringLiteral("textformat")), loc("Add Title", "Inspector empty action"), &card);
  addTitle->setFont(captionFont());
  // Refreshes at once, so the panel follows the state after the call without waiting for a queued
  // refresh.
  connect(addTitle, &QPushButton::clicked, this, [this] {
    state_.addTitle();
    refresh();
  });
  actions->addWidget(addTitle);
  auto* addSticker = new QPushButton(chromeSymbol(QStringLiteral("photo")), loc("Add Sticker", "Inspector empty action"), &card);
  addSticker->setFont(captionFont());
  connect(addSticker, &QPushButton::clicked, this, [this] {
    state_.presentStickerPanel();
    refresh();
  });
  actions->addWidget(addSticker);
  actions->addStretch();
  layout->addLayout(actions);
}

// No refresh is needed for this slot and the next: the look tab's visibility does not depend on
// whether they are filled.
void InspectorView::setInputColorSection(QWidget* section) { inputColor_->setContent(section); }
void InspectorView::setLookGallerySection(QWidget* section) { lookGallery_->setContent(section); }
// Refreshes because refreshClipLayout hides this slot while it has no content. Without that, a
// section set while its tab is open would stay hidden until the next change. The audio and
// keyframe setters do so for the same reason.
void InspectorView::setFrameTabSection(QWidget* section) {
  frameTab_->setContent(section);
  refresh();
}
void InspectorView::setAudioTabSection(QWidget* section) {
  audioTab_->setContent(section);
  refresh();
}
void InspectorView::setKeyframeLanes(QWidget* section) {
  keyframeLanes_->setContent(section);
  refresh();
}
void InspectorView::setTitleStyleGalleryMaker(TitleSectionMaker maker) { titleEditor_->setStyleGalleryMaker(std::move(maker)); }
void InspectorView::setTitlePinSectionMaker(TitleSectionMaker maker) { titleEditor_->setPinSectionMaker(std::move(maker)); }

// Folds a burst of notices into one refresh: ten changes in one handler queue a single timer. It
// runs once control is back in the event loop, so it reads the state after the changes rather than
// midway.
void InspectorView::scheduleRefresh() {
  if (refreshQueued_) return;
  refreshQueued_ = true;
  // Passing this as the context makes Qt drop the call if the view is destroyed first.
  QTimer::singleShot(0, this, [this] {
    // Cleared before refreshing, so a change announced during the refresh queues another one
    // instead of being lost.
    refreshQueued_ = false;
    refresh();
  });
}

bool InspectorView::isVideoAnchored() const { return state_.selectedClipTrackKind() == VideoTrack::Kind::video; }

// Chooses the block in a fixed order: a selected clip wins over a title, a title over a sticker,
// and the empty card is left when none applies.
void InspectorView::refresh() {
  // Lives until the function returns, so it spans all the hiding, filling and showing below.
  const InspectorLayoutBatch batch(*this);
  // An ID alone does not count: if the selected title no longer exists in the state, the choice
  // moves on to the sticker and then to the empty card, and no editor gets a stale ID.
  Content next = Content::empty;
  std::optional<platform::UUID> titleID, stickerID;
  if (state_.selectedClip()) {
    next = Content::clip;
  } else if (state_.selectedTitleID() && state_.title(*state_.selectedTitleID())) {
    next = Content::title;
    titleID = state_.selectedTitleID();
  } else if (state_.selectedStickerID() && state_.sticker(*state_.selectedStickerID())) {
    next = Content::sticker;
    stickerID = state_.selectedStickerID();
  }
  content_ = next;
  // The block going away is hidden first and the one coming is filled while still hidden: rows
  // shown inside a hidden block lay nothing out, the block's own show lays it out once.
  QWidget* const coming = next == Content::clip      ? clipLayout_
                          : next == Content::title   ? static_cast<QWidget*>(titleCard_)
                          : next == Content::sticker ? static_cast<QWidget*>(stickerCard_)
                                                     : static_cast<QWidget*>(emptyCard_);
  for (QWidget* block : {clipLayout_, static_cast<QWidget*>(titleCard_), static_cast<QWidget*>(stickerCard_),
                         static_cast<QWidget*>(emptyCard_)})
    if (block != coming) showIf(*block, false);

  if (next == Content::clip) refreshClipLayout();
  if (next == Content::title) {
    // A different title is handed over by ID, while the same one is just refreshed. One of the two
    // runs, so the editor is not asked to fill itself twice.
    if (titleEditor_->titleID() != titleID) titleEditor_->setTitleID(titleID);
    else titleEditor_->refresh();
  }
  if (next == Content::sticker) {
    if (stickerEditor_->stickerID() != stickerID) stickerEditor_->setStickerID(stickerID);
    else stickerEditor_->refresh();
  }
  showIf(*coming, true);
}

// Runs when a clip is selected, either while the block is still hidden or, if a clip was already
// on show, in place.
void InspectorView::refreshClipLayout() {
  clipCard_->refresh();
  const auto tab = state_.clipTab();
  const auto tabs = allClipTabs();
  // The button id is the distance from the start of the list: the third tab gives 2. Both
  // iterators come from the one local list, as the search requires.
  setCheckedID(*tabPicker_, static_cast<int>(std::find(tabs.begin(), tabs.end(), tab) - tabs.begin()));

  const bool anchored = isVideoAnchored();
  // These three tabs edit video properties. With one of them open and an anchor that is not on a
  // video track, the hint appears in place of the tab's content; audio and info have no such
  // condition.
  const bool videoOnlyTab = tab == ClipTab::look || tab == ClipTab::frame || tab == ClipTab::transition;
  const bool look = tab == ClipTab::look && anchored;
  const bool transition = tab == ClipTab::transition && anchored;
  // As for the blocks: hidden first, filled, then shown.
  if (!look) showIf(*lookTab_, false);
  if (!transition) showIf(*transitionSection_, false);
  if (tab != ClipTab::info) showIf(*infoSection_, false);
  if (tab == ClipTab::info) infoSection_->refresh();
  // Sections of tabs that are not open are not refreshed here; they catch up when their tab is
  // chosen, since that click refreshes the panel.
  if (look) {
    gradeSection_->refresh();
    effectsSection_->refresh();
  }
  if (transition) transitionSection_->refresh();
  showIf(*videoAnchorHint_, videoOnlyTab && !anchored);
  showIf(*lookTab_, look);
  // An unfilled slot stays hidden, so it takes no room in the column.
  showIf(*frameTab_, tab == ClipTab::frame && anchored && frameTab_->contentWidget());
  showIf(*audioTab_, tab == ClipTab::audio && audioTab_->contentWidget());
  showIf(*transitionSection_, transition);
  showIf(*infoSection_, tab == ClipTab::info);

  // Does not depend on the tab: the lanes and their divider show under any of them once the clip
  // has keyframes and the slot is filled.
  const bool animated = state_.selectedClipHasAnyKeyframes() && keyframeLanes_->contentWidget();
  showIf(*keyframeDivider_, animated);
  showIf(*keyframeLanes_, animated);
}

}  // namespace tamrin
