/*
 * Turns a project into its stored bytes and back, guards the limits on both ways, and answers
 * questions about the clips' speeds. encodedData builds the JSON tree, evens out its zeros, checks
 * it with the census, serialises it and checks the byte size. decode runs the census on the raw
 * text first, then parses it and hands the tree to fromJson. save and load only add file access
 * around these two.
 */
#include "Engine/Document/VideoProject.h"

#include "Engine/Document/DocumentCensus.h"
#include "Engine/Document/DocumentText.h"
#include "Localization/L10n.h"
#include "Platform/Json/JSONError.h"
#include "Platform/Json/JSONReader.h"
#include "Platform/Json/JSONWriter.h"
#include "Platform/System/SafeFile.h"

namespace tamrin {
namespace {

const char* englishDescription(VideoProject::CompatibilityError::Case kind) {
  using Case = VideoProject::CompatibilityError::Case;
  // The sentences double as lookup texts: errorDescription passes them to documentText, while
  // what() returns them in English. Changing one here changes the text looked up.
  switch (kind) {
    case Case::unsupportedSchema:
    case Case::unsupportedMinimumReader: return "This project requires a newer version of Velka Video";
    case Case::unknownRequiredFeature: return "This project uses an unsupported feature";
    case Case::malformedVersionHeader:
    case Case::versionedProjectWithoutSpeed:
    case Case::invalidSpeedState: return "This project has an invalid compatibility header";
    case Case::missingSpeedFeature: return "This project is missing its required speed feature marker";
    case Case::legacyContainsSpeed: return "Clip speed requires a versioned Velka Video project";
  }
  return "This project has an invalid compatibility header";
}

// "-0" reads back as the integer 0, so a stored -0.0 would write differently after the next
// open although the project is equal (-0.0 == 0.0). Equal projects must give equal bytes.
void unsignZeros(nlohmann::json& value) {
  // Only floating-point values can hold a negative zero; integers are left alone. Arrays and
  // objects are walked to their full depth, and the tree is changed in place.
  if (value.is_number_float()) {
    if (value.get<double>() == 0.0) value = 0.0;
  } else if (value.is_structured()) {
    for (auto& child : value) unsignZeros(child);
  }
}

}  // namespace

VideoProject::CompatibilityError::CompatibilityError(Case kind, Payload payload)
    : kind_(kind), payload_(std::move(payload)), what_(englishDescription(kind)) {}

std::string VideoProject::CompatibilityError::errorDescription() const {
  return documentText(englishDescription(kind_), "Project compatibility error");
}

VideoProject::VideoProject(std::string name, std::int64_t renderWidth, std::int64_t renderHeight, std::int32_t fps,
                           bool ntsc, std::int32_t timescale, std::vector<VideoTrack> tracks,
                           std::vector<Title> titles, std::vector<Sticker> stickers, DeliveryTarget deliveryTarget,
                           std::optional<MusicBed> music, std::optional<BeatGrid> beatGrid,
                           std::vector<Caption> captions, CaptionStyle captionStyle, std::vector<Marker> markers,
                           std::optional<PlatformAudioReference> platformAudio)
    : name(std::move(name)), fps(fps), ntsc(ntsc), timescale(timescale), tracks(std::move(tracks)),
      titles(std::move(titles)), stickers(std::move(stickers)), deliveryTarget(deliveryTarget),
      music(std::move(music)), beatGrid(beatGrid), captions(std::move(captions)),
      captionStyle(std::move(captionStyle)), markers(std::move(markers)), platformAudio(std::move(platformAudio)),
      renderWidth_(sanitizedDimension(renderWidth, defaultRenderWidth)),
      renderHeight_(sanitizedDimension(renderHeight, defaultRenderHeight)) {}

std::int64_t VideoProject::sanitizedDimension(std::int64_t value, std::int64_t fallback) {
  // Both bounds are allowed: 8192 stays, while a width of 8193 becomes the fallback 1920.
  return value >= minRenderDimension && value <= maxRenderDimension ? value : fallback;
}

bool VideoProject::hasSpeedRamp() const {
  for (const auto& track : tracks) {
    for (const auto& clip : track.clips) {
      if (clip.speed.hasRamp()) return true;
    }
  }
  return false;
}

bool VideoProject::hasNonidentitySpeed() const {
  for (const auto& track : tracks) {
    for (const auto& clip : track.clips) {
      // A ramp counts whatever the base rate is, so a ramped clip with rate 1.0 is still a speed
      // change.
      if (clip.speed.hasRamp() || clip.speed.rate != 1.0) return true;
    }
  }
  return false;
}

void VideoProject::validateForPersistence() const {
  for (const auto& track : tracks) {
    for (const auto& clip : track.clips) {
      try {
        (void)clip.validatedSpeedMap();
      } catch (const SpeedMapError&) {
        // The map is built only for its check and then dropped. The same failure met while writing
        // a clip alone is a DocumentCodingError; here it becomes the project's own error type,
        // without saying which clip it was.
        throw CompatibilityError(CompatibilityError::Case::invalidSpeedState);
      }
    }
  }
}

std::string VideoProject::encodedData() const {
  nlohmann::json json = toJson();
  // Has to run before serialising, since the sign would otherwise already be in the text.
  unsignZeros(json);
  // What is stored must open again: a document past what the reader takes is not written at all,
  // so the file it would have replaced stays as it was. The refusal names what there is too much
  // of; the person reads it, so it carries no key path.
  constexpr const char* tooLargeComment = "Project document too large error";
  try {
    DocumentCensus::check(json);
  } catch (const DocumentCodingError& e) {
    throw DocumentCodingError::told(
        DocumentCodingError::Case::invalidValue, {},
        L10n::trf("The project is too large to save. %@", std::nullopt, {e.description()}, tooLargeComment));
  }
  std::string text;
  try {
    text = platform::encodeJSON(json);
  } catch (const platform::JSONError& e) {
    // NaN, infinities and text that is not UTF-8 have no JSON form.
    throw DocumentCodingError::told(DocumentCodingError::Case::invalidValue, {},
                                    L10n::tr(L10n::DynamicKey(e.errorDescription()), std::nullopt));
  }
  // Frees the tree as soon as the text exists, so that a large project is not held in both forms
  // any longer than needed.
  json = nullptr;
  // A text of exactly the limit is accepted. The shift by 20 gives whole units of 1,048,576 bytes,
  // rounded down, so 5,767,168 bytes are reported as 5 MB.
  if (text.size() > maximumDocumentBytes) {
    throw DocumentCodingError::told(
        DocumentCodingError::Case::invalidValue, {},
        L10n::trf("The project is too large to save: %lld MB, more than the %lld MB a project document may hold",
                  std::nullopt, {text.size() >> 20, maximumDocumentBytes >> 20}, tooLargeComment));
  }
  return text;
}

VideoProject VideoProject::decode(std::string_view text) {
  // Comes before parsing, so a document the census refuses is turned away before a tree is built
  // for it.
  DocumentCensus::check(text);
  nlohmann::json json;
  try {
    json = platform::parseJSON(text);
  } catch (const platform::JSONError& e) {
    // Parser errors are turned into DocumentCodingError, so callers need not know the JSON layer's
    // own type.
    throw DocumentCodingError(DocumentCodingError::Case::dataCorrupted, {},
                              "The given data was not valid JSON. " + e.detail());
  }
  return fromJson(json);
}

void VideoProject::save(const std::filesystem::path& path) const {
  // The text is complete before the file function is entered, so a project that cannot be encoded
  // never touches the target.
  platform::writeFileAtomically(path, encodedData());
}

VideoProject VideoProject::load(const std::filesystem::path& path) {
  // Passes on the same limit that encodedData enforces, so a document written at the limit can be
  // read again.
  return decode(platform::readFileText(path, maximumDocumentBytes));
}

std::filesystem::path VideoProject::sidecarURL(const std::filesystem::path& path) {
  std::filesystem::path out = path;
  // replace_extension edits the path in place, hence the copy, and adds the dot itself:
  // "cut.v2.mov" gives "cut.v2.tamrin", and "cut" gives "cut.tamrin".
  return out.replace_extension("tamrin");
}

}  // namespace tamrin
