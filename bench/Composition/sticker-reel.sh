#!/usr/bin/env bash
# The peak memory and time of exporting photo stickers (testsrc2, 4000x3000 JPEG) on a 4K canvas:
#   reel        a reel of distinct photos, one a second;
#   thirty      thirty stickers of one photo over the same 3 s, SDR;
#   thirty-hlg  the same over a 3 s HLG HEVC 10-bit 4K clip, delivered in HLG.
#
#   bench/Composition/sticker-reel.sh [build dir] [photos] [scale] [rows]
#   (default: ./build, 40, 1, "reel thirty thirty-hlg")
set -euo pipefail

build="${1:-build}"
count="${2:-40}"
scale="${3:-1}"
rows="${4:-reel thirty thirty-hlg}"
bench="$build/bench/bench_sticker_reel_export"
[[ -x "$bench" ]] || { echo "build bench_sticker_reel_export first ($bench)" >&2; exit 2; }
work="$(mktemp -d "${TMPDIR:-/tmp}/tamrin-sticker-reel.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

ffmpeg -v error -y -f lavfi -i "testsrc2=size=4000x3000:rate=1" -frames:v "$count" -q:v 3 "$work/IMG_%04d.JPG"
if [[ " $rows " == *" thirty-hlg "* ]]; then
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=3840x2160:rate=30" -t 3 -c:v libx265 -preset ultrafast \
    -x265-params log-level=error -pix_fmt yuv420p10le -color_primaries bt2020 -color_trc arib-std-b67 \
    -colorspace bt2020nc -tag:v hvc1 "$work/hlg.mov"
fi

for row in $rows; do
  case "$row" in
    reel) set -- "$scale" "$work/reel.mp4" "$work"/IMG_*.JPG ;;
    thirty) set -- --same 30 "$scale" "$work/reel.mp4" "$work/IMG_0001.JPG" ;;
    thirty-hlg) set -- --same 30 --over-hlg "$work/hlg.mov" "$scale" "$work/reel.mp4" "$work/IMG_0001.JPG" ;;
    *) echo "unknown row $row" >&2; exit 2 ;;
  esac
  echo "== $row"
  /usr/bin/time -v "$bench" "$@" 2> "$work/time.txt" || { cat "$work/time.txt" >&2; exit 1; }
  grep -E "Maximum resident set size|Elapsed \(wall clock\)" "$work/time.txt"
done
