#!/usr/bin/env bash
# The reel export benchmark: the reference job through our media layer and as the equivalent
# ffmpeg filter graph, in the same run. Prints
#   reel export: ratio R (ours S1 s, ffmpeg S2 s)
# and both peak resident sizes, then the product's own path (a project built by the composition
# builder, composed by the frame compositor, written by the asset writer) against the graph
# ending in 4:2:0, as
#   reel export (product): ratio R (ours S1 s, ffmpeg S2 s)
# then the same project exported by the editor's export controller against libx264 alone on the
# same frames and the graph encoding as that export does, as
#   reel export (controller): R1 x libx264 alone (…), R2 x ffmpeg (ours S1 s, libx264 alone S2 s, ffmpeg S3 s)
# after each run's busy cores and threads waiting for a core, per 5 s; then its read-back rate,
# its seek time against ffmpeg's accurate seek, and an HLG reel into
# HEVC Main10 against libx265; then the reel of two zone plates (4K, a phone's portrait 4K drawn at
# exactly half its size, and 1080p; rings rising to half a cycle a pixel at the corners) fitted into
# the canvas, ungraded: the product's time and peak resident size against the graph's, and the rings
# of its frames outside and inside the dissolve, in export and in the preview at a 400x711 view,
# against a Lanczos downscale, as
#   zone plate WxH (export|preview…): band B codes, inner I (Lanczos: band L, inner LI)
# (band: the deviation where the rings are finer than the output holds, flat after a filter;
# fine: the finest rings it holds; inner: where they are coarse enough to keep); then a zone plate
# fitted or filled at each scale a reel takes (2x, 3.56x and 1.78x down, 0.889x, 1.78x up, a
# canvas of odd sides, the preview's 400x711 view, and a keyed zoom from 1.5 to 0.4 of the fit at
# four of its moments) against an exact Lanczos-3 of its source
# at its exact place and at the product's (on whole pixels), beside a one-step bicubic, as
#   resampling: fitted|filled WxH into WxH …: P dB from Lanczos at its exact place, Q at the product's …
# and a test card at most of those scales and at its own size, as `resampling card: …`
# then the reel of two 1080p pictures, a zone plate and a test card, filled into the canvas
# (1.78x up), ungraded: the product's time and peak resident size against ffmpeg's graph, and how
# near each picture comes to an exact Lanczos-3 of it at the placement each side gives it, as
#   enlarged 1080p P (export|ffmpeg's bicubic|ffmpeg's lanczos): D dB from an exact Lanczos
# and the 4K reels (two 4K clips fitted with a look, fitted, filled and graded) exported by the
# product against the same job as ffmpeg's graph, best of `runs`, with their peak resident sizes:
#   4K reel <which>: ratio R (ours S1 s, ffmpeg S2 s); peak RSS ours M1 MiB, ffmpeg M2 MiB
# It leaves the outputs in the folder it names.
#
#   bench/Media/reel-export.sh [build dir] [line] [runs]
#   (default: ./build, every line; needs bench_reel_export and bench_reel_export_product built)
#   line, to run one part only: media, product, controller, read, seek, hlg, zoneplate, enlarged,
#   resampling or 4k
#   runs: how often the controller and HLG lines alternate ours and ffmpeg (default 1; the
#   controller line keeps the best of each side and its peak resident size)
set -euo pipefail

build="${1:-build}"
only="${2:-all}"
runs="${3:-1}"
exporter="$build/bench/bench_reel_export"
product="$build/bench/bench_reel_export_product"
case "$only" in all|media|product|controller|read|seek|hlg|zoneplate|enlarged|resampling|4k) ;; *) echo "unknown line: $only" >&2; exit 2 ;; esac
wants() { [[ "$only" == all || "$only" == "$1" ]]; }
if wants product || wants read || wants seek || wants hlg || wants zoneplate || wants enlarged || wants resampling || wants 4k; then
  [[ -x "$product" ]] || { echo "build bench_reel_export_product first ($product)" >&2; exit 2; }
fi
if wants media; then [[ -x "$exporter" ]] || { echo "build bench_reel_export first ($exporter)" >&2; exit 2; }; fi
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

# The frame of a movie at a time (after a filter, if one is given) as 8-bit 4:2:0, whose luma plane
# comes first: the rings and decibels are measured in its codes.
luma_at() {
  ffmpeg -v error -y -ss "$2" -i "$1" -frames:v 1 ${4:+-vf "$4"} -f rawvideo -pix_fmt yuv420p "$3"
}

# Runs a command like `measure`, and samples it once a second: the cores its threads kept busy,
# and how many of them stood runnable waiting for a core (a loaded machine, not our pipeline).
# Prints both as means per 5 s on the two lines after the seconds, into the file named first.
measure_profiled() {
  local profile="$1" log="$2"; shift 2
  local start end timer pid ticks=0 wait=0 t w n=0 busy_sum=0 wait_sum=0 hz
  hz=$(getconf CLK_TCK)
  : >"$profile.raw"
  start=$(date +%s.%N)
  /usr/bin/time -f "%M" -o "$log" "$@" &
  timer=$!
  while kill -0 "$timer" 2>/dev/null; do
    sleep 1
    pid=$(cat "/proc/$timer/task/$timer/children" 2>/dev/null | awk '{print $1}')
    [[ -n "$pid" && -r "/proc/$pid/stat" ]] || continue
    t=$(awk '{sub(/.*\) /, ""); print $12 + $13}' "/proc/$pid/stat" 2>/dev/null) || continue
    w=$(cat /proc/"$pid"/task/*/schedstat 2>/dev/null | awk '{s += $2} END {printf "%d", s / 1e6}')
    [[ -n "$t" && -n "$w" ]] || continue
    # Threads that ended take their waits out of the sum: count such a second as no waiting.
    echo "$(( t - ticks )) $(( w > wait ? w - wait : 0 ))" >>"$profile.raw"
    ticks=$t wait=$w
  done
  wait "$timer"
  end=$(date +%s.%N)
  # The first sample holds everything before it; the per-5 s means start with the second.
  awk -v hz="$hz" 'NR > 1 { b += $1 / hz; q += $2 / 1000; if (++n == 5) { busy = busy sprintf(" %.1f", b / 5); waits = waits sprintf(" %.1f", q / 5); b = q = n = 0 } }
    END { if (n) { busy = busy sprintf(" %.1f", b / n); waits = waits sprintf(" %.1f", q / n) } print "busy cores per 5 s:" busy; print "runnable, waiting per 5 s:" waits }' \
    "$profile.raw" >"$profile"
  rm -f "$profile.raw"
  echo "$(echo "$end - $start" | bc -l)"
}

fill="scale=1080:1920:force_original_aspect_ratio=increase,crop=1080:1920,setsar=1,format=yuv420p"
graph="[0:v]$fill[va];[1:v]$fill[vb];[va][vb]xfade=transition=fade:duration=1:offset=29,eq=brightness=0.05:saturation=1.2,format=yuv420p[v];[0:a][1:a]acrossfade=d=1[a]"
if wants media; then
ours_s=$(measure "$work/ours.rss" "$exporter" "$work/a.mp4" "$work/b.mp4" "$work/ours.mp4")
ffmpeg_s=$(measure "$work/ffmpeg.rss" ffmpeg -v error -y -i "$work/a.mp4" -i "$work/b.mp4" -filter_complex \
  "[0:v]$fill[va];[1:v]$fill[vb];[va][vb]xfade=transition=fade:duration=1:offset=29,eq=brightness=0.05:saturation=1.2[v];[0:a][1:a]acrossfade=d=1[a]" \
  -map "[v]" -map "[a]" -c:v libx264 -preset ultrafast -crf 20 -c:a aac -b:a 192k -ar 48000 -ac 2 "$work/ffmpeg.mp4")

ratio=$(echo "$ours_s / $ffmpeg_s" | bc -l)
printf 'reel export: ratio %.2f (ours %.2f s, ffmpeg %.2f s)\n' "$ratio" "$ours_s" "$ffmpeg_s"
printf 'peak RSS: ours %d MiB, ffmpeg %d MiB\n' $(( $(tail -1 "$work/ours.rss") / 1024 )) $(( $(tail -1 "$work/ffmpeg.rss") / 1024 ))
fi

if wants product; then
# The product's path, against the graph writing 4:2:0 after the grade.
echo "load: $(uptime)"
product_s=$(measure "$work/product.rss" "$product" export "$work/a.mp4" "$work/b.mp4" "$work/product.mp4")
ffmpeg420_s=$(measure "$work/ffmpeg420.rss" ffmpeg -v error -y -i "$work/a.mp4" -i "$work/b.mp4" -filter_complex "$graph" \
  -map "[v]" -map "[a]" -c:v libx264 -preset ultrafast -crf 20 -c:a aac -b:a 192k -ar 48000 -ac 2 "$work/ffmpeg420.mp4")
ratio=$(echo "$product_s / $ffmpeg420_s" | bc -l)
printf 'reel export (product): ratio %.2f (ours %.2f s, ffmpeg %.2f s)\n' "$ratio" "$product_s" "$ffmpeg420_s"
printf 'peak RSS (product): ours %d MiB, ffmpeg (4:2:0 graph) %d MiB\n' $(( $(tail -1 "$work/product.rss") / 1024 )) \
  $(( $(tail -1 "$work/ffmpeg420.rss") / 1024 ))
fi

# The job as a person starts it: the reel project exported by the editor's ExportController (share
# target standard: H.264 High at 20 Mbit/s, x264 `faster`, through the builder, the export service
# and the pipeline) against the encoder's own floor: libx264 alone (bench_x264_alone) encoding the
# reference graph's 4:2:0 frames, rendered beforehand into a raw file, with the x264 settings our
# export wrote into its stream; and against the ffmpeg CLI running the graph with the same x264
# settings. Runs `rounds` rounds taking the three in turn and keeps the fastest of each and its peak
# resident size. Targets: ours at most 1.1 x libx264 alone, its peak resident size at most ffmpeg's.
# Each side's x264 settings as its stream states them (x264's own SEI), for the reader to compare.
x264_options() { strings -n 40 "$1" | grep -m1 -o 'options: .*' | sed 's/^options: //'; }
# The settings that the preset, profile and rate do not already fix, as -x264-params.
x264_params_of() {
  x264_options "$1" | tr ' ' '\n' | awk -F= '
    $1 == "threads" || $1 == "lookahead_threads" || $1 == "bframes" || $1 == "keyint" || $1 == "vbv_maxrate" ||
    $1 == "vbv_bufsize" || $1 == "rc_lookahead" || $1 == "ref" || $1 == "sliced_threads" {
      k = $1; gsub(/_/, "-", k); out = out (out ? ":" : "") k "=" $2 }
    $1 == "keyint_min" { out = out (out ? ":" : "") "min-keyint=" $2 }
    END { print out }'
}
controller_line() {
  local rounds="$1" best_ours="" best_alone="" best_ffmpeg="" rss_ours="" rss_alone="" rss_ffmpeg="" s params=""
  # 1,770 frames of 1080 x 1920 4:2:0: some 5.5 GB, where TAMRIN_BENCH_RAW_DIR says (else the work folder).
  local raw="${TAMRIN_BENCH_RAW_DIR:-$work}/reel-frames.yuv"
  echo "rendering the reference graph's frames into $raw"
  ffmpeg -v error -y -i "$work/a.mp4" -i "$work/b.mp4" -filter_complex "$graph" -map "[v]" -f rawvideo -pix_fmt yuv420p "$raw" \
    -map "[a]" -f null -  # every output of the graph goes somewhere; the sound is not needed here
  for ((round = 1; round <= rounds; ++round)); do
    echo "load: $(cat /proc/loadavg); $(nproc) cores"
    rm -f "$work/controller.mp4" "$work/ffmpeg20.mp4" "$work/alone.h264"
    s=$(measure_profiled "$work/controller.cpu" "$work/controller.rss" "$controller" "$work/a.mp4" "$work/b.mp4" \
      "$work/controller.mp4")
    sed "s/^/cpu (controller, ours, $s s): /" "$work/controller.cpu"
    if [[ -z "$best_ours" ]] || (( $(echo "$s < $best_ours" | bc -l) )); then best_ours=$s; rss_ours=$(tail -1 "$work/controller.rss"); fi
    [[ -n "$params" ]] || params=$(x264_params_of "$work/controller.mp4")
    s=$(measure_profiled "$work/alone.cpu" "$work/alone.rss" "$alone" "$raw" 1080 1920 30 20000000 faster high \
      "${params:--}" "$work/alone.h264")
    sed "s/^/cpu (controller, libx264 alone, $s s): /" "$work/alone.cpu"
    if [[ -z "$best_alone" ]] || (( $(echo "$s < $best_alone" | bc -l) )); then best_alone=$s; rss_alone=$(tail -1 "$work/alone.rss"); fi
    s=$(measure_profiled "$work/ffmpeg20.cpu" "$work/ffmpeg20.rss" ffmpeg -v error -y -i "$work/a.mp4" -i "$work/b.mp4" -filter_complex "$graph" \
      -map "[v]" -map "[a]" -c:v libx264 -preset faster -profile:v high -b:v 20M ${params:+-x264-params "$params"} \
      -c:a aac -b:a 192k -ar 48000 -ac 2 "$work/ffmpeg20.mp4")
    sed "s/^/cpu (controller, ffmpeg, $s s): /" "$work/ffmpeg20.cpu"
    if [[ -z "$best_ffmpeg" ]] || (( $(echo "$s < $best_ffmpeg" | bc -l) )); then best_ffmpeg=$s; rss_ffmpeg=$(tail -1 "$work/ffmpeg20.rss"); fi
  done
  echo "x264 settings (ours):           $(x264_options "$work/controller.mp4")"
  echo "x264 settings (libx264 alone):  $(x264_options "$work/alone.h264")"
  echo "x264 settings (ffmpeg):         $(x264_options "$work/ffmpeg20.mp4")"
  rm -f "$raw"
  printf 'reel export (controller): %.2f x libx264 alone (target at most 1.1), %.2f x ffmpeg (ours %.2f s, libx264 alone %.2f s, ffmpeg %.2f s)\n' \
    "$(echo "$best_ours / $best_alone" | bc -l)" "$(echo "$best_ours / $best_ffmpeg" | bc -l)" "$best_ours" "$best_alone" "$best_ffmpeg"
  printf 'peak RSS (controller): ours %d MiB, libx264 alone %d MiB, ffmpeg %d MiB (target: ours at most ffmpeg)\n' \
    $(( rss_ours / 1024 )) $(( rss_alone / 1024 )) $(( rss_ffmpeg / 1024 ))
}
if wants controller; then
controller="$build/bench/bench_reel_export_controller"
alone="$build/bench/bench_x264_alone"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"  # the editor state needs a GUI application, not a display
if [[ -x "$controller" && -x "$alone" ]]; then
  controller_line "$runs"
else
  echo "build bench_reel_export_controller and bench_x264_alone for the controller line" >&2
fi
fi

# Reading the composition back as BGRA with no encode.
if wants read; then
"$product" read "$work/a.mp4" "$work/b.mp4" | sed 's/^/read-back (product): /'
"$product" read-bgra-sources "$work/a.mp4" "$work/b.mp4" | sed 's/^/read-back (product, sources converted whole to BGRA): /'
fi

# Seek plus one composed frame at random times, against ffmpeg decoding to the same frame of the
# clip shown there (-ss after -i: accurate, from the start).
if wants seek; then
times=$(awk 'BEGIN { srand(34); for (i = 0; i < 9; ++i) printf "%.3f ", rand() * 58 }')
"$product" seek "$work/a.mp4" "$work/b.mp4" $times | sed 's/^/seek (product): /'
ffmpeg_ms=()
for t in $times; do
  if (( $(echo "$t < 29.5" | bc -l) )); then clip="$work/a.mp4"; at=$t; else clip="$work/b.mp4"; at=$(echo "$t - 29" | bc -l); fi
  start=$(date +%s.%N)
  ffmpeg -v error -y -i "$clip" -ss "$at" -frames:v 1 -vf "$fill" -f rawvideo -pix_fmt bgra /dev/null
  end=$(date +%s.%N)
  ffmpeg_ms+=("$(echo "($end - $start) * 1000" | bc -l)")
done
printf 'seek (ffmpeg, accurate): median %.1f ms\n' "$(printf '%s\n' "${ffmpeg_ms[@]}" | sort -g | sed -n 5p)"
fi

# An HLG reel into HEVC Main10: 10-bit HLG HEVC sources, the HDR compositor, libx265 ultrafast at
# constant quality 20 on both sides.
if wants hlg; then
for clip in a b; do
  ffmpeg -v error -y -i "$work/$clip.mp4" -t 4 -c:v libx265 -preset ultrafast -x265-params log-level=error \
    -pix_fmt yuv420p10le -color_primaries bt2020 -color_trc arib-std-b67 -colorspace bt2020nc -tag:v hvc1 \
    -c:a copy "$work/$clip-hlg.mov"
done
for run in $(seq "$runs"); do
rm -f "$work/product-hlg.mov" "$work/ffmpeg-hlg.mov"
echo "load: $(uptime)"
hlg_s=$(measure "$work/hlg.rss" "$product" export-hlg "$work/a-hlg.mov" "$work/b-hlg.mov" "$work/product-hlg.mov")
hlgfill="scale=1080:1920:force_original_aspect_ratio=increase,crop=1080:1920,setsar=1,format=yuv420p10le"
ffmpeghlg_s=$(measure "$work/ffmpeghlg.rss" ffmpeg -v error -y -i "$work/a-hlg.mov" -i "$work/b-hlg.mov" -filter_complex \
  "[0:v]$hlgfill[va];[1:v]$hlgfill[vb];[va][vb]xfade=transition=fade:duration=1:offset=3,eq=brightness=0.05:saturation=1.2,format=yuv420p10le[v];[0:a][1:a]acrossfade=d=1[a]" \
  -map "[v]" -map "[a]" -c:v libx265 -preset ultrafast -crf 20 -x265-params log-level=error -color_primaries bt2020 \
  -color_trc arib-std-b67 -colorspace bt2020nc -tag:v hvc1 -c:a aac -b:a 192k -ar 48000 -ac 2 "$work/ffmpeg-hlg.mov")
ratio=$(echo "$hlg_s / $ffmpeghlg_s" | bc -l)
printf 'reel export (product, HLG into HEVC Main10): ratio %.2f (ours %.2f s, ffmpeg %.2f s)\n' "$ratio" "$hlg_s" "$ffmpeghlg_s"
done
fi
if wants zoneplate; then
fit="scale=1080:1920:force_original_aspect_ratio=decrease,pad=1080:1920:-1:-1,setsar=1,format=yuv420p"
fitted_graph="[0:v]$fit[va];[1:v]$fit[vb];[va][vb]xfade=transition=fade:duration=1:offset=9,format=yuv420p[v];[0:a][1:a]acrossfade=d=1[a]"
for size in 3840x2160 2160x3840 1920x1080; do
  w=${size%x*} h=${size#*x}
  plate="$work/plate-$size.mp4"
  corner=$(echo "sqrt(($w / 2)^2 + ($h / 2)^2)" | bc -l)
  ffmpeg -v error -y -f lavfi -i "nullsrc=size=$size:rate=1,format=gray,geq=lum='128+100*cos(PI*((X+0.5-W/2)*(X+0.5-W/2)+(Y+0.5-H/2)*(Y+0.5-H/2))/(2*$corner))'" \
    -frames:v 1 "$work/plate-$size.png"
  ffmpeg -v error -y -loop 1 -framerate 30 -i "$work/plate-$size.png" -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 10 \
    -c:v libx264 -preset veryfast -crf 10 -pix_fmt yuv420p -c:a aac -b:a 192k "$plate"
  echo "load: $(uptime)"
  ours_s=$(measure "$work/plate-ours.rss" "$product" export-fitted "$plate" "$plate" "$work/plate-ours-$size.mp4")
  ffmpeg_s=$(measure "$work/plate-ffmpeg.rss" ffmpeg -v error -y -i "$plate" -i "$plate" -filter_complex "$fitted_graph" \
    -map "[v]" -map "[a]" -c:v libx264 -preset ultrafast -crf 20 -c:a aac -b:a 192k -ar 48000 -ac 2 "$work/plate-ffmpeg-$size.mp4")
  printf 'zone plate %s fitted (export): ratio %.2f (ours %.2f s, ffmpeg %.2f s); peak RSS ours %d MiB, ffmpeg %d MiB\n' "$size" \
    "$(echo "$ours_s / $ffmpeg_s" | bc -l)" "$ours_s" "$ffmpeg_s" \
    $(( $(tail -1 "$work/plate-ours.rss") / 1024 )) $(( $(tail -1 "$work/plate-ffmpeg.rss") / 1024 ))
  scale=$(echo "1080 / $w" | bc -l)
  luma_at "$plate" 5 "$work/lanczos.yuv" "scale=1080:-2:flags=lanczos,pad=1080:1920:-1:-1"
  lanczos=$("$product" rings "$work/lanczos.yuv" 1080 1920 "$w" "$h" "$scale")
  for at in 5 9.5; do
    luma_at "$work/plate-ours-$size.mp4" "$at" "$work/ours.yuv"
    echo "zone plate $size (export, at $at s): $("$product" rings "$work/ours.yuv" 1080 1920 "$w" "$h" "$scale") (Lanczos: $lanczos)"
    luma_at "$work/plate-ffmpeg-$size.mp4" "$at" "$work/ffmpeg.yuv"
    echo "zone plate $size (ffmpeg's graph, at $at s): $("$product" rings "$work/ffmpeg.yuv" 1080 1920 "$w" "$h" "$scale")"
  done
  "$product" preview-rings "$plate" "$plate" 400 711 5 9.5 | sed "s/^/zone plate $size (preview): /"
done
fi

if wants enlarged; then
# Each picture a 10 s clip; the reel shows the plate at 5 s and the card at 15 s. Each side is
# measured at its own placement: ours scales by 1920/1080 about the middle, ffmpeg's to 3414 wide
# and crops from column 1166 (4:2:0 crops at even columns).
corner=$(echo "sqrt(960^2 + 540^2)" | bc -l)
ffmpeg -v error -y -f lavfi -i "nullsrc=size=1920x1080:rate=1,format=gray,geq=lum='128+100*cos(PI*((X+0.5-W/2)*(X+0.5-W/2)+(Y+0.5-H/2)*(Y+0.5-H/2))/(2*$corner))'" \
  -frames:v 1 "$work/enlarged-plate.png"
ffmpeg -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=1" -frames:v 1 "$work/enlarged-card.png"
for picture in plate card; do
  ffmpeg -v error -y -loop 1 -framerate 30 -i "$work/enlarged-$picture.png" -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 10 \
    -c:v libx264 -preset veryfast -crf 10 -pix_fmt yuv420p -c:a aac -b:a 192k "$work/enlarged-$picture.mp4"
  ffmpeg -v error -y -ss 5 -i "$work/enlarged-$picture.mp4" -frames:v 1 -f rawvideo -pix_fmt yuv420p "$work/enlarged-$picture.yuv"
done
enlarged_graph() {
  local up="scale=-2:1920:flags=$1,crop=1080:1920,setsar=1,format=yuv420p"
  echo "[0:v]$up[va];[1:v]$up[vb];[va][vb]xfade=transition=fade:duration=1:offset=9,format=yuv420p[v];[0:a][1:a]acrossfade=d=1[a]"
}
echo "load: $(uptime)"
ours_s=$(measure "$work/enlarged-ours.rss" "$product" export-filled "$work/enlarged-plate.mp4" "$work/enlarged-card.mp4" \
  "$work/enlarged-ours.mp4")
for flags in bicubic lanczos; do
  s=$(measure "$work/enlarged-$flags.rss" ffmpeg -v error -y -i "$work/enlarged-plate.mp4" -i "$work/enlarged-card.mp4" \
    -filter_complex "$(enlarged_graph $flags)" -map "[v]" -map "[a]" -c:v libx264 -preset ultrafast -crf 20 -c:a aac -b:a 192k \
    -ar 48000 -ac 2 "$work/enlarged-ffmpeg-$flags.mp4")
  [[ "$flags" == bicubic ]] && ffmpeg_s=$s
done
printf 'enlarged 1080p filled (export): ratio %.2f (ours %.2f s, ffmpeg bicubic %.2f s); peak RSS ours %d MiB, ffmpeg %d MiB\n' \
  "$(echo "$ours_s / $ffmpeg_s" | bc -l)" "$ours_s" "$ffmpeg_s" \
  $(( $(tail -1 "$work/enlarged-ours.rss") / 1024 )) $(( $(tail -1 "$work/enlarged-bicubic.rss") / 1024 ))
for picture in plate card; do
  at=5; [[ "$picture" == card ]] && at=15
  for side in ours ffmpeg-bicubic ffmpeg-lanczos; do
    luma_at "$work/enlarged-$side.mp4" "$at" "$work/enlarged-frame.yuv"
    if [[ "$side" == ours ]]; then placement="1.7777777777777777 1.7777777777777777 -1166.6666666666667 0"; name=export
    else placement="1.778125 1.7777777777777777 -1166 0"; name="ffmpeg's ${side#ffmpeg-}"; fi
    echo "enlarged 1080p $picture ($name): $("$product" decibels "$work/enlarged-frame.yuv" 1080 1920 "$work/enlarged-$picture.yuv" \
      1920 1080 $placement) from an exact Lanczos"
  done
done
fi

# A zone plate of `size`, `seconds` long at 30 fps, coded nearly losslessly.
zone_plate() {
  local size="$1" seconds="$2" out="$3" w h corner
  w=${size%x*} h=${size#*x}
  corner=$(echo "sqrt(($w / 2)^2 + ($h / 2)^2)" | bc -l)
  ffmpeg -v error -y -f lavfi -i "nullsrc=size=$size:rate=1,format=gray,geq=lum='128+100*cos(PI*((X+0.5-W/2)*(X+0.5-W/2)+(Y+0.5-H/2)*(Y+0.5-H/2))/(2*$corner))'" \
    -frames:v 1 "$out.png"
  ffmpeg -v error -y -loop 1 -framerate 30 -i "$out.png" -t "$seconds" -c:v libx264 -preset veryfast -crf 10 -pix_fmt yuv420p "$out"
}
if wants resampling; then
for size in 3840x2160 2160x3840 1920x1080; do zone_plate "$size" 2 "$work/resample-$size.mp4"; done
# plate, fit, canvas, and a preview's view where it is one
while read -r size mode canvas view; do
  "$product" resampling "$work/resample-$size.mp4" "$mode" ${canvas/x/ } 1 ${view:+${view/x/ }} </dev/null | sed 's/^/resampling: /'
done <<'ROWS'
2160x3840 fit 1080x1920
3840x2160 fit 1080x1920
1920x1080 fit 1080x1920
3840x2160 fill 1080x1920
1920x1080 fill 1080x1920
3840x2160 fit 1081x1921
3840x2160 fit 1080x1920 400x711
ROWS
# The test card (testsrc2, whose saturated colours under 4:2:0 chroma reach past R'G'B') at the
# same scales and at its own size, as `resampling card:`.
for size in 3840x2160 2160x3840 1920x1080; do
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=$size:rate=30" -t 2 -c:v libx264 -preset veryfast -crf 12 \
    -pix_fmt yuv420p "$work/card-$size.mp4"
done
while read -r size mode canvas; do
  "$product" resampling "$work/card-$size.mp4" "$mode" ${canvas/x/ } 1 </dev/null | sed 's/^/resampling card: /'
done <<'ROWS'
2160x3840 fit 1080x1920
3840x2160 fit 1080x1920
3840x2160 fit 1920x1080
1920x1080 fit 1080x1920
1920x1080 fit 1920x1080
3840x2160 fill 1080x1920
3840x2160 fit 1081x1921
ROWS
# The 4K plate fitted and zooming from 1.5 to 0.4 of that over its two seconds, at four times, in
# export and in the preview's 400x711 view.
for t in 0.5 1.0 1.6 1.9; do
  "$product" resampling "$work/resample-3840x2160.mp4" zoom 1080 1920 "$t" </dev/null | sed 's/^/resampling: /'
  "$product" resampling "$work/resample-3840x2160.mp4" zoom 1080 1920 "$t" 400 711 </dev/null | sed 's/^/resampling: /'
done
fi

# Two 4K clips: fitted with a look (the built-in Warm Film, ffmpeg's lut3d of the same file),
# fitted as they are, and filled with the reel's grade, as the product exports them and as
# ffmpeg's graph does.
if wants 4k; then
ffmpeg -v error -y -f lavfi -i "testsrc2=size=3840x2160:rate=30" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
  -t 6 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 192k "$work/a4k.mp4"
ffmpeg -v error -y -f lavfi -i "mandelbrot=size=1920x1080:rate=30,scale=3840:2160" -f lavfi -i "sine=frequency=660:sample_rate=48000" \
  -t 6 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 192k "$work/b4k.mp4"
look="$(dirname "$0")/../../resources/Tamrin_Tamrin.bundle/03-WarmFilm.cube"
fit4k="scale=1080:1920:force_original_aspect_ratio=decrease,pad=1080:1920:-1:-1,setsar=1"
for which in "fitted with a look" "fitted" "filled"; do
  case "$which" in
    "fitted with a look") mode=export-fitted; bench_look=03-WarmFilm.cube; each="$fit4k,lut3d=file='$look'"; after="" ;;
    fitted) mode=export-fitted; bench_look=""; each="$fit4k"; after="" ;;
    filled) mode=export; bench_look=""; each="$fill"; after="eq=brightness=0.05:saturation=1.2," ;;
  esac
  graph4k="[0:v]$each[va];[1:v]$each[vb];[va][vb]xfade=transition=fade:duration=1:offset=5,${after}format=yuv420p[v];[0:a][1:a]acrossfade=d=1[a]"
  best_ours="" best_ffmpeg="" rss_ours="" rss_ffmpeg=""
  for run in $(seq "$runs"); do
    rm -f "$work/4k-ours.mp4" "$work/4k-ffmpeg.mp4"
    s=$(TAMRIN_BENCH_LOOK="$bench_look" measure "$work/4k-ours.rss" "$product" "$mode" "$work/a4k.mp4" "$work/b4k.mp4" "$work/4k-ours.mp4")
    if [[ -z "$best_ours" ]] || (( $(echo "$s < $best_ours" | bc -l) )); then best_ours=$s; rss_ours=$(tail -1 "$work/4k-ours.rss"); fi
    s=$(measure "$work/4k-ffmpeg.rss" ffmpeg -v error -y -i "$work/a4k.mp4" -i "$work/b4k.mp4" -filter_complex "$graph4k" \
      -map "[v]" -map "[a]" -c:v libx264 -preset ultrafast -crf 20 -c:a aac -b:a 192k -ar 48000 -ac 2 "$work/4k-ffmpeg.mp4")
    if [[ -z "$best_ffmpeg" ]] || (( $(echo "$s < $best_ffmpeg" | bc -l) )); then best_ffmpeg=$s; rss_ffmpeg=$(tail -1 "$work/4k-ffmpeg.rss"); fi
  done
  printf '4K reel %s: ratio %.2f (ours %.2f s, ffmpeg %.2f s); peak RSS ours %d MiB, ffmpeg %d MiB\n' "$which" \
    "$(echo "$best_ours / $best_ffmpeg" | bc -l)" "$best_ours" "$best_ffmpeg" $(( rss_ours / 1024 )) $(( rss_ffmpeg / 1024 ))
done
fi

echo "outputs: $work/ours.mp4 $work/ffmpeg.mp4 $work/product.mp4 $work/ffmpeg420.mp4 $work/product-hlg.mov"
