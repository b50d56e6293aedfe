#!/usr/bin/env bash
# The export services' own cost against the work they wrap, in the same run:
#   movie: VideoExportService.exportUsingWriter of the reel project against building the same
#          composition and running the writer pipeline to a plain file (checks, staging,
#          adoption, flush and commit are the difference);
#   frame: the reel's mid-dissolve frame exported to PNG against ffmpeg producing that frame from
#          the same filter graph (accurate seek, one frame, PNG).
# Each side runs `rounds` times, alternating; the best of each counts. Prints the ratios and `uptime`.
#
#   bench/Export/export-services.sh [build dir] [seconds of reel clips] [rounds]   (default: ./build, 10, 2)
set -euo pipefail

build="${1:-build}"
clip_seconds="${2:-10}"
rounds="${3:-2}"
bench="$build/bench/bench_export_services"
[[ -x "$bench" ]] || { echo "build bench_export_services first ($bench)" >&2; exit 2; }
work="$(mktemp -d "${TMPDIR:-/tmp}/tamrin-export-services.XXXXXX")"
export QT_QPA_PLATFORM=offscreen

ffmpeg -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
  -t "$clip_seconds" -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 192k "$work/a.mp4"
ffmpeg -v error -y -f lavfi -i "mandelbrot=size=1920x1080:rate=30" -f lavfi -i "sine=frequency=660:sample_rate=48000" \
  -t "$clip_seconds" -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 192k "$work/b.mp4"

seconds_of() {
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
best() { printf '%s\n' "$@" | sort -g | head -1; }

# The dissolve runs over the last second of clip A; its middle is half a second before A ends.
dissolve_start=$(echo "$clip_seconds - 1" | bc -l)
mid=$(echo "$clip_seconds - 0.5" | bc -l)
fill="scale=1080:1920:force_original_aspect_ratio=increase,crop=1080:1920,setsar=1"
graph="[0:v]$fill[va];[1:v]$fill[vb];[va][vb]xfade=transition=fade:duration=1:offset=0,eq=brightness=0.05:saturation=1.2[v]"

service=(); plain=(); ours_frame=(); ffmpeg_frame=()
echo "load: $(uptime)"
for _ in $(seq "$rounds"); do
  # The writer refuses an existing file; the service replaces it through its staging.
  rm -f "$work/plain.mp4"
  service+=("$(seconds_of "$bench" service "$work/a.mp4" "$work/b.mp4" "$work/service.mp4")")
  plain+=("$(seconds_of "$bench" plain "$work/a.mp4" "$work/b.mp4" "$work/plain.mp4")")
  ours_frame+=("$(seconds_of "$bench" frame "$work/a.mp4" "$work/b.mp4" "$work/ours.png" "$mid")")
  ffmpeg_frame+=("$(seconds_of ffmpeg -v error -y -ss "$dissolve_start" -i "$work/a.mp4" -i "$work/b.mp4" \
    -filter_complex "$graph" -map "[v]" -ss 0.5 -frames:v 1 "$work/ffmpeg.png")")
done
echo "load: $(uptime)"

s=$(best "${service[@]}"); p=$(best "${plain[@]}")
printf 'exportUsingWriter (reel): ratio %.3f (service %.2f s, plain pipeline %.2f s)\n' "$(echo "$s / $p" | bc -l)" "$s" "$p"
o=$(best "${ours_frame[@]}"); f=$(best "${ffmpeg_frame[@]}")
printf 'frame export (mid-dissolve PNG): ratio %.2f (ours %.2f s, ffmpeg %.2f s)\n' "$(echo "$o / $f" | bc -l)" "$o" "$f"
echo "outputs: $work"
