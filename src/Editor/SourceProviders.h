#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "Engine/Document/CodableGeometry.h"
#include "Engine/Document/MediaReference.h"
#include "Engine/Import/MediaSourceProbe.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/CoreMedia/CMTimeRange.h"
#include "Platform/Geometry/CGSize.h"

namespace tamrin {

// A media reference as a dictionary key, consistent with its equality.
struct MediaReferenceHash {
  std::size_t operator()(const MediaReference& reference) const;
};

// The answer for a file chosen to replace a clip's source.
struct ReplacementSourcePreparation {
  struct Ready {
    MediaReference reference;
    std::optional<CodableCGAffineTransform> sourceTransform;  // absent for the identity
    bool operator==(const Ready&) const = default;
  };
  struct Rejected {
    std::string message;
    bool operator==(const Rejected&) const = default;
  };
  std::variant<Ready, Rejected> value;
  bool operator==(const ReplacementSourcePreparation&) const = default;
};

// The replaceable probes and hold points of the editor state's media commands. The bounds
// provider is a blocking function that the commands call from their worker tasks; the
// preparation is a task (it may wait for a remux); a gate is awaited by the command at its hold
// point.
struct SourceProviders {
  using BoundsProvider = std::function<MediaSourceProbe::Bounds(const MediaReference&)>;
  using PreparationProvider = std::function<platform::Task<ReplacementSourcePreparation>(std::filesystem::path)>;
  using Gate = std::function<platform::Task<void>()>;

  // The default preparation: the file canonicalised by the shared import remux service, as a
  // bookmarked reference named after the chosen file, refused with the read-failure text when
  // it has no positive duration and with the decode guidance when its video cannot be decoded
  // here; a portrait video carries its preferred transform. Probes off the main actor.
  static platform::Task<ReplacementSourcePreparation> defaultReplacementSourcePreparation(std::filesystem::path url);
  // The judgement of an already canonical file, blocking.
  static ReplacementSourcePreparation judgeReplacement(MediaReference reference, const std::filesystem::path& chosen);
};

}  // namespace tamrin
