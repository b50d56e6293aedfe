// A built composition exported by the platform's export session as an MPEG-4 movie.
#pragma once

#include <filesystem>
#include <future>
#include <string>

#include "Engine/Composition/BuiltComposition.h"
#include "Platform/Media/AssetExportSession.h"

namespace tamrin::test {

// Empty on success, else the session's error.
inline std::string exportMovie(const BuiltComposition& result, const std::filesystem::path& file) {
  auto session = platform::AssetExportSession::make(result.composition(), platform::AVAssetExportPresetHighestQuality);
  session->outputURL = file;
  session->outputFileType = "public.mpeg-4";
  session->videoComposition = result.videoComposition();
  session->audioMix = result.audioMix();
  std::promise<void> done;
  session->exportAsynchronously([&] { done.set_value(); });
  done.get_future().wait();
  if (session->status() == platform::AssetExportSessionStatus::completed) return {};
  return session->error() ? session->error()->what() : "export failed";
}

}  // namespace tamrin::test
