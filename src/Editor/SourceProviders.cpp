/*
 * Prepares a file chosen to replace a clip's source: it is canonicalised first, then probed and
 * judged on a worker thread. The answer is either a reference ready to store or a message to show.
 */
#include "Editor/SourceProviders.h"

#include "Engine/Import/MediaImport.h"
#include "Engine/Remux/ImportRemuxing.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/Media/Asset.h"

namespace tamrin {

using Support = MediaImport::VideoDecodeSupport;

std::size_t MediaReferenceHash::operator()(const MediaReference& reference) const { return reference.hash(); }

ReplacementSourcePreparation SourceProviders::judgeReplacement(MediaReference reference,
                                                               const std::filesystem::path& chosen) {
  using Ready = ReplacementSourcePreparation::Ready;
  using Rejected = ReplacementSourcePreparation::Rejected;
  const auto asset = platform::Asset::make(reference.lastKnownPath);
  const auto probe = MediaSourceProbe::importProbe(*asset);
  // A missing, indefinite, zero or negative duration is refused before the decode support is
  // looked at, so such a file gets the load failure text even if it is also undecodable.
  if (!probe.duration || !platform::CMTimeIsNumeric(*probe.duration) || !(probe.duration->seconds() > 0)) {
    return {Rejected{MediaImport::loadFailureMessage(chosen)}};
  }
  switch (probe.support) {
    case Support::undecodable: return {Rejected{MediaImport::undecodableVideoMessage(chosen)}};
    case Support::inconclusive: return {Rejected{MediaImport::loadFailureMessage(chosen)}};
    case Support::decodable:
    // A file without a video track is accepted as well, given the positive duration checked above.
    case Support::noVideoTrack: break;
  }
  if (!probe.orientation || probe.orientation->isIdentity()) return {Ready{std::move(reference), std::nullopt}};
  return {Ready{std::move(reference), CodableCGAffineTransform(*probe.orientation)}};
}

platform::Task<ReplacementSourcePreparation> SourceProviders::defaultReplacementSourcePreparation(
    std::filesystem::path url) {
  DefaultImportRemuxer remuxer;
  auto canonicalizing = remuxer.canonicalized(url);  // apart: g++ 12 may free co_await temporaries twice
  MediaReference reference = co_await std::move(canonicalizing);
  // The probe in judgeReplacement blocks its thread, so the task moves to the pool before calling
  // it.
  co_await platform::continueOn(platform::WorkerPool::shared());
  co_return judgeReplacement(std::move(reference), url);
}

}  // namespace tamrin
