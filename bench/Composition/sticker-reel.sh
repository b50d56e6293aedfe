#!/usr/bin/env bash
# The peak memory and time of exporting a reel of distinct 12-megapixel photos (testsrc2, 4000x3000
# JPEG), one a second, on a 4K canvas.
#
#   bench/Composition/sticker-reel.sh [build dir] [photos] [scale]   (default: ./build, 40, 1)
set -euo pipefail

build="${1:-build}"
count="${2:-40}"
scale="${3:-1}"
bench="$build/bench/bench_sticker_reel_export"
[[ -x "$bench" ]] || { echo "build bench_sticker_reel_export first ($bench)" >&2; exit 2; }
work="$(mktemp -d "${TMPDIR:-/tmp}/tamrin-sticker-reel.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

ffmpeg -v error -y -f lavfi -i "testsrc2=size=4000x3000:rate=1" -frames:v "$count" -q:v 3 "$work/IMG_%04d.JPG"
/usr/bin/time -v "$bench" "$scale" "$work/reel.mp4" "$work"/IMG_*.JPG 2> "$work/time.txt"
grep -E "Maximum resident set size|Elapsed \(wall clock\)" "$work/time.txt"
