// Any bytes, opened as a project document: decoding either gives a project or reports a
// compatibility or reader error. Every project it gives must write again, read back equal, give
// the same bytes a second time, and survive the measures and edits built on it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Engine/Document/ClipStyle.h"
#include "Engine/Document/VideoProject.h"

namespace {

using namespace tamrin;

void require(bool condition) {
  if (!condition) std::abort();
}

void exercise(const VideoProject& project) {
  (void)project.totalDuration();
  (void)project.editableDuration();
  (void)project.frameDuration();
  (void)project.hasRenderableContent();
  const auto end = project.editableDuration();
  const auto range = platform::CMTimeRangeMake(platform::kCMTimeZero, end);
  if (project.beatGrid) {
    (void)project.beatGrid->beatTimes(range, 2, project.timescale);
    (void)project.beatGrid->nearestBeat(end, project.timescale);
  }
  (void)MarkerOps::next(platform::kCMTimeZero, project.markers);
  (void)MarkerOps::nearest(end, project.markers, platform::CMTimeMake(1, 30));
  for (const auto& caption : project.captions) {
    (void)caption.activeWordIndex(end);
    (void)caption.replacingText("one two three four");
  }
  (void)Captions::segment(project.captions.empty() ? std::vector<CaptionWord>{} : project.captions.front().words, 32,
                          7, 0.9);
  for (const auto& title : project.titles) {
    (void)title.offsetTransform(project.renderSize());
    if (title.pin) (void)title.pin->path().offset(end);
  }
  for (const auto& sticker : project.stickers) (void)sticker.affine({400, 300}, project.renderSize());
  for (const auto& track : project.tracks) {
    for (const auto& clip : track.clips) {
      (void)clip.sourceRange();
      (void)clip.displaySize();
      const ClipStyle style(clip);
      (void)ClipStyleOps::applyToAllVideoClips(style, everyClipStyleComponent(), project);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<VideoProject> project;
  try {
    project = VideoProject::decode(text);
  } catch (const VideoProject::CompatibilityError&) {
    return 0;
  } catch (const DocumentCodingError&) {
    return 0;
  }
  exercise(*project);
  const std::string bytes = project->encodedData();
  const VideoProject again = VideoProject::decode(bytes);
  require(again == *project);
  require(again.encodedData() == bytes);
  return 0;
}
