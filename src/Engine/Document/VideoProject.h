#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Document/BeatGrid.h"
#include "Engine/Document/Caption.h"
#include "Engine/Document/DeliveryTarget.h"
#include "Engine/Document/Marker.h"
#include "Engine/Document/MusicBed.h"
#include "Engine/Document/PlatformAudioReference.h"
#include "Engine/Document/Sticker.h"
#include "Engine/Document/Title.h"
#include "Engine/Document/VideoTrack.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/Geometry/CGSize.h"
#include "VelkaFileAccess/DocumentSizeLimit.h"

namespace tamrin {

// The whole project as one value; every edit makes a new one. Its stored form is one JSON
// document (extension "tamrin") whose version header is decided at every write from the clips'
// speeds: documents without speed changes stay readable by older readers, and a reader accepts a
// document only when its header is exactly the one its content calls for.
class VideoProject {
 public:
  class CompatibilityError : public std::exception {
   public:
    enum class Case {
      unsupportedSchema,            // payload: the stored schema
      unsupportedMinimumReader,     // payload: the stored minReader
      unknownRequiredFeature,       // payload: the feature
      malformedVersionHeader,
      missingSpeedFeature,
      legacyContainsSpeed,
      versionedProjectWithoutSpeed,
      invalidSpeedState,
    };
    using Payload = std::variant<std::monostate, std::int64_t, std::string>;

    explicit CompatibilityError(Case kind, Payload payload = {});
    Case kind() const { return kind_; }
    const Payload& payload() const { return payload_; }
    // The localised sentence shown to the user.
    std::string errorDescription() const;
    const char* what() const noexcept override { return what_.c_str(); }

    bool operator==(const CompatibilityError& other) const {
      return kind_ == other.kind_ && payload_ == other.payload_;
    }

   private:
    Case kind_;
    Payload payload_;
    std::string what_;
  };

  // What a measured source frame rate maps to.
  struct MeasuredFrameRate {
    std::int32_t fps = 30;
    bool ntsc = false;
    bool operator==(const MeasuredFrameRate&) const = default;
  };

  static constexpr std::int64_t minRenderDimension = 2;
  static constexpr std::int64_t maxRenderDimension = 8192;
  static constexpr std::int64_t defaultRenderWidth = 1920;
  static constexpr std::int64_t defaultRenderHeight = 1080;
  // Documents larger than this are refused rather than read into memory, and never written.
  static constexpr std::size_t maximumDocumentBytes = velka::kDocumentSizeLimit;

  inline static const std::string speedFeature = "clip-speed-v1";
  inline static const std::string speedRampFeature = "clip-speed-ramp-v1";

  std::string name = "Untitled";
  std::int32_t fps = 30;
  bool ntsc = false;
  std::int32_t timescale = 600;
  std::vector<VideoTrack> tracks;
  std::vector<Title> titles;
  std::vector<Sticker> stickers;
  DeliveryTarget deliveryTarget = DeliveryTarget::sdrRec709;
  std::optional<MusicBed> music;
  std::optional<BeatGrid> beatGrid;
  std::vector<Caption> captions;
  CaptionStyle captionStyle;
  std::vector<Marker> markers;
  std::optional<PlatformAudioReference> platformAudio;

  // The editor's new project: "Untitled", 1920 × 1080, 30 fps, timescale 600, nothing in it.
  VideoProject() = default;
  VideoProject(std::string name, std::int64_t renderWidth, std::int64_t renderHeight, std::int32_t fps, bool ntsc,
               std::int32_t timescale, std::vector<VideoTrack> tracks, std::vector<Title> titles,
               std::vector<Sticker> stickers, DeliveryTarget deliveryTarget, std::optional<MusicBed> music,
               std::optional<BeatGrid> beatGrid, std::vector<Caption> captions, CaptionStyle captionStyle,
               std::vector<Marker> markers, std::optional<PlatformAudioReference> platformAudio);

  // The render size is always within 2…8192; anything else falls back to the default size (not
  // the nearest bound).
  std::int64_t renderWidth() const { return renderWidth_; }
  std::int64_t renderHeight() const { return renderHeight_; }
  void setRenderWidth(std::int64_t width) { renderWidth_ = sanitizedDimension(width, defaultRenderWidth); }
  void setRenderHeight(std::int64_t height) { renderHeight_ = sanitizedDimension(height, defaultRenderHeight); }
  static std::int64_t sanitizedDimension(std::int64_t value, std::int64_t fallback);

  // Speed classification over every clip of every track.
  bool hasSpeedRamp() const;
  bool hasNonidentitySpeed() const;
  // Throws CompatibilityError(invalidSpeedState) for the first clip whose speed cannot be stored.
  void validateForPersistence() const;

  // The stored form. Encoding throws CompatibilityError (invalidSpeedState) or DocumentCodingError
  // (a value with no JSON form, such as NaN); decoding throws CompatibilityError for the header
  // and speed rules, DocumentCodingError for everything a JSON reader refuses.
  nlohmann::json toJson() const;
  static VideoProject fromJson(const nlohmann::json& json);
  // False when the stored form would hold a number that is not finite, which JSON cannot write.
  // The clips still shared with `checked` are not looked at again. A project
  // whose stored form cannot be made for another reason (its speed state) answers true.
  bool storesOnlyFiniteNumbers(const VideoProject* checked = nullptr) const;
  // Pretty-printed UTF-8 with every object's keys sorted: the same project, the same bytes.
  std::string encodedData() const;
  static VideoProject decode(std::string_view json);
  // Staged beside the target and renamed over it; the previous file survives any failure
  // (platform::FileError is passed on).
  void save(const std::filesystem::path& path) const;
  static VideoProject load(const std::filesystem::path& path);
  // From an open scoped read file (its caller opened it and closes it): the whole file through
  // its readAll, whose failures are passed on.
  template <class ScopedReadFile>
    requires requires(ScopedReadFile& f) { f.readAll(std::uint64_t{}); }
  static VideoProject load(ScopedReadFile& file) {
    const auto bytes = file.readAll(maximumDocumentBytes);
    return decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  // The same path with its last extension replaced by "tamrin".
  static std::filesystem::path sidecarURL(const std::filesystem::path& path);

  // Measures.
  double frameRate() const;
  platform::CMTime frameDuration() const;
  platform::CGSize renderSize() const;
  bool isEmpty() const;
  bool hasRenderableContent() const;
  platform::CMTime totalDuration() const;
  platform::CMTime editableDuration() const;
  static MeasuredFrameRate frameRate(double measured);
  static std::int64_t sanitizedDimensionFromMeasured(double measured, std::int64_t fallback);

  bool operator==(const VideoProject&) const = default;

 private:
  std::int64_t renderWidth_ = defaultRenderWidth;
  std::int64_t renderHeight_ = defaultRenderHeight;
};

}  // namespace tamrin
