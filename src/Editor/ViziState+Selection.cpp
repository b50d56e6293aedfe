/*
 * Holds the editor's selection, which is either a set of clips, one title or one sticker, and the
 * batch edits that act on it. Clip changes go through setSelectedClipIDs, which publishes the set,
 * advances the selection revision and clears the title and sticker when the set is not empty.
 * Beside the set, lastSelectedClipID_ is a hint for which selected clip is the primary one;
 * methods that change it do so before they store the set, since observers may ask for the primary
 * clip at once. Ordered queries walk the project's tracks instead of the set, whose order says
 * nothing about the timeline.
 */
#include <algorithm>

#include "Editor/ProjectLookup.h"
#include "Editor/ViziState.h"
#include "Localization/L10n.h"

namespace tamrin {

using platform::UUID;

// --- Stored selection and its observers -------------------------------------------------------

void ViziState::setSelectedClipIDs(std::set<UUID> ids) {
  publish(selectedClipIDs_, std::move(ids));
  selectedClipIDsDidChange();
}

// The revision advances even when the new set equals the old one, so pending work that compares
// revisions sees a repeated selection as a change. The flag keeps the title and sticker setters
// from clearing the clips in return.
void ViziState::selectedClipIDsDidChange() {
  ++selectionRevision_;
  if (!isAdjustingSelection_ && !selectedClipIDs().empty()) {
    isAdjustingSelection_ = true;
    setSelectedTitleID(std::nullopt);
    setSelectedStickerID(std::nullopt);
    isAdjustingSelection_ = false;
  }
  endCropPreviewIfContextLeft();
}

// Passing nothing clears the title alone and leaves clips and sticker untouched. A real id clears
// the other two kinds, with the flag raised so that the nested setters store their value and stop
// there.
void ViziState::setSelectedTitleID(std::optional<UUID> id) {
  publish(selectedTitleID_, id);
  if (isAdjustingSelection_ || !id) return;
  isAdjustingSelection_ = true;
  // A hint left behind would name the primary again as soon as a later selection, such as
  // selectAllClips, contained that clip.
  lastSelectedClipID_.reset();
  setSelectedClipIDs({});
  setSelectedStickerID(std::nullopt);
  isAdjustingSelection_ = false;
}

void ViziState::setSelectedStickerID(std::optional<UUID> id) {
  publish(selectedStickerID_, id);
  if (isAdjustingSelection_ || !id) return;
  isAdjustingSelection_ = true;
  lastSelectedClipID_.reset();
  setSelectedClipIDs({});
  setSelectedTitleID(std::nullopt);
  isAdjustingSelection_ = false;
}

// The hint counts only while its clip is selected; otherwise the first selected clip in timeline
// order is primary. With A at 0 s and B at 5 s on one track, both selected, a hint of B gives B
// and no hint gives A. The result is empty when none of the selected ids is in the project.
std::optional<UUID> ViziState::selectedClipID() const {
  if (selectedClipIDs().empty()) return std::nullopt;
  if (lastSelectedClipID_ && selectedClipIDs().contains(*lastSelectedClipID_)) return lastSelectedClipID_;
  const auto ordered = orderedSelectedClipIDs(InspectorBatchDomain::anyClip, std::nullopt);
  if (ordered.empty()) return std::nullopt;
  return ordered.front();
}

void ViziState::setSelectedClipID(std::optional<UUID> id) {
  lastSelectedClipID_ = id;
  setSelectedClipIDs(id ? std::set<UUID>{*id} : std::set<UUID>{});
}

// Returns a copy, so changing it does not change the project; mutateSelected is the way to edit
// the primary clip.
std::optional<VideoClip> ViziState::selectedClip() const {
  const auto id = selectedClipID();
  if (!id) return std::nullopt;
  return clip(*id);
}

std::optional<VideoTrack::Kind> ViziState::selectedClipTrackKind() const {
  const auto id = selectedClipID();
  if (!id) return std::nullopt;
  const auto track = trackIndex(*id);
  if (!track) return std::nullopt;
  return project().tracks[static_cast<std::size_t>(*track)].kind;
}

void ViziState::select(const ViziSelection& selection) {
  std::visit(
      [this](const auto& item) {
        using Item = std::decay_t<decltype(item)>;
        // Branches that do not match are discarded at compile time, so an alternative without an
        // id still compiles. Whatever is not a clip, title or sticker clears the selection.
        if constexpr (std::is_same_v<Item, ViziSelection::Clip>) {
          setSelectedClipID(item.id);
        } else if constexpr (std::is_same_v<Item, ViziSelection::TitleItem>) {
          setSelectedTitleID(item.id);
        } else if constexpr (std::is_same_v<Item, ViziSelection::StickerItem>) {
          setSelectedStickerID(item.id);
        } else {
          clearSelection();
        }
      },
      selection.value);
}

// Three calls are needed, because clearing one kind does not clear the others.
void ViziState::clearSelection() {
  setSelectedClipID(std::nullopt);
  setSelectedTitleID(std::nullopt);
  setSelectedStickerID(std::nullopt);
}

// --- Selection commands -------------------------------------------------------------------------

void ViziState::toggleClipSelection(const UUID& id) {
  auto ids = selectedClipIDs();
  if (ids.contains(id)) {
    // Taking the primary clip out passes the role to the first remaining clip in timeline order.
    if (lastSelectedClipID_ == id) lastSelectedClipID_.reset();
    ids.erase(id);
  } else {
    lastSelectedClipID_ = id;
    ids.insert(id);
  }
  setSelectedClipIDs(std::move(ids));
}

void ViziState::addClipToSelection(const UUID& id) {
  // A clip that is already selected does not become primary by being added again.
  if (selectedClipIDs().contains(id)) return;
  lastSelectedClipID_ = id;
  auto ids = selectedClipIDs();
  ids.insert(id);
  setSelectedClipIDs(std::move(ids));
}

// Extends the selection from the primary clip to the target, both included, when they share a
// track. With the primary at position 1 and the target at 4, clips 1 to 4 are added and clips
// selected elsewhere stay. Without a primary, or across tracks, the target alone is selected.
void ViziState::selectClipRange(const UUID& target) {
  const auto anchor = selectedClipID();
  if (!anchor) {
    setSelectedClipID(target);
    return;
  }
  const auto targetTrack = trackIndex(target);
  const auto anchorTrack = trackIndex(*anchor);
  if (!targetTrack || !anchorTrack || *targetTrack != *anchorTrack) {
    setSelectedClipID(target);
    return;
  }
  const auto& clips = project().tracks[static_cast<std::size_t>(*targetTrack)].clips;
  // Gives the number of clips when the id is absent, which is what the bounds test below looks
  // for.
  const auto position = [&](const UUID& id) {
    return std::find_if(clips.begin(), clips.end(), [&](const VideoClip& c) { return c.id == id; }) - clips.begin();
  };
  const auto a = position(*anchor);
  const auto b = position(target);
  const auto count = static_cast<std::ptrdiff_t>(clips.size());
  if (a >= count || b >= count) {
    setSelectedClipID(target);
    return;
  }
  auto ids = selectedClipIDs();
  for (auto i = std::min(a, b); i <= std::max(a, b); ++i) ids.insert(clips[static_cast<std::size_t>(i)].id);
  // The target becomes the primary clip, so the next range starts from it.
  lastSelectedClipID_ = target;
  setSelectedClipIDs(std::move(ids));
}

// The hint is left alone, so a primary clip chosen earlier stays primary. A project without clips
// leaves the selection as it was.
void ViziState::selectAllClips() {
  const auto all = clipIDsInTimelineOrder(InspectorBatchDomain::anyClip);
  if (all.empty()) return;
  setSelectedClipIDs({all.begin(), all.end()});
}

// An anchor outside the list is ignored and the first id becomes primary, so the order of the list
// matters. An empty list changes nothing.
void ViziState::selectClipBatch(const std::vector<UUID>& ids, const std::optional<UUID>& anchor) {
  if (ids.empty()) return;
  const bool anchorListed = anchor && std::find(ids.begin(), ids.end(), *anchor) != ids.end();
  lastSelectedClipID_ = anchorListed ? *anchor : ids.front();
  setSelectedClipIDs({ids.begin(), ids.end()});
}

// Steps through the clips of the video tracks in stored order, one track after the other, and
// moves the playhead to the clip it lands on. When the primary is not a video clip, the first
// video clip is taken whatever the offset.
void ViziState::selectClip(int offset) {
  std::vector<const VideoClip*> videoClips;
  for (const auto& track : project().tracks) {
    if (track.kind != VideoTrack::Kind::video) continue;
    for (const auto& c : track.clips) videoClips.push_back(&c);
  }
  if (videoClips.empty()) return;
  std::size_t next = 0;
  if (const auto primary = selectedClipID()) {
    const auto found = std::find_if(videoClips.begin(), videoClips.end(),
                                    [&](const VideoClip* c) { return c->id == *primary; });
    if (found != videoClips.end()) {
      // Signed, so a negative offset wraps to the end. With 5 clips, position 0 and offset -1, the
      // remainder is -1, adding 5 gives 4, and the last clip is chosen; position 4 and offset 1
      // give 0.
      const auto count = static_cast<long long>(videoClips.size());
      const long long k = found - videoClips.begin();
      next = static_cast<std::size_t>((((k + offset) % count) + count) % count);
    }
  }
  // Both values are copied before the selection changes, so nothing is read through the clip
  // pointers after observers have run.
  const UUID id = videoClips[next]->id;
  const auto start = videoClips[next]->timelineStart.cmTime();
  setSelectedClipID(id);
  playback_->seek(start);
}

// --- Orders ---------------------------------------------------------------------------------

std::vector<UUID> ViziState::clipIDsInTimelineOrder(InspectorBatchDomain domain) const {
  std::vector<UUID> ids;
  for (const auto& track : project().tracks) {
    // Track order comes before time: a clip at 0 s on the second track follows a clip at 9 s on
    // the first.
    if (!accepts(domain, track)) continue;
    std::vector<const VideoClip*> clips;
    clips.reserve(track.clips.size());
    for (const auto& c : track.clips) clips.push_back(&c);
    // Tracks are mostly kept in start order already: checking is linear, sorting is not.
    const auto earlier = [](const VideoClip* a, const VideoClip* b) {
      // Clips with equal starts are ordered by the text of their ids, which makes the result the
      // same whatever their stored order.
      const auto order = platform::CMTimeCompare(a->timelineStart.cmTime(), b->timelineStart.cmTime());
      if (order != 0) return order < 0;
      return a->id.uuidString() < b->id.uuidString();
    };
    if (!std::is_sorted(clips.begin(), clips.end(), earlier)) std::stable_sort(clips.begin(), clips.end(), earlier);
    for (const auto* c : clips) ids.push_back(c->id);
  }
  return ids;
}

std::vector<UUID> ViziState::allClipIDsInTimelineOrder() const {
  return clipIDsInTimelineOrder(InspectorBatchDomain::anyClip);
}

std::vector<UUID> ViziState::orderedSelectedClipIDs(InspectorBatchDomain domain,
                                                    const std::optional<UUID>& targetingClipID) const {
  std::vector<UUID> ordered;
  // With a target the selection is not consulted; the result is empty if the clip is not on a
  // track of the domain.
  if (targetingClipID) {
    for (const auto& id : clipIDsInTimelineOrder(domain)) {
      if (id == *targetingClipID) ordered.push_back(id);
    }
    return ordered;
  }
  const auto& wanted = selectedClipIDs();
  if (wanted.empty()) return ordered;
  for (const auto& id : clipIDsInTimelineOrder(domain)) {
    if (wanted.contains(id)) ordered.push_back(id);
  }
  return ordered;
}

bool ViziState::selectionContains(InspectorBatchDomain domain) const {
  return !orderedSelectedClipIDs(domain, std::nullopt).empty();
}

std::vector<UUID> ViziState::selectedVideoCutIDs() const {
  return orderedSelectedClipIDs(InspectorBatchDomain::videoOnly, std::nullopt);
}

// Drops selected ids and a hint whose clips have left the project. If nothing is gone it returns
// without storing, so the selection revision stays put and pending requests are not voided.
void ViziState::reconcileSelectionToProject() {
  const auto& selected = selectedClipIDs();
  if (selected.empty() && !lastSelectedClipID_) return;
  // One pass over the clips, looking each up in the selection; the kept set is built only when
  // some selected clip is gone (after most edits all of them remain).
  std::vector<UUID> found;
  found.reserve(selected.size());
  bool hintExists = false;
  for (const auto& track : project().tracks) {
    for (const auto& c : track.clips) {
      if (selected.contains(c.id)) found.push_back(c.id);
      if (lastSelectedClipID_ == c.id) hintExists = true;
    }
  }
  const std::optional<UUID> hint = hintExists ? lastSelectedClipID_ : std::nullopt;
  std::set<UUID> kept;
  // The count alone proves nothing if a clip id occurs twice. With A, B and C selected and A, B, B
  // found, both counts are 3; without the repeat 2 are left, so C is gone and the kept set is A
  // and B.
  if (found.size() >= selected.size()) {
    // Every entry is selected, so as many distinct entries as selected ids means all remain.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
  }
  if (found.size() == selected.size()) {
    // Past this line the selected clips are complete and just the hint has to go.
    if (hint == lastSelectedClipID_) return;
    kept = selected;
  } else {
    kept.insert(found.begin(), found.end());
  }
  lastSelectedClipID_ = hint;
  setSelectedClipIDs(std::move(kept));
}

// --- Batch edits and lookups --------------------------------------------------------------------

bool ViziState::mutateInspectorSelectedClips(InspectorBatchDomain domain, const std::optional<std::vector<UUID>>& ids,
                                             const std::function<void(VideoClip&)>& edit) {
  // Without ids the targets are the selected clips on the domain's tracks; the edit visits them in
  // track order either way, so the selection is consulted as it is, unsorted and uncopied.
  const std::set<UUID> given = ids ? std::set<UUID>(ids->begin(), ids->end()) : std::set<UUID>{};
  const std::set<UUID>& wanted = ids ? given : selectedClipIDs();
  // An empty list of ids means no targets; it does not fall back to the selection.
  if (wanted.empty()) return false;
  VideoProject copy = project();
  bool changed = false;
  for (std::size_t t = 0; t < copy.tracks.size(); ++t) {
    auto& track = copy.tracks[t];
    if (!accepts(domain, track)) continue;
    // Read through a const view so that only the edited clips stop being shared with the undo
    // history; each edited clip is compared with its original while both are still in cache.
    for (std::size_t i = 0; i < track.clips.size(); ++i) {
      if (!wanted.contains(std::as_const(track.clips)[i].id)) continue;
      VideoClip& edited = track.clips[i];
      edit(edited);
      // The edit is handed one clip and cannot add or remove others, so the same indexes name the
      // original in the live project. Comparing stops after the first difference.
      if (!changed && !(edited == project().tracks[t].clips[i])) changed = true;
    }
  }
  // Edits that leave their clips equal to the originals do not reach the project.
  if (!changed) return false;
  return acceptProject(std::move(copy));
}

// Edits the primary clip alone, whatever its track kind. Unlike the batch edit, it sets the
// project even when the edit changed nothing.
void ViziState::mutateSelected(const std::function<void(VideoClip&)>& edit) {
  const auto id = selectedClipID();
  if (!id) return;
  const auto where = ProjectLookup::locate(project(), *id);
  if (!where) return;
  VideoProject copy = project();
  edit(copy.tracks[static_cast<std::size_t>(where->trackIndex)].clips[where->clipIndex]);
  setProject(std::move(copy));
}

std::optional<VideoClip> ViziState::clip(const UUID& id) const {
  if (const auto* found = ProjectLookup::clip(project(), id)) return *found;
  return std::nullopt;
}

std::optional<int> ViziState::trackIndex(const UUID& clipID) const { return ProjectLookup::trackIndex(project(), clipID); }

std::optional<KeyframeTrack<ClipTransform>> ViziState::selectedClipKeyframes() const {
  const auto c = selectedClip();
  return c ? c->compositor.transformKeyframes : std::nullopt;
}

std::optional<KeyframeTrack<double>> ViziState::selectedSpeedTrack() const {
  const auto c = selectedClip();
  return c ? c->speed.keyframes : std::nullopt;
}

std::vector<ClipEffect> ViziState::selectedClipEffects() const {
  const auto c = selectedClip();
  return c ? c->compositor.effects : std::vector<ClipEffect>{};
}

// Tries the display name, then the file name of the last known path, then a generic word. With no
// display name, a path ending in `media/a.mov` gives `a.mov`; an empty path gives the generic
// word.
std::string ViziState::selectedClipName() const {
  const auto c = selectedClip();
  if (!c) return L10n::tr("No selection", {}, "Clip header fallback");
  std::string name;
  if (c->source.displayName && !c->source.displayName->empty()) {
    name = *c->source.displayName;
  } else {
    name = std::filesystem::path(c->source.lastKnownPath).filename().string();
  }
  if (name.empty()) return L10n::tr("Clip", {}, "Unnamed clip fallback");
  return name;
}

void ViziState::deleteSelected(bool ripple, const std::optional<std::vector<UUID>>& ids) {
  // Without ids: the selection track by track, each track's clips by their start.
  timelineDeletion.deleteSelected(ripple, ids ? *ids : orderedSelectedClipIDs(InspectorBatchDomain::anyClip, std::nullopt));
}

}  // namespace tamrin
