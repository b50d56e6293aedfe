#include "Platform/Media/AudioTimeStretch.h"

#include <cmath>
#include <cstring>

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

struct AudioTimeStretch::Impl {
  int rate = 0, channels = 0;
  bool varispeed = false;
  bool drained = false;
  AVFilterGraph* graph = nullptr;
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
  SwrContext* swr = nullptr;
  AVFrame* frame = nullptr;
  std::int64_t pts = 0;

  ~Impl() {
    avfilter_graph_free(&graph);
    swr_free(&swr);
    av_frame_free(&frame);
  }

  void pull(std::vector<float>& out) {
    for (;;) {
      const int status = av_buffersink_get_frame(sink, frame);
      if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
      if (status < 0) throw MediaError(MediaError::Kind::decodeFailed, "time stretch failed");
      const auto* data = reinterpret_cast<const float*>(frame->data[0]);
      out.insert(out.end(), data, data + static_cast<std::size_t>(frame->nb_samples) * channels);
      av_frame_unref(frame);
    }
  }
};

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
    const int status = swr_alloc_set_opts2(&p.swr, &layout, AV_SAMPLE_FMT_FLT, sampleRate, &layout, AV_SAMPLE_FMT_FLT,
                                           std::max(inputRate, 1), 0, nullptr);
    av_channel_layout_uninit(&layout);
    if (status < 0 || swr_init(p.swr) < 0) throw MediaError(MediaError::Kind::decodeFailed, "cannot set up varispeed");
    return;
  }
  char layoutName[64] = {};
  av_channel_layout_describe(&layout, layoutName, sizeof layoutName);
  av_channel_layout_uninit(&layout);
  p.graph = avfilter_graph_alloc();
  if (!p.graph) throw MediaError(MediaError::Kind::decodeFailed, "out of memory");
  const std::string sourceArgs =
      fmt::format("time_base=1/{}:sample_rate={}:sample_fmt=flt:channel_layout={}", sampleRate, sampleRate, layoutName);
  if (avfilter_graph_create_filter(&p.source, avfilter_get_by_name("abuffer"), "in", sourceArgs.c_str(), nullptr,
                                   p.graph) < 0 ||
      avfilter_graph_create_filter(&p.sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, p.graph) < 0)
    throw MediaError(MediaError::Kind::decodeFailed, "cannot set up the time stretch");
  const AVSampleFormat formats[] = {AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_NONE};
  av_opt_set_int_list(p.sink, "sample_fmts", formats, AV_SAMPLE_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
  AVFilterContext* previous = p.source;
  int index = 0;
  for (double factor : atempoChain(tempo)) {
    AVFilterContext* stage = nullptr;
    const std::string args = fmt::format("tempo={:.12f}", factor);
    if (avfilter_graph_create_filter(&stage, avfilter_get_by_name("atempo"), fmt::format("t{}", index++).c_str(),
                                     args.c_str(), nullptr, p.graph) < 0 ||
        avfilter_link(previous, 0, stage, 0) < 0)
      throw MediaError(MediaError::Kind::decodeFailed, "cannot set up the time stretch");
    previous = stage;
  }
  if (avfilter_link(previous, 0, p.sink, 0) < 0 || avfilter_graph_config(p.graph, nullptr) < 0)
    throw MediaError(MediaError::Kind::decodeFailed, "cannot set up the time stretch");
}

AudioTimeStretch::~AudioTimeStretch() = default;

void AudioTimeStretch::process(const float* samples, std::size_t frames, std::vector<float>& out) {
  auto& p = *impl_;
  if (p.drained) return;
  if (p.varispeed) {
    const int inCount = static_cast<int>(frames);
    const int capacity = swr_get_out_samples(p.swr, inCount);
    if (capacity <= 0) return;
    const std::size_t offset = out.size();
    out.resize(offset + static_cast<std::size_t>(capacity) * p.channels);
    auto* target = reinterpret_cast<std::uint8_t*>(out.data() + offset);
    const auto* source = reinterpret_cast<const std::uint8_t*>(samples);
    const int produced = swr_convert(p.swr, &target, capacity, samples ? &source : nullptr, inCount);
    out.resize(offset + static_cast<std::size_t>(std::max(produced, 0)) * p.channels);
    if (!samples) p.drained = true;
    return;
  }
  if (!samples) {
    if (av_buffersrc_add_frame(p.source, nullptr) < 0) throw MediaError(MediaError::Kind::decodeFailed, "time stretch failed");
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
  input->pts = p.pts;
  p.pts += static_cast<std::int64_t>(frames);
  if (av_frame_get_buffer(input, 0) < 0) {
    av_frame_free(&input);
    throw MediaError(MediaError::Kind::decodeFailed, "out of memory");
  }
  std::memcpy(input->data[0], samples, frames * p.channels * sizeof(float));
  const int status = av_buffersrc_add_frame(p.source, input);
  av_frame_free(&input);
  if (status < 0) throw MediaError(MediaError::Kind::decodeFailed, "time stretch failed");
  p.pull(out);
}

}  // namespace platform
