#!/usr/bin/env bash
# Stream copy of a 1 GB Matroska file to MP4: ours (tamrin-remux-driver) against `ffmpeg -c copy`
# in the same run, with each side's peak resident memory. Usage: remux-bench.sh [BUILD_DIR] [MB]
set -euo pipefail
build="${1:-build}"
megabytes="${2:-1024}"
driver="$build/tests/tamrin-remux-driver"
[ -x "$driver" ] || { echo "build $driver first (cmake --build $build --target tamrin-remux-driver)" >&2; exit 2; }
work="$(mktemp -d "${TMPDIR:-/tmp}/tamrin-remux-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# A 10 s high-rate 1080p H.264 piece, looped (its timestamps run on evenly) until the file has the
# size asked, with AAC for the whole length.
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -t 10 \
  -c:v libx264 -preset ultrafast -crf 8 -g 50 -pix_fmt yuv420p "$work/piece.mkv"
piece=$(stat -c %s "$work/piece.mkv")
loops=$(( (megabytes * 1048576 + piece - 1) / piece ))
ffmpeg -nostdin -hide_banner -loglevel error -y -stream_loop $((loops - 1)) -i "$work/piece.mkv" \
  -f lavfi -i sine=frequency=440:sample_rate=48000 -t $((loops * 10)) -map 0:v -map 1:a -c:v copy -c:a aac -ac 2 \
  "$work/source.mkv"
rm -f "$work/piece.mkv"
size=$(stat -c %s "$work/source.mkv")
sync
cat "$work/source.mkv" > /dev/null  # both sides start from the page cache

measure() {  # prints "seconds peakKiB"
  local log="$work/time.txt"
  /usr/bin/time -f "%e %M" -o "$log" "$@" > /dev/null 2>&1
  cat "$log"
}
# Each side runs three times, alternating, each from a flushed disk and the page cache holding the
# source; the best run of each side counts.
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a + 0 < b + 0) ? a : b }'; }
ours="" ffmpeg="" oursKiB=0 ffmpegKiB=0
for round in 1 2 3; do
  rm -f "$work/ours.mp4" "$work/ffmpeg.mp4"; sync
  read -r t kib < <(measure "$driver" "$work/source.mkv" "$work/ours.mp4")
  ours=$(best "$t" "$ours"); oursKiB=$(( kib > oursKiB ? kib : oursKiB ))
  rm -f "$work/ours.mp4"; sync
  read -r t kib < <(measure ffmpeg -nostdin -loglevel error -y -i "$work/source.mkv" -map 0 -c copy "$work/ffmpeg.mp4")
  ffmpeg=$(best "$t" "$ffmpeg"); ffmpegKiB=$(( kib > ffmpegKiB ? kib : ffmpegKiB ))
done
[ -s "$work/ffmpeg.mp4" ] || { echo "ffmpeg produced nothing" >&2; exit 1; }
"$driver" "$work/source.mkv" "$work/ours.mp4"
ratio=$(awk -v a="$ours" -v b="$ffmpeg" 'BEGIN { printf "%.2f", a / b }')
echo "source $((size / 1048576)) MiB"
echo "remux 1GB: ratio $ratio (ours $ours s, ffmpeg $ffmpeg s)"
echo "peak RSS: ours $((oursKiB / 1024)) MiB, ffmpeg $((ffmpegKiB / 1024)) MiB"
