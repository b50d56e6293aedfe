/*
 * Adds, edits, times and removes the titles and stickers laid over the video. Times pass through
 * the frame grid helpers first, and general edits are tried on a copy of the project that is kept
 * only if its numbers stay finite. Adding a sticker is asynchronous: the request is captured at
 * the call, the image is read off the main actor, and the project is edited only if the state
 * still lives and the document is the same.
 */
#include <algorithm>
#include <cmath>

#include "Editor/Liveness.h"
#include "Editor/OffMainActor.h"
#include "Editor/ViziState.h"
#include "Engine/Composition/StickerImageCache.h"
#include "Engine/Timeline/TimeMath.h"
#include "Localization/L10n.h"
#include "Platform/System/Bookmark.h"

namespace tamrin {

using platform::CMTime;
using platform::UUID;

namespace {

constexpr std::string_view stickerComment = "Sticker status";

bool finite(double v) { return std::isfinite(v); }
bool finite(const RGBColor& c) { return finite(c.r) && finite(c.g) && finite(c.b); }

// The numbers a stored title or sticker may not leave non-finite: the document cannot hold them.
bool allFinite(const Title& t) {
  return finite(t.fontScale) && finite(t.textColor) && finite(t.outlineColor) && finite(t.outlineWidth) &&
         finite(t.backgroundColor) && finite(t.backgroundOpacity);
}

// The progress bar is optional, so its numbers are tested only when it is there.
bool allFinite(const Sticker& s) {
  if (!(finite(s.centerX) && finite(s.centerY) && finite(s.scale) && finite(s.rotationDegrees) &&
        finite(s.opacity))) {
    return false;
  }
  return !s.progressBar || (finite(s.progressBar->color) && finite(s.progressBar->heightFraction()));
}

constexpr std::int64_t newOverlaySeconds = 3;

// 1800 units at a timescale of 600, which is exactly 3 seconds.
CMTime newOverlayDuration() { return platform::CMTimeMake(newOverlaySeconds * 600, 600); }

// Gives the position of the first item with this id, or nothing. The position holds only until the
// list is changed.
template <class Item>
std::optional<std::size_t> indexOf(const std::vector<Item>& items, const UUID& id) {
  const auto found = std::find_if(items.begin(), items.end(), [&](const Item& item) { return item.id == id; });
  if (found == items.end()) return std::nullopt;
  return static_cast<std::size_t>(found - items.begin());
}

}  // namespace

// --- Frame grid ---------------------------------------------------------------------------------

std::optional<CMTime> ViziState::frameRoundedStart(double seconds) const {
  if (!std::isfinite(seconds)) return std::nullopt;
  const CMTime frame = frameDuration();
  // Negative seconds are raised to zero before rounding, so -2 gives a start of 0. The maximum on
  // return keeps the result from falling below zero after rounding as well.
  const CMTime t = TimeMath::roundToFrame(platform::CMTimeMakeWithSeconds(std::max(seconds, 0.0), project().timescale),
                                          frame);
  return platform::CMTimeMaximum(platform::kCMTimeZero, t);
}

std::optional<CMTime> ViziState::frameRoundedDuration(double seconds) const {
  if (!std::isfinite(seconds)) return std::nullopt;
  const CMTime frame = frameDuration();
  const CMTime t = TimeMath::roundToFrame(platform::CMTimeMakeWithSeconds(seconds, project().timescale), frame);
  // The shortest duration is one frame: 0 or -1 seconds at 30 frames per second both give 1/30
  // second, so an item never ends up with no length.
  return platform::CMTimeMaximum(frame, t);
}

// --- Titles -------------------------------------------------------------------------------------

std::optional<Title> ViziState::selectedTitle() const {
  const auto& id = selectedTitleID();
  return id ? title(*id) : std::nullopt;
}

void ViziState::addTitle() {
  Title created(UUID::random(), "Title", CodableCMTime(playback_->currentTime.value()).cmTime(),
                newOverlayDuration());
  // The id is taken before the title is moved into the project, as created must not be read after
  // that.
  const UUID id = created.id;
  modifyProject([&](VideoProject& p) { p.titles.push_back(std::move(created)); });
  setSelectedTitleID(id);
}

// Runs edit on a copy of the project, so an edit that leaves a non-finite number is dropped whole
// and the stored title stays as it was. An unknown id does nothing, and edit is not called.
void ViziState::updateTitle(const UUID& id, const std::function<void(Title&)>& edit) {
  const auto index = indexOf(project().titles, id);
  if (!index) return;
  VideoProject copy = project();
  edit(copy.titles[*index]);
  if (!allFinite(copy.titles[*index])) return;
  setProject(std::move(copy));
}

void ViziState::removeTitle(const UUID& id) {
  modifyProject([&](VideoProject& p) { std::erase_if(p.titles, [&](const Title& t) { return t.id == id; }); });
  // Cleared only when the removed title was the selected one, so removing another title keeps the
  // selection.
  if (selectedTitleID() == id) setSelectedTitleID(std::nullopt);
}

void ViziState::setTitleStart(const UUID& id, double seconds) {
  const auto start = frameRoundedStart(seconds);
  // An id that is not in the project stops here and never reaches mutateTitle.
  if (!start || !indexOf(project().titles, id)) return;
  mutateTitle(id, [&](Title& t) { t.start = CodableCMTime(*start); });
}

void ViziState::setTitleDuration(const UUID& id, double seconds) {
  const auto duration = frameRoundedDuration(seconds);
  if (!duration || !indexOf(project().titles, id)) return;
  mutateTitle(id, [&](Title& t) { t.duration = CodableCMTime(*duration); });
}

// --- Stickers -----------------------------------------------------------------------------------

std::optional<Sticker> ViziState::sticker(const UUID& id) const {
  const auto index = indexOf(project().stickers, id);
  if (!index) return std::nullopt;
  return project().stickers[*index];
}

std::optional<Sticker> ViziState::selectedSticker() const {
  const auto& id = selectedStickerID();
  return id ? sticker(*id) : std::nullopt;
}

void ViziState::presentStickerPanel() {
  if (!fileChooser) return;
  OpenPanelRequest request;
  request.canChooseFiles = true;
  request.canChooseDirectories = false;
  request.content = OpenPanelRequest::Content::image;
  request.prompt = L10n::tr("Add Sticker", {}, "Sticker open-panel action");
  // The task's result is not used here; success and failure both reach the user through the status
  // message.
  if (const auto file = fileChooser->chooseOpen(request)) platform::detach(addSticker(*file));
}

// What an added sticker is made of, taken when it is asked for: the read that follows may take a
// second, and the sticker still lands where the playhead was.
struct ViziState::StickerRequest {
  std::filesystem::path file;
  // The value of documentGeneration_ at the time of asking, compared again after the read to tell
  // whether the document was replaced.
  std::uint64_t document = 0;
  CMTime start;
  platform::CGSize canvas;
  std::vector<Sticker> stickers;  // the project's, whose files share the store's room with this one
  std::size_t maxFileBytes = 0;
  std::size_t maxPixels = 0;
};

// The playhead, canvas, stickers and limits are all read here, at the call, so moving the playhead
// during the read does not move the sticker.
platform::Task<bool> ViziState::addSticker(const std::filesystem::path& file) {
  return readAndAddSticker(alive_, StickerRequest{file, documentGeneration_,
                                                  CodableCMTime(playback_->currentTime.value()).cmTime(),
                                                  project().renderSize(), project().stickers, stickerMaxFileBytes,
                                                  stickerMaxPixels});
}

// Takes a weak alive flag and a request by value so that the work up to the await needs nothing
// from the state, which may be destroyed while the read runs.
platform::Task<bool> ViziState::readAndAddSticker(std::weak_ptr<bool> alive, StickerRequest request) {
  const std::string name = request.file.filename().string();
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(request.file, error);
  // If the path cannot be made absolute, the path as given is used for both the read and the
  // stored reference.
  if (error) absolute = request.file;
  // Refused on its header under the caps, as before, then decoded as the canvas draws it: into
  // the composition's store of decoded stickers, so that the build that follows this edit finds
  // it there rather than decoding it again.
  auto reading = offMainActor([absolute, request] {
    try {
      platform::StillImageReader::preflight(absolute, request.maxFileBytes, request.maxPixels);
    } catch (const std::exception&) {
      // A refused file becomes a plain false, so it ends in the same "Couldn't read" message as a
      // failed decode.
      return false;
    }
    auto files = StickerImageCache::filesOf(request.stickers);
    // The new file is not in the project yet, so it is added by hand to the files being held; the
    // request's list holds just the stickers from before.
    files.push_back(absolute);
    return StickerImageCache::image(absolute, StickerImageCache::holdProjectFiles(files, request.canvas)).has_value();
  });
  const bool readable = co_await std::move(reading);
  // Must come before any use of a member, including the status message, because the state may have
  // gone during the await.
  if (!living(alive)) co_return false;
  if (!readable) {
    setStatusMessage(L10n::trf("Couldn't read %@", std::nullopt, {name}, stickerComment));
    co_return false;
  }
  // An undo or redo meanwhile leaves it to land on the project it made; another document does not.
  if (request.document != documentGeneration_) {
    setStatusMessage(L10n::trf("Couldn't add sticker %@ — the project was replaced", std::nullopt, {name},
                               stickerComment));
    co_return false;
  }
  MediaReference source(platform::Bookmark::makeData(absolute), absolute.string(), std::nullopt);
  Sticker created(UUID::random(), std::move(source), request.start, newOverlayDuration(), 0.5, 0.5, 0.3);
  created.rotationDegrees = 0;
  created.opacity = 1;
  created.animation = TitleAnimation::none;
  created.progressBar.reset();
  // Read before created is moved into the project, since the selection below needs it.
  const UUID id = created.id;
  // Its own undo step, whatever edit came just before it.
  breakUndoCoalescing();
  modifyProject([&](VideoProject& p) { p.stickers.push_back(std::move(created)); });
  // The second break closes the step, so the next edit does not merge into the adding of this
  // sticker.
  breakUndoCoalescing();
  setSelectedStickerID(id);
  setStatusMessage(L10n::trf("Added sticker %@", std::nullopt, {name}, stickerComment));
  co_return true;
}

// Works as updateTitle does: edit runs on a copy, and the copy is dropped if the sticker's
// numbers, or those of its progress bar, are no longer finite.
void ViziState::updateSticker(const UUID& id, const std::function<void(Sticker&)>& edit) {
  const auto index = indexOf(project().stickers, id);
  if (!index) return;
  VideoProject copy = project();
  edit(copy.stickers[*index]);
  if (!allFinite(copy.stickers[*index])) return;
  setProject(std::move(copy));
}

void ViziState::removeSticker(const UUID& id) {
  modifyProject([&](VideoProject& p) { std::erase_if(p.stickers, [&](const Sticker& s) { return s.id == id; }); });
  // The selection is cleared only if it pointed at the sticker just removed.
  if (selectedStickerID() == id) setSelectedStickerID(std::nullopt);
}

void ViziState::setStickerStart(const UUID& id, double seconds) {
  const auto start = frameRoundedStart(seconds);
  if (!start) return;
  // No lookup is needed first, since updateSticker ignores an unknown id. The finite check there
  // covers the whole sticker and not just the new start.
  updateSticker(id, [&](Sticker& s) { s.start = CodableCMTime(*start); });
}

void ViziState::setStickerDuration(const UUID& id, double seconds) {
  const auto duration = frameRoundedDuration(seconds);
  if (!duration) return;
  updateSticker(id, [&](Sticker& s) { s.duration = CodableCMTime(*duration); });
}

}  // namespace tamrin
