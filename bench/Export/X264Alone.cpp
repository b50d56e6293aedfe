// The encoder's own floor for an export: raw 4:2:0 frames already in a file, handed one by one
// to libavcodec's libx264 with the settings given, the packets written as they come. Nothing
// decodes, composes or converts; what this takes is what libx264 alone takes for those frames.
//
//   bench_x264_alone <frames.yuv> <width> <height> <fps> <bit rate> <preset> <profile> <x264 params> <out.h264>
//   (x264 params: key=value:… as for ffmpeg's -x264-params, or "-" for none)
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Reads one raw frame at a time, sends it to the encoder and writes out whatever packets are
// ready, then flushes the encoder after the last whole frame. The file handles, codec context,
// frame and packet are set up once in main and reused throughout. Time spent reading is summed
// apart, so it can be taken off a total measured outside. Errors go through fail, which adds
// libav's own text for a nonzero code and returns 1 for main to pass on as the exit status.
int fail(const char* what, int code = 0) {
  char text[256] = {};
  if (code) av_strerror(code, text, sizeof(text));
  std::fprintf(stderr, "bench_x264_alone: %s %s\n", what, text);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 10) return fail("usage: <frames.yuv> <width> <height> <fps> <bit rate> <preset> <profile> <params> <out>");
  av_log_set_level(AV_LOG_ERROR);
  const int width = std::atoi(argv[2]);
  const int height = std::atoi(argv[3]);
  const int fps = std::atoi(argv[4]);
  FILE* in = std::fopen(argv[1], "rb");
  FILE* out = std::fopen(argv[9], "wb");
  if (!in || !out) return fail("cannot open the frames or the output");
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) return fail("no libx264");
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->width = width;
  context->height = height;
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  // One tick lasts one frame, so the frame index serves as the timestamp: at 30 fps, frame 90 has
  // pts 90, which is 3 seconds.
  context->time_base = AVRational{1, fps};
  context->framerate = AVRational{fps, 1};
  context->bit_rate = std::atoll(argv[5]);
  // These private options take effect when the encoder is opened, so they must be set before
  // avcodec_open2.
  av_opt_set(context->priv_data, "preset", argv[6], 0);
  av_opt_set(context->priv_data, "profile", argv[7], 0);
  if (std::string(argv[8]) != "-") av_opt_set(context->priv_data, "x264-params", argv[8], 0);
  if (const int code = avcodec_open2(context, codec, nullptr); code < 0) return fail("opening libx264:", code);

  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = width;
  frame->height = height;
  // Needs the format and size set above. Alignment 0 lets libav choose, so a row in memory may be
  // longer than the picture is wide.
  if (av_frame_get_buffer(frame, 0) < 0) return fail("no frame");
  AVPacket* packet = av_packet_alloc();
  // Writes packets until the encoder wants more input (EAGAIN) or is fully flushed (EOF), both
  // returned as 0; other errors come back negative.
  const auto drain = [&]() -> int {
    for (;;) {
      const int code = avcodec_receive_packet(context, packet);
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return 0;
      if (code < 0) return code;
      std::fwrite(packet->data, 1, static_cast<std::size_t>(packet->size), out);
      av_packet_unref(packet);
    }
  };
  std::int64_t frames = 0;
  double reading = 0;
  for (;; ++frames) {
    // The encoder may still hold a reference to the last frame's buffers, and this gives the frame
    // fresh ones if so. It must precede the reads, as the data pointers can change.
    if (av_frame_make_writable(frame) < 0) return fail("frame not writable");
    const auto started = std::chrono::steady_clock::now();
    bool whole = true;
    for (int plane = 0; plane < 3 && whole; ++plane) {
      // The chroma planes are half size both ways: 1920×1080 reads 1080 rows of 1920 bytes, then
      // twice 540 rows of 960. Reading by row skips any padding in linesize.
      const int rows = plane ? height / 2 : height;
      const int bytes = plane ? width / 2 : width;
      for (int y = 0; y < rows && whole; ++y)
        whole = std::fread(frame->data[plane] + static_cast<std::ptrdiff_t>(y) * frame->linesize[plane], 1,
                           static_cast<std::size_t>(bytes), in) == static_cast<std::size_t>(bytes);
    }
    reading += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // A partial frame at the end of the file is dropped, and leaving here skips the increment, so
    // it is not counted.
    if (!whole) break;
    frame->pts = frames;
    if (const int code = avcodec_send_frame(context, frame); code < 0) return fail("encoding:", code);
    if (const int code = drain(); code < 0) return fail("encoding:", code);
  }
  // The null frame signals the end of input, letting the next drain collect the packets the
  // encoder was holding back.
  avcodec_send_frame(context, nullptr);
  if (const int code = drain(); code < 0) return fail("flushing:", code);
  std::fprintf(stderr, "bench_x264_alone: %lld frames, %.2f s of it reading them\n", static_cast<long long>(frames),
               reading);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
  std::fclose(in);
  std::fclose(out);
  return frames > 0 ? 0 : 1;
}
