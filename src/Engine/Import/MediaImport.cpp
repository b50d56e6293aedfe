/*
 * Classifies an opened file by its first video track and words the localized message a refused
 * file gets. unsupportedMessage judges by the extension alone, without touching the file, while
 * videoDecodeSupport has to load the asset's tracks and importRejectionMessage turns its verdict
 * into text. loadFailureMessage asks unsupportedMessage first, so a file in a listed container
 * gets conversion advice rather than a bare read failure.
 */
#include "Engine/Import/MediaImport.h"

#include "Localization/L10n.h"
#include "Platform/Media/Asset.h"

namespace tamrin::MediaImport {

namespace {

std::string fileName(const std::filesystem::path& url) { return url.filename().string(); }

}  // namespace

VideoDecodeSupport videoDecodeSupport(platform::Asset& asset) {
  std::vector<std::shared_ptr<platform::AssetTrack>> tracks;
  try {
    tracks = asset.loadTracks(platform::kCMMediaType_Video);
  } catch (const platform::MediaError&) {
    // Covers media errors alone; an exception of another type passes on to the caller.
    return VideoDecodeSupport::inconclusive;
  }
  if (tracks.empty()) return VideoDecodeSupport::noVideoTrack;
  return tracks.front()->isDecodable() ? VideoDecodeSupport::decodable : VideoDecodeSupport::undecodable;
}

std::optional<std::string> importRejectionMessage(VideoDecodeSupport support, const std::filesystem::path& url) {
  switch (support) {
    case VideoDecodeSupport::decodable:
    case VideoDecodeSupport::noVideoTrack: return std::nullopt;
    case VideoDecodeSupport::undecodable: return undecodableVideoMessage(url);
    case VideoDecodeSupport::inconclusive: return loadFailureMessage(url);
  }
  // Reached just for a value outside the four enumerators; without a default case, compilers can
  // warn when a new one is not handled.
  return loadFailureMessage(url);
}

std::optional<std::string> unsupportedMessage(const std::filesystem::path& url) {
  const auto& table = unsupportedContainers();
  const auto it = table.find(lowercasedPathExtension(url.string()));
  if (it == table.end()) return std::nullopt;
  // The placeholders are filled in order: the file's name, then the table's text for its
  // extension.
  return L10n::trf(
      "%@ is a %@ file Velka Video can't open directly yet — convert it to MP4 or MOV first (free with HandBrake or "
      "VLC).",
      std::nullopt, {fileName(url), it->second}, "Unsupported media import guidance");
}

std::string undecodableVideoMessage(const std::filesystem::path& url) {
  return L10n::trf(
      "Velka Video can't decode the video in %@ on this Mac — re-encode it first to H.264 or another format this Mac "
      "can decode (free with HandBrake or VLC).",
      std::nullopt, {fileName(url)}, "Undecodable video import guidance");
}

std::string loadFailureMessage(const std::filesystem::path& url) {
  if (auto guidance = unsupportedMessage(url)) return *guidance;
  return L10n::trf("Couldn't read %@", std::nullopt, {fileName(url)}, "Media import failure");
}

}  // namespace tamrin::MediaImport
