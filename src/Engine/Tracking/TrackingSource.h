#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/Geometry/CGSize.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderTrackOutput.h"
#include "Platform/System/Log.h"

// How the tracking analysis and the anchor decode open a source: the same track, timing and
// reader rules with the failures they share. Sources are only ever opened through the media
// layer's Asset, which opens the file itself (regular files only, no links into devices) and
// reads only the containers it supports.
namespace tamrin::TrackingSource {

// The asset's first video track. TrackingAnalyzerError and cancellation pass through; any other
// load failure is logged on `log` and becomes trackLoadFailed; no video track is noVideoTrack.
std::shared_ptr<platform::AssetTrack> firstVideoTrack(platform::Asset& asset, const platform::Log& log,
                                                      const std::string& fileName);

// A failed load counts as false.
bool providesPreciseTiming(platform::Asset& asset);

// BGRA frames of the track, scaled to `size` when given; nullptr when the reader cannot take them.
std::shared_ptr<platform::AssetReaderTrackOutput> addBGRAOutput(platform::AssetReader& reader,
                                                                const std::shared_ptr<platform::AssetTrack>& track,
                                                                const std::optional<platform::CGSize>& size);

// The reader's error for a log line ("none" when it has none).
std::string readerErrorText(const platform::AssetReader& reader);

// The last component of the file's path, the name every log line carries.
std::string fileName(const std::filesystem::path& url);

}  // namespace tamrin::TrackingSource
