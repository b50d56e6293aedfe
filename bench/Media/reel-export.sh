#!/usr/bin/env bash
# The reel export benchmark: the reference job through our media layer and as the equivalent
# ffmpeg filter graph, in the same run. Prints
#   reel export: ratio R (ours S1 s, ffmpeg S2 s)
# and both peak resident sizes, and leaves both outputs in the folder it names.
#
#   bench/Media/reel-export.sh [build dir]   (default: ./build; needs bench_reel_export built)
set -euo pipefail

build="${1:-build}"
exporter="$build/bench/bench_reel_export"
[[ -x "$exporter" ]] || { echo "build bench_reel_export first ($exporter)" >&2; exit 2; }
work="$(mktemp -d "${TMPDIR:-/tmp}/tamrin-reel-export.XXXXXX")"

# Two 30 s 1080p30 H.264 clips with AAC.
ffmpeg -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
  -t 30 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 192k "$work/a.mp4"
ffmpeg -v error -y -f lavfi -i "mandelbrot=size=1920x1080:rate=30" -f lavfi -i "sine=frequency=660:sample_rate=48000" \
  -t 30 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 192k "$work/b.mp4"

# Seconds and peak RSS (KiB) of a command, from GNU time.
measure() {
  local log="$1"; shift
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f "%M" -o "$log" "$@"
  end=$(date +%s.%N)
  echo "$(echo "$end - $start" | bc -l)"
}

ours_s=$(measure "$work/ours.rss" "$exporter" "$work/a.mp4" "$work/b.mp4" "$work/ours.mp4")

fill="scale=1080:1920:force_original_aspect_ratio=increase,crop=1080:1920,setsar=1,format=yuv420p"
ffmpeg_s=$(measure "$work/ffmpeg.rss" ffmpeg -v error -y -i "$work/a.mp4" -i "$work/b.mp4" -filter_complex \
  "[0:v]$fill[va];[1:v]$fill[vb];[va][vb]xfade=transition=fade:duration=1:offset=29,eq=brightness=0.05:saturation=1.2[v];[0:a][1:a]acrossfade=d=1[a]" \
  -map "[v]" -map "[a]" -c:v libx264 -preset ultrafast -crf 20 -c:a aac -b:a 192k -ar 48000 -ac 2 "$work/ffmpeg.mp4")

ratio=$(echo "$ours_s / $ffmpeg_s" | bc -l)
printf 'reel export: ratio %.2f (ours %.2f s, ffmpeg %.2f s)\n' "$ratio" "$ours_s" "$ffmpeg_s"
printf 'peak RSS: ours %d MiB, ffmpeg %d MiB\n' $(( $(tail -1 "$work/ours.rss") / 1024 )) $(( $(tail -1 "$work/ffmpeg.rss") / 1024 ))
echo "outputs: $work/ours.mp4 $work/ffmpeg.mp4"
