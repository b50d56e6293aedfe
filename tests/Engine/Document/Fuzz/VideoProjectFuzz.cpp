// Any bytes, opened as a project document: decoding either gives a project or reports a
// compatibility or reader error. Every project it gives must write again, read back equal, give
// the same bytes a second time, and survive the measures and edits built on it.
//
// Input that starts with '{' is the document itself. Anything else is a list of edits applied to
// a complete stored document (each three bytes: which value, what to put there, a parameter), so
// that fuzzing reaches deep into valid documents instead of stopping at the JSON syntax.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/Document/ClipStyle.h"
#include "Engine/Document/VideoProject.h"

namespace {

using namespace tamrin;

// Aborts in every build, unlike assert, which NDEBUG removes, so the fuzzer sees a broken rule as
// a crash.
void require(bool condition) {
  if (!condition) std::abort();
}

// A schema-3 document with every kind of value the project holds.
constexpr std::string_view seedDocument = R"seed({"schema":3,"minReader":3,"requiredFeatures":["clip-speed-v1","clip-speed-ramp-v1"],"tracks":{"items":[{"clips":[{"id":"0A1B2C3D-0000-4000-8000-000000000001","source":{"bookmark":null,"lastKnownPath":"/m/a.mov"},"sourceStart":{"value":0,"timescale":600},"duration":{"value":2,"timescale":1},"timelineStart":{"value":0,"timescale":600},"effects":[],"opacity":1,"blendMode":"normal","frameFill":"black","audioVolume":1,"isMuted":false,"fadeIn":{"value":0,"timescale":600},"fadeOut":{"value":0,"timescale":600},"isEnabled":true,"transitionKind":"dissolve","sourceNaturalSize":{"width":1920,"height":1080},"transformKeyframes":{"keyframes":[{"time":{"value":0,"timescale":600},"value":{"scale":1.5,"cropLeft":0.2},"easing":"easeIn"}]},"zoomPunchAnchor":{"x":0.2,"y":0.9},"transitionToNext":{"value":300,"timescale":600},"transitionSoftness":0.4,"lumaCutDirection":"shadowsFirst","speed":{"rate":1,"keyframes":{"keyframes":[{"time":{"value":0,"timescale":1},"value":1,"easing":"linear"},{"time":{"value":2,"timescale":1},"value":2,"easing":"easeInOut"}]}},"sourceDurationOverride":{"value":7200000,"timescale":2400000}},{"id":"0A1B2C3D-0000-4000-8000-000000000001","source":{"bookmark":null,"lastKnownPath":"/m/a.mov"},"sourceStart":{"value":0,"timescale":600},"duration":{"value":1200,"timescale":600},"timelineStart":{"value":0,"timescale":600},"effects":[],"opacity":1,"blendMode":"normal","frameFill":"black","audioVolume":1,"isMuted":false,"fadeIn":{"value":0,"timescale":600},"fadeOut":{"value":0,"timescale":600},"isEnabled":true,"transitionKind":"dissolve","sourceNaturalSize":{"width":1920,"height":1080},"transformKeyframes":{"keyframes":[{"time":{"value":0,"timescale":600},"value":{"scale":1.5,"cropLeft":0.2},"easing":"easeIn"}]},"zoomPunchAnchor":{"x":0.2,"y":0.9},"transitionToNext":{"value":300,"timescale":600},"transitionSoftness":0.4,"lumaCutDirection":"shadowsFirst","speed":{"rate":2},"sourceDurationOverride":{"value":9600000,"timescale":2400000}}]},{"id":"0A1B2C3D-0000-4000-8000-00000000000A","kind":"video","clips":[{"id":"0A1B2C3D-0000-4000-8000-000000000009","source":{"bookmark":null,"lastKnownPath":"/m/a.mov"},"sourceStart":{"value":0,"timescale":600},"duration":{"value":1200,"timescale":600},"timelineStart":{"value":0,"timescale":600},"effects":[],"opacity":1,"blendMode":"normal","frameFill":"black","audioVolume":1,"isMuted":false,"fadeIn":{"value":0,"timescale":600},"fadeOut":{"value":0,"timescale":600},"isEnabled":true,"transitionKind":"dissolve","sourceNaturalSize":{"width":1920,"height":1080},"transformKeyframes":{"keyframes":[{"time":{"value":0,"timescale":600},"value":{"scale":1.5,"cropLeft":0.2},"easing":"easeIn"}]},"zoomPunchAnchor":{"x":0.2,"y":0.9},"transitionToNext":{"value":300,"timescale":600},"transitionSoftness":0.4,"lumaCutDirection":"shadowsFirst"}],"isMuted":false,"isHidden":false,"isSoloed":true,"isOverlay":false}]},"name":"Trip","renderWidth":1080,"renderHeight":1920,"fps":30,"ntsc":true,"timescale":30000,"titles":[{"text":"Hello\nthere","start":{"value":0,"timescale":1},"duration":{"value":3,"timescale":1},"animation":"bounceIn","offset":{"x":0.2},"pin":{"clipID":"0A1B2C3D-0000-4000-8000-000000000001","anchorSourcePTS":{"value":1,"timescale":1},"roi":{"x":0.4,"y":0.4,"width":0.2,"height":0.2},"fingerprint":{"analyzerVersion":1,"sourceIdentity":{"canonicalPath":"/m/a.mov","fileSize":10,"modificationTimeNanoseconds":5,"volumeFileID":"dev-1/ino-2"},"clipID":"0A1B2C3D-0000-4000-8000-000000000001","analyzedSourceRange":{"start":{"value":0,"timescale":1},"duration":{"value":10,"timescale":1}},"rawWidth":1920,"rawHeight":1080,"anchorSourcePTS":{"value":1,"timescale":1},"roi":{"x":0.4,"y":0.4,"width":0.2,"height":0.2}},"path":{"keys":[{"time":{"value":1,"timescale":1},"dx":0,"dy":0,"easing":"linear"},{"time":{"value":2,"timescale":1},"dx":0.1,"dy":-0.2,"easing":"linear"}],"analyzedSourceRange":{"start":{"value":0,"timescale":1},"duration":{"value":10,"timescale":1}},"lossSourcePTS":{"value":3,"timescale":1},"rdpTolerancePixels":0.1}},"fontName":"Inter"}],"stickers":[{"source":{"bookmark":"AQID","lastKnownPath":"/s.png","displayName":"Star"},"start":{"value":0,"timescale":1},"duration":{"value":2,"timescale":1},"animation":"progressFill","progressBar":{"color":{"r":1,"g":0,"b":0},"heightFraction":0.01}}],"deliveryTarget":"hdrPQ","music":{"source":{"bookmark":null,"lastKnownPath":"/m/a.mov"},"gain":0.5,"startOffset":{"value":0,"timescale":1},"sourceStart":{"value":1,"timescale":1},"fadeIn":{"value":1,"timescale":2},"fadeOut":{"value":1,"timescale":1},"ducksUnderDialogue":true,"duckAmount":0.3},"beatGrid":{"bpm":128,"offset":{"value":1,"timescale":4},"beatsPerBar":3},"captions":[{"id":"0A1B2C3D-0000-4000-8000-0000000000C1","words":[{"text":"hi","start":{"value":0,"timescale":1},"duration":{"value":1,"timescale":2}},{"text":"you","start":{"value":1,"timescale":1},"duration":{"value":1,"timescale":2}}]}],"captionStyle":{"fontScale":0.05,"position":"center","bold":false,"fontName":"Inter"},"markers":[{"id":"0A1B2C3D-0000-4000-8000-0000000000F1","time":{"value":5,"timescale":1},"label":"end","kind":"chapter"}],"platformAudio":{"platform":"tiktok","externalId":" 42 ","expiresAt":1000.5,"exportPolicy":"silentFallback","soundStartOffset":1.5}})seed";

// The kind picks a JSON type by its remainder of 8, and the parameter picks a value of that type.
// Kind 9 gives 1, an integer, and parameter 20 gives index 4, which is 600.
nlohmann::json valueFor(std::uint8_t kind, std::uint8_t parameter) {
  // Includes negative zero, values near the overflow limit, the smallest positive double, and
  // 3.0e9, which does not fit in 32 bits. The three tables must keep 16 entries each, since the
  // index is taken modulo 16.
  static const double numbers[] = {0, -1, 1, 2, 0.5, -0.0, 1e308, -1e308, 4.9e-324, 0.25, 4, 8193, 2400000, 600,
                                   1e-9, 3.0e9};
  static const std::int64_t integers[] = {0, -1, 1, 2, 600, 2'400'000, 8192, 8193,
                                          std::numeric_limits<std::int64_t>::max(),
                                          std::numeric_limits<std::int64_t>::min(),
                                          std::numeric_limits<std::int32_t>::max(),
                                          std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1, 3, 4, 1000, -600};
  // Most of these are valid somewhere in a project, so they test a right word in the wrong place.
  // The UUID is already used by clips in the seed and produces more duplicate ids. The "e"
  // followed by a combining accent is one visible character made of two code points, and the blank
  // string is not empty.
  static const char* strings[] = {"", "video", "audio", "clip-speed-v1", "clip-speed-ramp-v1", "linear", "easeInOut",
                                  "radial", "shadowsFirst", "progressFill", "hdrPQ", "0A1B2C3D-0000-4000-8000-000000000001",
                                  "e\xCC\x81", "   ", "lowerThird", "chapter"};
  switch (kind % 8) {
    case 0: return nullptr;
    case 1: return integers[parameter % 16];
    case 2: return numbers[parameter % 16];
    case 3: return strings[parameter % 16];
    case 4: return parameter % 2 == 0;
    case 5: return nlohmann::json::object();
    case 6: return nlohmann::json::array();
    // Covers the small integers from -128 to 127.
    default: return static_cast<std::int64_t>(parameter) - 128;
  }
}

// Lists a node and then its descendants, depth first, so the root is always entry 0 and the list
// is never empty. The pointers hold only until the document changes its structure.
void collect(nlohmann::json& node, std::vector<nlohmann::json*>& out) {
  out.push_back(&node);
  if (node.is_object() || node.is_array()) {
    for (auto& child : node) collect(child, out);
  }
}

// Applies the edits; values are replaced, removed from their object, or copied onto a sibling.
std::string editedSeed(const uint8_t* data, size_t size) {
  nlohmann::json document = nlohmann::json::parse(seedDocument);
  // Takes three bytes at a time. One or two bytes left over at the end are ignored.
  for (size_t i = 0; i + 3 <= size; i += 3) {
    // Collected anew for each edit, because the edit before it may have removed nodes or moved
    // them in memory, which would leave old pointers dangling.
    std::vector<nlohmann::json*> nodes;
    collect(document, nodes);
    // The parameter takes part in choosing the node as well as the value: bytes 10 and 5 give 75,
    // before the remainder by the node count. The highest sum is 2040, so nodes after that index
    // could not be reached.
    nlohmann::json& target = *nodes[(data[i] * 7 + data[i + 2]) % nodes.size()];
    const std::uint8_t op = data[i + 1];
    // Ops from 0xF0 remove a member. The check for an empty object also keeps the remainder below
    // from dividing by zero.
    if (op >= 0xF0 && target.is_object() && !target.empty()) {
      auto it = target.begin();
      std::advance(it, data[i + 2] % target.size());
      target.erase(it);
    } else if (op >= 0xE0 && target.is_array() && !target.empty()) {
      // Ops from 0xE0 append a copy of an existing element, for example a second clip with the
      // same id.
      target.push_back(target[data[i + 2] % target.size()]);
    } else if (&target != &document) {
      // Also reached by high ops whose target is of the wrong type or empty: 0xF2 on a string
      // leaves remainder 2 and writes a number. The root is never replaced, so the document stays
      // an object.
      target = valueFor(op, data[i + 2]);
    }
  }
  // Returned as text so that edited documents pass through the same decoder as raw input.
  return document.dump();
}

// Calls the measures and edits on a decoded project and throws the results away. What counts is
// that each call returns, whatever odd times and sizes the document carried.
void exercise(const VideoProject& project) {
  (void)project.totalDuration();
  (void)project.editableDuration();
  (void)project.frameDuration();
  (void)project.hasRenderableContent();
  // The end of the project serves as the probe time below, since lookups at the very edge are
  // where an index can run over.
  const auto end = project.editableDuration();
  const auto range = platform::CMTimeRangeMake(platform::kCMTimeZero, end);
  if (project.beatGrid) {
    (void)project.beatGrid->beatTimes(range, 2, project.timescale);
    (void)project.beatGrid->nearestBeat(end, project.timescale);
  }
  (void)MarkerOps::next(platform::kCMTimeZero, project.markers);
  (void)MarkerOps::nearest(end, project.markers, platform::CMTimeMake(1, 30));
  // The replacement text has four words, so captions with fewer or more words must have their
  // timing spread anew.
  for (const auto& caption : project.captions) {
    (void)caption.activeWordIndex(end);
    (void)caption.replacingText("one two three four");
  }
  (void)Captions::segment(project.captions.empty() ? std::vector<CaptionWord>{} : project.captions.front().words, 32,
                          7, 0.9);
  for (const auto& title : project.titles) {
    (void)title.offsetTransform(project.renderSize());
    // Not all titles are pinned. For those that are, the end may lie outside the tracked path.
    if (title.pin) (void)title.pin->path().offset(end);
  }
  for (const auto& sticker : project.stickers) (void)sticker.affine({400, 300}, project.renderSize());
  for (const auto& track : project.tracks) {
    for (const auto& clip : track.clips) {
      (void)clip.sourceRange();
      (void)clip.displaySize();
      // Copies the look of one clip to the video clips of the project, with all style components
      // switched on.
      const ClipStyle style(clip);
      (void)ClipStyleOps::applyToAllVideoClips(style, everyClipStyleComponent(), project);
      // Stops after the first clip of the track. Applying a style for each clip would make the
      // work grow with the square of the clip count and slow down fuzzing.
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Owns the edited text and must be declared out here, because text only refers to its characters
  // and is used after the block below.
  std::string edited;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The size is tested first because an empty input has no first byte. Empty input goes to the
  // decoder as it is.
  if (size > 0 && data[0] != '{') {
    edited = editedSeed(data, size);
    text = edited;
  }
  // Optional so that it can be filled inside the try block and outlive it. Both handlers return,
  // so it always holds a value afterwards.
  std::optional<VideoProject> project;
  try {
    project = VideoProject::decode(text);
  } catch (const VideoProject::CompatibilityError&) {
    // Refusing a document is a correct outcome. Other exceptions are not caught and count as
    // findings.
    return 0;
  } catch (const DocumentCodingError&) {
    return 0;
  }
  exercise(*project);
  // Writing and reading back happen outside the try block on purpose of the rule above: a project
  // that was accepted must give a document that is accepted too, so an error here ends the run as
  // a finding.
  const std::string bytes = project->encodedData();
  const VideoProject again = VideoProject::decode(bytes);
  require(again == *project);
  // Equality may treat two stored forms of a value as the same, so the bytes are compared as well.
  // This shows that saving an unchanged project does not alter its file.
  require(again.encodedData() == bytes);
  return 0;
}
