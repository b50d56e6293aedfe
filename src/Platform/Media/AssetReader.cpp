/*
 * Keeps the life of a read in one status that moves from unknown to reading and ends in completed,
 * failed or cancelled, which then stays. The range and outputs are set first, startReading starts
 * the outputs, and these report back through outputFailed and outputFinished.
 */
#include "Platform/Media/AssetReader.h"

#include <algorithm>

namespace platform {

std::shared_ptr<AssetReader> AssetReader::make(std::shared_ptr<Asset> asset) {
  if (!asset) throw MediaError(MediaError::Kind::invalidArgument, "no asset");
  asset->loadTracks();
  return std::shared_ptr<AssetReader>(new AssetReader(std::move(asset)));
}

CMTimeRange AssetReader::timeRange() const {
  std::lock_guard lock(mutex_);
  return timeRange_;
}

void AssetReader::setTimeRange(const CMTimeRange& range) {
  std::lock_guard lock(mutex_);
  if (status_ == AssetReaderStatus::unknown) timeRange_ = range;
}

bool AssetReader::canAddOutput(const AssetReaderOutput& output) const {
  std::lock_guard lock(mutex_);
  if (status_ != AssetReaderStatus::unknown) return false;
  // A second entry of one output would keep the read from completing, because outputFinished
  // counts an output once.
  if (std::any_of(outputs_.begin(), outputs_.end(), [&](const auto& o) { return o.get() == &output; })) return false;
  // Runs under the mutex, so belongsTo must not call reader methods that lock it.
  return output.belongsTo(*this);
}

void AssetReader::addOutput(std::shared_ptr<AssetReaderOutput> output) {
  if (!output || !canAddOutput(*output)) throw MediaError(MediaError::Kind::invalidArgument, "cannot add this output");
  std::lock_guard lock(mutex_);
  outputs_.push_back(std::move(output));
}

bool AssetReader::startReading() {
  {
    std::lock_guard lock(mutex_);
    if (status_ != AssetReaderStatus::unknown || outputs_.empty()) return false;
    status_ = AssetReaderStatus::reading;
  }
  try {
    // The mutex is released by now, because an output's start may call timeRange, which locks it.
    for (const auto& output : outputs_) output->start(*this);
  } catch (const MediaError& error) {
    outputFailed(error);
    return false;
  }
  // A cancel from another thread may have come in while the outputs started.
  return status() == AssetReaderStatus::reading;
}

void AssetReader::cancelReading() {
  // Set before waiting for the mutex, so decoding can see it at once.
  cancelled_.store(true);
  std::lock_guard lock(mutex_);
  if (status_ == AssetReaderStatus::reading || status_ == AssetReaderStatus::unknown)
    status_ = AssetReaderStatus::cancelled;
}

AssetReaderStatus AssetReader::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

std::optional<MediaError> AssetReader::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

void AssetReader::outputFailed(const MediaError& error) {
  std::lock_guard lock(mutex_);
  if (status_ != AssetReaderStatus::reading) return;
  if (error.kind() == MediaError::Kind::cancelled) {
    status_ = AssetReaderStatus::cancelled;
    return;
  }
  status_ = AssetReaderStatus::failed;
  error_ = error;
}

void AssetReader::outputFinished(const AssetReaderOutput& output) {
  std::lock_guard lock(mutex_);
  // An output asked again after its end reports again while others still read; it must not count
  // twice.
  if (std::find(finished_.begin(), finished_.end(), &output) == finished_.end()) finished_.push_back(&output);
  if (status_ == AssetReaderStatus::reading && finished_.size() == outputs_.size())
    status_ = AssetReaderStatus::completed;
}

}  // namespace platform
