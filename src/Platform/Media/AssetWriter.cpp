/*
 * Runs the life of a movie write, from checking the destination to renaming the finished file into
 * place. startWriting creates a staging file and a muxer with one stream per input, then starts a
 * thread for each input. finishWriting hands over to a finisher thread, which drains and joins
 * those threads, closes the movie and publishes it. Failure, cancellation and publication compete
 * for status_ under mutex_, and the first to move it away from writing decides the outcome. Paths
 * that end without a completed movie remove the staging file, but only if this writer created it.
 */
#include "Platform/Media/AssetWriter.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstring>
#include <random>

extern "C" {
#include <libavutil/opt.h>
}

#include <fmt/format.h>

#include "Platform/Media/AssetWriter+Muxer.h"

namespace platform {
namespace {

// Two 32-bit draws, each padded to eight digits, so the suffix has 16 hex characters; a draw of
// 0x1a2b gives 00001a2b.
std::string randomSuffix() {
  std::random_device device;
  return fmt::format("{:08x}{:08x}", device(), device());
}

}  // namespace

// ---- Writer ----

std::shared_ptr<AssetWriter> AssetWriter::make(std::filesystem::path outputURL, std::string fileType) {
  // Validates the destination without creating anything; the staging file first appears in
  // startWriting.
  if (fileType != AVFileTypeQuickTimeMovie && fileType != AVFileTypeMPEG4)
    throw writeError("unsupported file type " + fileType);
  std::error_code ec;
  // The link itself is examined, so even a dangling symlink counts as an existing file. A missing
  // folder also yields not_found here and is caught by the folder check below.
  if (std::filesystem::symlink_status(outputURL, ec).type() != std::filesystem::file_type::not_found)
    throw writeError("a file already exists at " + outputURL.string());
  const auto folder = outputURL.has_parent_path() ? outputURL.parent_path() : std::filesystem::path(".");
  if (!std::filesystem::is_directory(folder, ec))
    throw MediaError(MediaError::Kind::fileNotFound, "no folder " + folder.string());
  // Staging in the destination folder keeps the final rename within one directory. For example,
  // /a/clip.mov is staged as /a/.clip.mov.<16 hex digits>.partial.
  auto staging = folder / ("." + outputURL.filename().string() + "." + randomSuffix() + ".partial");
  return std::shared_ptr<AssetWriter>(new AssetWriter(std::move(outputURL), std::move(fileType), std::move(staging)));
}

AssetWriter::AssetWriter(std::filesystem::path url, std::string fileType, std::filesystem::path staging)
    : url_(std::move(url)), fileType_(std::move(fileType)), staging_(std::move(staging)) {}

AssetWriter::~AssetWriter() {
  // The finisher holds the writer, so it is done unless the last reference dropped on it.
  if (finisher_.joinable()) {
    // A thread cannot join itself, which would be the case when the finisher releases the last
    // reference.
    if (finisher_.get_id() == std::this_thread::get_id()) finisher_.detach();
    else finisher_.join();
  }
  // Turns an unfinished write into a cancelled one and does nothing to a completed movie. The
  // inputs are then stopped whatever the status, so the join below has threads that were told to
  // end, and it comes before inputs_ is destroyed because those threads use raw pointers into it.
  cancelWriting();
  stopInputs();
  joinInputThreads();
}

bool AssetWriter::canAddInput(const AssetWriterInput& input) const {
  std::lock_guard lock(mutex_);
  if (status_ != AssetWriterStatus::unknown) return false;
  if (std::any_of(inputs_.begin(), inputs_.end(), [&](const auto& i) { return i.get() == &input; })) return false;
  // An input belongs to one writer at a time; it becomes free again once that writer is gone.
  if (!input.writer_.expired()) return false;
  if (const auto* video = std::get_if<VideoOutputSettings>(&input.outputSettings())) {
    // ProRes is accepted only in a QuickTime file, while H.264 and HEVC go into either type. Audio
    // and passthrough inputs skip these codec checks.
    const bool prores = video->codec == AVVideoCodecTypeAppleProRes422 || video->codec == AVVideoCodecTypeAppleProRes4444;
    if (prores && fileType_ != AVFileTypeQuickTimeMovie) return false;
    if (!prores && video->codec != AVVideoCodecTypeH264 && video->codec != AVVideoCodecTypeHEVC) return false;
  }
  return true;
}

void AssetWriter::addInput(std::shared_ptr<AssetWriterInput> input) {
  if (!input || !canAddInput(*input)) throw writeError("the writer cannot take this input");
  std::lock_guard lock(mutex_);
  // A weak link, because the writer already owns the input and a strong one back would keep both
  // alive forever.
  input->writer_ = weak_from_this();
  inputs_.push_back(std::move(input));
}

// Works on a local muxer that becomes muxer_ only when every step has succeeded. If one throws
// MediaError, unwinding destroys the muxer and closes its descriptor before the handler removes
// the staging file and records the failure.
bool AssetWriter::startWriting() {
  {
    std::lock_guard lock(mutex_);
    if (status_ != AssetWriterStatus::unknown) return false;
  }
  try {
    auto muxer = std::make_unique<Muxer>();
    const char* format = fileType_ == AVFileTypeMPEG4 ? "mp4" : "mov";
    if (avformat_alloc_output_context2(&muxer->context, nullptr, format, nullptr) < 0 || !muxer->context)
      throw writeError("cannot make a movie writer");
    // Created exclusively and never followed through a link.
    const int fd = ::open(staging_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) throw MediaError(MediaError::Kind::fileNotFound, "cannot create " + staging_.string());
    // Set only after the exclusive create succeeded, so a name that belonged to someone else is
    // not removed on failure.
    staged_ = true;
    muxer->openOutput(fd);
    if (movieTimeScale > 0) av_opt_set_int(muxer->context->priv_data, "movie_timescale", movieTimeScale, 0);
    // Without it the muxer doubles a video timescale until it reaches 10000.
    for (const auto& input : inputs_)
      if (input->mediaType() == kCMMediaType_Video && input->mediaTimeScale > 0)
        av_opt_set_int(muxer->context->priv_data, "video_track_timescale", input->mediaTimeScale, 0);
    for (const auto& input : inputs_) {
      auto& track = *input->track_;
      track.stream = avformat_new_stream(muxer->context, nullptr);
      if (!track.stream) throw MediaError(MediaError::Kind::decodeFailed, "out of memory");
      muxer->tracks.push_back(&track);
      // Audio settings are complete up front, so the encoder opens here. Video and passthrough
      // tracks stay unconfigured, and hold back the header, until their own threads know the
      // format.
      if (const auto* audio = std::get_if<AudioEncoderSettings>(&input->outputSettings())) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec) throw writeError("no AAC encoder");
        track.audio.reset(avcodec_alloc_context3(codec));
        AVCodecContext* c = track.audio.get();
        c->sample_rate = static_cast<int>(audio->sampleRate.value_or(48000));
        av_channel_layout_default(&c->ch_layout, audio->numberOfChannels.value_or(2));
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c->bit_rate = audio->encoderBitRate.value_or(192000);
        c->time_base = AVRational{1, c->sample_rate};
        // Must be set before the encoder opens, since that is when it decides to put its setup
        // data in the stream header instead of the packets.
        if (muxer->context->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(c, codec, nullptr) < 0) throw writeError("the AAC encoder refused the settings");
        // Copied after opening, because the encoder's setup data exists only from then on.
        avcodec_parameters_from_context(track.stream->codecpar, c);
        track.timeBase = c->time_base;
        track.stream->time_base = c->time_base;
        track.planes.assign(static_cast<std::size_t>(c->ch_layout.nb_channels), {});
        track.audioFrame = makeFrame();
        // No input thread runs yet, so this needs no muxer lock. The header is left to the first
        // packet or to finish.
        track.configured = true;
      }
    }
    {
      // The muxer and the writing status become visible together, before any input thread starts.
      std::lock_guard lock(mutex_);
      muxer_ = std::move(muxer);
      status_ = AssetWriterStatus::writing;
    }
    std::lock_guard lock(joinMutex_);
    for (const auto& input : inputs_) inputThreads_.emplace_back([raw = input.get()] { raw->run(); });
    return true;
  } catch (const MediaError& error) {
    discardStaging();
    std::lock_guard lock(mutex_);
    status_ = AssetWriterStatus::failed;
    error_ = error;
    return false;
  }
}

void AssetWriter::startSessionAtSourceTime(const CMTime& startTime) {
  std::lock_guard lock(mutex_);
  // The first numeric start wins and later calls are ignored, whereas the end time below can be
  // replaced by each new call.
  if (!CMTimeIsNumeric(sessionStart_)) sessionStart_ = startTime;
}

void AssetWriter::endSessionAtSourceTime(const CMTime& endTime) {
  std::lock_guard lock(mutex_);
  sessionEnd_ = endTime;
}

AssetWriterStatus AssetWriter::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

std::optional<MediaError> AssetWriter::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

void AssetWriter::fail(const MediaError& error) {
  {
    std::lock_guard lock(mutex_);
    // Only the first failure is recorded; one that arrives after a cancel or an earlier failure
    // changes nothing.
    if (status_ != AssetWriterStatus::writing) return;
    status_ = AssetWriterStatus::failed;
    error_ = error;
  }
  discardStaging();
  inputProgressed();
}

// The descriptor stays open until the muxer goes; whatever is still written lands in the
// unlinked file.
void AssetWriter::discardStaging() {
  if (!staged_) return;  // never remove a name we did not create
  // Errors are ignored, so repeated calls from failing, cancelling and finishing do no harm.
  std::error_code ec;
  std::filesystem::remove(staging_, ec);
}

// Returns the earliest last time among the other unfinished inputs: with others at 2.0 and 3.5 it
// is 2.0. An input still at its initial value gives -1e300, and 1e300 means no other input is
// open. Each input is locked in turn, never two at once.
double AssetWriter::slowestOpenInputSeconds(const AssetWriterInput* except) const {
  double slowest = 1e300;
  for (const auto& input : inputs_) {
    if (input.get() == except) continue;
    std::lock_guard lock(input->mutex_);
    if (input->finished_) continue;
    slowest = std::min(slowest, input->lastSeconds_);
  }
  return slowest;
}

void AssetWriter::inputProgressed() {
  for (const auto& input : inputs_) input->schedule();
}

void AssetWriter::stopInputs() {
  for (const auto& input : inputs_) input->stop();
}

void AssetWriter::joinInputThreads() {
  // The finisher and the destructor may both come here; the lock makes one wait, and the cleared
  // list leaves it nothing to join.
  std::lock_guard lock(joinMutex_);
  for (auto& thread : inputThreads_) {
    if (thread.get_id() == std::this_thread::get_id()) thread.detach();
    else thread.join();
  }
  inputThreads_.clear();
}

void AssetWriter::finishWriting(std::function<void()> completion) {
  {
    std::lock_guard lock(mutex_);
    if (status_ == AssetWriterStatus::writing) {
      if (finisher_.joinable()) return;
      // The captured reference keeps the writer alive until the completion has run. Starting the
      // thread under the lock means its first status check waits until finisher_ is assigned.
      finisher_ = std::thread([self = shared_from_this(), completion = std::move(completion)] {
        self->finish();
        if (completion) completion();
      });
      return;
    }
  }
  // A write that ended before finishing leaves nothing behind either.
  if (status() != AssetWriterStatus::completed) discardStaging();
  // Run on a separate thread here as well, so the completion is not called from inside
  // finishWriting.
  if (completion) std::thread(std::move(completion)).detach();
}

// On the finisher: the inputs drain (or stop, when cancelled meanwhile), then the movie is closed
// and published.
void AssetWriter::finish() {
  // Every input is marked before any is joined, so they all drain side by side. After the join no
  // input thread can still write to the muxer.
  for (const auto& input : inputs_) input->markAsFinished();
  joinInputThreads();
  std::optional<MediaError> failure;
  if (status() == AssetWriterStatus::writing) {
    try {
      auto& muxer = *muxer_;
      std::lock_guard lock(muxer.mutex);
      for (auto* track : muxer.tracks)
        if (!track->configured) throw writeError("an input received no samples");
      // Still needed when all tracks are configured but no packet ever triggered the header, as
      // with an audio input that produced none; the trailer requires one.
      muxer.writeHeaderIfReady();
      if (av_write_trailer(muxer.context) < 0) throw writeError("the movie could not be finished");
      // closeOutput pushes out the last buffered bytes, and fsync must follow it so the data
      // reaches the disk before the file gets its final name.
      if (!muxer.closeOutput() || ::fsync(muxer.fd) != 0) throw writeError("the movie could not be written completely");
    } catch (const MediaError& error) {
      failure = error;
    }
  }
  if (publish(std::move(failure)) != AssetWriterStatus::completed) discardStaging();
}

AssetWriterStatus AssetWriter::publish(std::optional<MediaError> failure) {
  // Under the lock, so a cancel either comes first (nothing is published) or finds the write
  // completed.
  std::lock_guard lock(mutex_);
  // A cancel or failure that came first keeps its status, and the caller then removes the staging
  // file.
  if (status_ != AssetWriterStatus::writing) return status_;
  // Published without replacing a file that appeared at the destination meanwhile.
  if (!failure && ::renameat2(AT_FDCWD, staging_.c_str(), AT_FDCWD, url_.c_str(), RENAME_NOREPLACE) != 0)
    failure = writeError(std::string("the movie could not be moved into place: ") + std::strerror(errno));
  status_ = failure ? AssetWriterStatus::failed : AssetWriterStatus::completed;
  // Clears the error on success. A failed rename, for instance because the destination now exists,
  // is reported like any earlier failure.
  error_ = std::move(failure);
  return status_;
}

void AssetWriter::cancelWriting() {
  {
    std::lock_guard lock(mutex_);
    // A failed write is let through so its inputs stop too, but it keeps its failed status and
    // error. Before writing starts, or after completion, there is nothing to cancel.
    if (status_ != AssetWriterStatus::writing && status_ != AssetWriterStatus::failed) return;
    if (status_ == AssetWriterStatus::writing) status_ = AssetWriterStatus::cancelled;
  }
  stopInputs();
  discardStaging();
}

}  // namespace platform
