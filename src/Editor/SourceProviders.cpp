#include "Editor/SourceProviders.h"

#include "Localization/L10n.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/FormatDescription.h"
#include "Platform/Media/MediaError.h"
#include "Platform/System/Bookmark.h"

namespace tamrin {

namespace {

std::string fileName(const std::filesystem::path& url) { return url.filename().string(); }

std::string readFailure(const std::filesystem::path& url) {
  return L10n::trf("Couldn't read %@", std::nullopt, {fileName(url)}, "Media import failure");
}

std::string decodeGuidance(const std::filesystem::path& url) {
  return L10n::trf(
      "Velka Video can't decode the video in %@ on this Mac \u2014 re-encode it first to H.264 or another format "
      "this Mac can decode (free with HandBrake or VLC).",
      std::nullopt, {fileName(url)}, "Undecodable video import guidance");
}

enum class DecodeSupport { decodable, noVideoTrack, undecodable, inconclusive };

// The first video track decides.
DecodeSupport videoDecodeSupport(platform::Asset& asset) {
  try {
    const auto tracks = asset.loadTracks(platform::kCMMediaType_Video);
    if (tracks.empty()) return DecodeSupport::noVideoTrack;
    return tracks.front()->isDecodable() ? DecodeSupport::decodable : DecodeSupport::undecodable;
  } catch (const platform::MediaError&) {
    return DecodeSupport::inconclusive;
  }
}

}  // namespace

std::size_t MediaReferenceHash::operator()(const MediaReference& reference) const { return reference.hash(); }

ReplacementSourcePreparation SourceProviders::defaultReplacementSourcePreparation(const std::filesystem::path& url) {
  using Ready = ReplacementSourcePreparation::Ready;
  using Rejected = ReplacementSourcePreparation::Rejected;
  // Nothing is remuxed yet: the canonical file is the chosen one.
  const std::filesystem::path canonical = url;
  MediaReference reference(platform::Bookmark::makeData(canonical), canonical.string(), fileName(url));

  const auto asset = platform::Asset::make(reference.lastKnownPath);
  try {
    const auto duration = asset->loadDuration();
    if (!platform::CMTimeIsNumeric(duration) || !(duration.seconds() > 0)) return {Rejected{readFailure(url)}};
  } catch (const platform::MediaError&) {
    return {Rejected{readFailure(url)}};
  }
  switch (videoDecodeSupport(*asset)) {
    case DecodeSupport::undecodable: return {Rejected{decodeGuidance(url)}};
    case DecodeSupport::inconclusive: return {Rejected{readFailure(url)}};
    case DecodeSupport::decodable:
    case DecodeSupport::noVideoTrack: break;
  }
  try {
    const auto tracks = asset->loadTracks(platform::kCMMediaType_Video);
    if (tracks.empty()) return {Ready{std::move(reference), std::nullopt}};
    const auto& transform = tracks.front()->preferredTransform();
    if (transform.isIdentity()) return {Ready{std::move(reference), std::nullopt}};
    return {Ready{std::move(reference), CodableCGAffineTransform(transform)}};
  } catch (const platform::MediaError&) {
    return {Ready{std::move(reference), std::nullopt}};
  }
}

}  // namespace tamrin
