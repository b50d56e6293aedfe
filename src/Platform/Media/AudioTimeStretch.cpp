/*
 * Changes the speed of interleaved float audio, either by resampling with libswresample, where
 * pitch follows speed, or through a libavfilter graph that keeps the pitch. The constructor picks
 * the path from the algorithm name and builds it; process() feeds it and appends whatever is ready
 * to the caller's vector. Output can lag behind input, so a last call with null samples is needed
 * to drain the rest. The filter library's entry points are loaded once and shared by all
 * instances.
 */
#include "Platform/Media/AudioTimeStretch.h"

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <fmt/format.h>

#include "Platform/Media/AudioMix.h"
#include "Platform/Media/MediaError.h"

namespace platform {

namespace {

// libavfilter is opened the first time a time stretch needs it, not linked: it brings some two
// dozen libraries of its own, which every launch would otherwise load and bind before its window.
struct FilterLibrary {
  // decltype takes the signatures from the headers without referring to the functions themselves,
  // so no link dependency arises.
  decltype(&avfilter_graph_alloc) graphAlloc = nullptr;
  decltype(&avfilter_graph_free) graphFree = nullptr;
  decltype(&avfilter_graph_create_filter) createFilter = nullptr;
  decltype(&avfilter_graph_alloc_filter) allocFilter = nullptr;
  decltype(&avfilter_init_str) initFilter = nullptr;
  decltype(&avfilter_graph_config) graphConfig = nullptr;
  decltype(&avfilter_get_by_name) filterByName = nullptr;
  decltype(&avfilter_link) link = nullptr;
  decltype(&av_buffersrc_add_frame) addFrame = nullptr;
  decltype(&av_buffersink_get_frame) getFrame = nullptr;
  std::string failure;  // empty once every entry point is found
};

// The entry point `name` into `into`; the first one missing is what `failure` reports.
template <class Function>
void resolve(void* handle, const char* name, Function& into, std::string& failure) {
  into = reinterpret_cast<Function>(dlsym(handle, name));
  if (!into && failure.empty()) failure = fmt::format("libavfilter has no {}", name);
}

FilterLibrary openFilterLibrary() {
  FilterLibrary library;
  // The major version these headers describe: its entry points and structures are the ones used.
  const std::string name = fmt::format("libavfilter.so.{}", LIBAVFILTER_VERSION_MAJOR);
  // RTLD_NOW binds everything at once, so an unresolved symbol shows up here as a failed open and
  // not later in the middle of a stretch. RTLD_LOCAL keeps the library's symbols out of the global
  // lookup.
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // Read once and kept, because dlerror() clears its message when called and may return null.
    const char* error = dlerror();
    library.failure = error ? error : "cannot open " + name;
    return library;
  }
  auto& f = library.failure;
  resolve(handle, "avfilter_graph_alloc", library.graphAlloc, f);
  resolve(handle, "avfilter_graph_free", library.graphFree, f);
  resolve(handle, "avfilter_graph_create_filter", library.createFilter, f);
  resolve(handle, "avfilter_graph_alloc_filter", library.allocFilter, f);
  resolve(handle, "avfilter_init_str", library.initFilter, f);
  resolve(handle, "avfilter_graph_config", library.graphConfig, f);
  resolve(handle, "avfilter_get_by_name", library.filterByName, f);
  resolve(handle, "avfilter_link", library.link, f);
  resolve(handle, "av_buffersrc_add_frame", library.addFrame, f);
  resolve(handle, "av_buffersink_get_frame", library.getFrame, f);
  // Kept open for the process: graphs made from it may live until exit.
  return library;
}

const FilterLibrary& filterLibrary() {
  // The static is initialised once even with several threads calling. A failed load is remembered
  // too: later calls throw the same message without trying again.
  static const FilterLibrary library = openFilterLibrary();
  if (!library.failure.empty())
    throw MediaError(MediaError::Kind::decodeFailed, "the time stretch filter is unavailable: " + library.failure);
  return library;
}

}  // namespace

// Varispeed uses only swr; the other algorithms use filters, graph, source, sink and pts. The
// unused pointers stay null.
struct AudioTimeStretch::Impl {
  int rate = 0, channels = 0;
  bool varispeed = false;
  bool drained = false;
  const FilterLibrary* filters = nullptr;  // set with the graph
  AVFilterGraph* graph = nullptr;
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
  SwrContext* swr = nullptr;
  AVFrame* frame = nullptr;
  std::int64_t pts = 0;

  ~Impl() {
    // Freeing the graph frees its filters as well, source and sink included, so they are not
    // released separately. This destructor also cleans up when the AudioTimeStretch constructor
    // throws halfway, as impl_ is complete by then.
    if (graph) filters->graphFree(&graph);
    swr_free(&swr);
    av_frame_free(&frame);
  }

  void pull(std::vector<float>& out) {
    for (;;) {
      const int status = filters->getFrame(sink, frame);
      // Neither is an error: EAGAIN means the graph needs more input, EOF that it has been
      // drained.
      if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
      if (status < 0) throw MediaError(MediaError::Kind::decodeFailed, "time stretch failed");
      const auto* data = reinterpret_cast<const float*>(frame->data[0]);
      // The samples are interleaved, so a frame holds nb_samples times channels floats, all in the
      // first plane.
      out.insert(out.end(), data, data + static_cast<std::size_t>(frame->nb_samples) * channels);
      // The frame is reused for the next read, so its buffer has to be released first.
      av_frame_unref(frame);
    }
  }
};

// Splits a tempo into factors from 0.5 to 100 whose product is the tempo: 0.2 becomes 0.5, 0.5,
// 0.8, and 250 becomes 100, 2.5. The tempo must be positive and finite, since zero or infinity
// would never leave the loops; the constructor checks this before calling.
std::vector<double> AudioTimeStretch::atempoChain(double tempo) {
  std::vector<double> chain;
  while (tempo < 0.5) {
    chain.push_back(0.5);
    tempo /= 0.5;
  }
  while (tempo > 100) {
    chain.push_back(100);
    tempo /= 100;
  }
  chain.push_back(tempo);
  return chain;
}

AudioTimeStretch::AudioTimeStretch(double tempo, int sampleRate, int channels, const std::string& algorithm)
    : impl_(std::make_unique<Impl>()) {
  // Written as a negation so that NaN is rejected as well.
  if (!(tempo > 0) || !std::isfinite(tempo) || sampleRate <= 0 || channels <= 0)
    throw MediaError(MediaError::Kind::invalidArgument, "invalid time stretch");
  auto& p = *impl_;
  p.rate = sampleRate;
  p.channels = channels;
  p.frame = av_frame_alloc();
  p.varispeed = algorithm == AVAudioTimePitchAlgorithmVarispeed;
  AVChannelLayout layout{};
  av_channel_layout_default(&layout, channels);
  if (p.varispeed) {
    // Samples taken as recorded at rate·tempo, played at rate.
    const int inputRate = static_cast<int>(std::lround(sampleRate * tempo));
    // At 48000 Hz a tempo of 1.5 declares the input as 72000 Hz, so 72000 frames come out as
    // 48000: two thirds of the length, at a higher pitch. The lower bound of 1 covers a tempo so
    // small that the rate rounds to zero.
    const int status = swr_alloc_set_opts2(&p.swr, &layout, AV_SAMPLE_FMT_FLT, sampleRate, &layout, AV_SAMPLE_FMT_FLT,
                                           std::max(inputRate, 1), 0, nullptr);
    // Released before the status check so that the throw does not leak it.
    av_channel_layout_uninit(&layout);
    if (status < 0 || swr_init(p.swr) < 0) throw MediaError(MediaError::Kind::decodeFailed, "cannot set up varispeed");
    return;
  }
  char layoutName[64] = {};
  av_channel_layout_describe(&layout, layoutName, sizeof layoutName);
  av_channel_layout_uninit(&layout);
  const FilterLibrary& filters = filterLibrary();
  // Set before the graph is allocated, because the destructor frees a graph through this pointer.
  p.filters = &filters;
  p.graph = filters.graphAlloc();
  if (!p.graph) throw MediaError(MediaError::Kind::decodeFailed, "out of memory");
  // A time base of one sample lets process() use a plain count of frames as timestamps.
  const std::string sourceArgs =
      fmt::format("time_base=1/{}:sample_rate={}:sample_fmt=flt:channel_layout={}", sampleRate, sampleRate, layoutName);
  if (filters.createFilter(&p.source, filters.filterByName("abuffer"), "in", sourceArgs.c_str(), nullptr, p.graph) < 0 ||
      filters.createFilter(&p.sink, filters.filterByName("abuffersink"), "out", nullptr, nullptr, p.graph) < 0)
    throw MediaError(MediaError::Kind::decodeFailed, "cannot set up the time stretch");
  // Restricts the sink to interleaved float, the only layout pull() can read; without it the graph
  // could settle on another format.
  const AVSampleFormat formats[] = {AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_NONE};
  av_opt_set_int_list(p.sink, "sample_fmts", formats, AV_SAMPLE_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
  AVFilterContext* previous = p.source;
  int index = 0;
  for (double factor : atempoChain(tempo)) {
    // The factor goes in as a number: FFmpeg reads option texts through the C library's locale,
    // where "1.5" is not a number under a German one.
    AVFilterContext* stage =
        filters.allocFilter(p.graph, filters.filterByName("atempo"), fmt::format("t{}", index++).c_str());
    // The order matters: the tempo has to be set between allocation and initialisation, and each
    // stage is then linked to the one before it.
    if (!stage || av_opt_set_double(stage, "tempo", factor, AV_OPT_SEARCH_CHILDREN) < 0 ||
        filters.initFilter(stage, nullptr) < 0 || filters.link(previous, 0, stage, 0) < 0)
      throw MediaError(MediaError::Kind::decodeFailed, "cannot set up the time stretch");
    previous = stage;
  }
  // Configuration comes last, as it checks the finished links and negotiates the formats across
  // them.
  if (filters.link(previous, 0, p.sink, 0) < 0 || filters.graphConfig(p.graph, nullptr) < 0)
    throw MediaError(MediaError::Kind::decodeFailed, "cannot set up the time stretch");
}

AudioTimeStretch::~AudioTimeStretch() = default;

void AudioTimeStretch::process(const float* samples, std::size_t frames, std::vector<float>& out) {
  auto& p = *impl_;
  if (p.drained) return;
  if (p.varispeed) {
    const int inCount = static_cast<int>(frames);
    // An upper bound that includes samples still held by the resampler, not the exact count.
    const int capacity = swr_get_out_samples(p.swr, inCount);
    if (capacity <= 0) return;
    const std::size_t offset = out.size();
    // Grown to the bound, then cut to what was produced, leaving earlier contents in place. With
    // 100 floats present, stereo and a capacity of 1030, the size goes to 2160; 1000 frames
    // produced bring it back to 2100.
    out.resize(offset + static_cast<std::size_t>(capacity) * p.channels);
    auto* target = reinterpret_cast<std::uint8_t*>(out.data() + offset);
    const auto* source = reinterpret_cast<const std::uint8_t*>(samples);
    // A null source makes the resampler give up the samples it still holds.
    const int produced = swr_convert(p.swr, &target, capacity, samples ? &source : nullptr, inCount);
    out.resize(offset + static_cast<std::size_t>(std::max(produced, 0)) * p.channels);
    if (!samples) p.drained = true;
    return;
  }
  if (!samples) {
    // A null frame marks the end of the input, which makes the filters release their tail for
    // pull() to collect.
    if (p.filters->addFrame(p.source, nullptr) < 0) throw MediaError(MediaError::Kind::decodeFailed, "time stretch failed");
    p.drained = true;
    p.pull(out);
    return;
  }
  AVFrame* input = av_frame_alloc();
  if (!input) throw MediaError(MediaError::Kind::decodeFailed, "out of memory");
  input->format = AV_SAMPLE_FMT_FLT;
  input->sample_rate = p.rate;
  av_channel_layout_default(&input->ch_layout, p.channels);
  input->nb_samples = static_cast<int>(frames);
  // Counted in frames: after calls with 1024 and 512 frames, the next one starts at 1536.
  input->pts = p.pts;
  p.pts += static_cast<std::int64_t>(frames);
  // The format, layout and sample count must be set by now, because the buffer's size is computed
  // from them.
  if (av_frame_get_buffer(input, 0) < 0) {
    av_frame_free(&input);
    throw MediaError(MediaError::Kind::decodeFailed, "out of memory");
  }
  std::memcpy(input->data[0], samples, frames * p.channels * sizeof(float));
  const int status = p.filters->addFrame(p.source, input);
  // Freed before the status is checked, so neither outcome leaks the frame; on success the graph
  // has already taken over its data.
  av_frame_free(&input);
  if (status < 0) throw MediaError(MediaError::Kind::decodeFailed, "time stretch failed");
  p.pull(out);
}

}  // namespace platform
