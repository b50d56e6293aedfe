#!/usr/bin/env bash
# The writer pipeline's speed, each path against its baseline in the same run:
#   SDR: the reel composition with the h264(averageBitRate: 20000000) settings through the pipeline
#        against a plain reader-to-writer loop over the same composition and settings;
#   HDR10 PQ: 600 frames of 1080×1920 from a 10-bit PQ HEVC source through the HDR compositor
#        against ffmpeg decoding the source and encoding libx265 Main10 with the session's settings.
# Each side runs `rounds` times, alternating; the best of each counts. Prints the ratios, peak RSS and `uptime`.
#
#   bench/Export/writer-pipeline.sh [build dir] [seconds of reel clips] [rounds]   (default: ./build, 10, 2)
set -euo pipefail

build="${1:-build}"
clip_seconds="${2:-10}"
rounds="${3:-2}"
bench="$build/bench/bench_writer_pipeline"
[[ -x "$bench" ]] || { echo "build bench_writer_pipeline first ($bench)" >&2; exit 2; }
work="$(mktemp -d "${TMPDIR:-/tmp}/tamrin-writer-pipeline.XXXXXX")"

ffmpeg -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
  -t "$clip_seconds" -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 192k "$work/a.mp4"
ffmpeg -v error -y -f lavfi -i "mandelbrot=size=1920x1080:rate=30" -f lavfi -i "sine=frequency=660:sample_rate=48000" \
  -t "$clip_seconds" -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 192k "$work/b.mp4"
master="G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1)"
ffmpeg -v error -y -f lavfi -i "testsrc2=size=1080x1920:rate=30" -frames:v 600 -pix_fmt yuv420p10le -c:v libx265 \
  -preset ultrafast -tag:v hvc1 -x265-params "log-level=error:hdr10=1:master-display=$master:max-cll=1000,400" \
  -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc "$work/pq.mov"

# Seconds and peak RSS (KiB) of a command, from GNU time.
measure() {
  local log="$1"; shift
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f "%M" -o "$log" "$@"
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
best() { if (( $(echo "$1 < $2" | bc -l) )); then echo "$1"; else echo "$2"; fi; }

sdr=999999 plain=999999 hdr=999999 ffmpeg_hdr=999999
for (( round = 0; round < rounds; ++round )); do
  rm -f "$work"/out-*.mp4 "$work"/out-*.mov
  plain=$(best "$plain" "$(measure "$work/plain.rss" "$bench" plain "$work/a.mp4" "$work/b.mp4" "$work/out-plain.mp4")")
  sdr=$(best "$sdr" "$(measure "$work/sdr.rss" "$bench" sdr "$work/a.mp4" "$work/b.mp4" "$work/out-sdr.mp4")")
  ffmpeg_hdr=$(best "$ffmpeg_hdr" "$(measure "$work/ffmpeg.rss" ffmpeg -v error -y -i "$work/pq.mov" -an -c:v libx265 \
    -preset fast -pix_fmt yuv420p10le -tag:v hvc1 -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc \
    -x265-params "log-level=error:frame-threads=2:rc-lookahead=8:hdr10=1:master-display=$master:max-cll=1000,400" \
    "$work/out-ffmpeg.mov")")
  hdr=$(best "$hdr" "$(measure "$work/hdr.rss" "$bench" hdr "$work/pq.mov" "$work/out-hdr.mov")")
done

printf 'SDR path: ratio %.3f (pipeline %.2f s, plain loop %.2f s)\n' "$(echo "$sdr / $plain" | bc -l)" "$sdr" "$plain"
printf 'HDR10 PQ path: ratio %.3f (pipeline %.2f s, ffmpeg %.2f s)\n' "$(echo "$hdr / $ffmpeg_hdr" | bc -l)" "$hdr" "$ffmpeg_hdr"
printf 'peak RSS: sdr %d MiB, plain %d MiB, hdr %d MiB, ffmpeg %d MiB\n' \
  $(( $(tail -1 "$work/sdr.rss") / 1024 )) $(( $(tail -1 "$work/plain.rss") / 1024 )) \
  $(( $(tail -1 "$work/hdr.rss") / 1024 )) $(( $(tail -1 "$work/ffmpeg.rss") / 1024 ))
uptime
echo "outputs: $work"
