#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "Engine/Document/FrameRatePreset.h"
#include "Engine/Export/ExportCodec.h"

namespace tamrin {

// The destination preset chosen in the export controls: it fixes an SDR export's codec and
// container and suggests a canvas shape. Not stored in the project.
enum class ShareTarget { standard, reels, youtube, square, proResMaster, custom };

const std::array<ShareTarget, 6>& allShareTargets();
std::string_view rawValue(ShareTarget target);
std::optional<ShareTarget> shareTargetFromRaw(std::string_view raw);
std::string displayName(ShareTarget target);
std::optional<AspectPreset> suggestedAspect(ShareTarget target);
// Nothing for custom: its codec is the user's own choice.
std::optional<ExportCodec> codec(ShareTarget target);
ExportFileType fileType(ShareTarget target);

}  // namespace tamrin
