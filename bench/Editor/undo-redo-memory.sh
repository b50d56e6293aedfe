#!/usr/bin/env bash
# The editor's resident size over a long edit session, taken from the running editor as a person
# drives it: four 1080 x 1920 clips handed over at launch, the reel saved through the save panel,
# then 80 splits (Ctrl+B), 80 undos and 80 redos, each given the moment a person would leave the
# preview to catch up. Prints the resident size after the first edit and after the sequence and
# their ratio (the target is at most 1.25 x), and the clip count of the saved reel after the
# splits, the undos and the redos (84, 4, 84: every step still there).
#
#   bench/Editor/undo-redo-memory.sh [build dir] [pause between steps in s, default 0.5]
# Needs Xvfb, xdotool and ffmpeg (scripts/setup-deps).
set -euo pipefail

build="${1:-build}"
pause="${2:-0.5}"
editor="$(realpath "$build/tamrin")"
work="$(mktemp -d "${TMPDIR:-/tmp}/tamrin-undo-memory.XXXXXX")"
xvfb=""
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
  [[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

clips=()
for i in 1 2 3 4; do
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=duration=6:size=1080x1920:rate=30" \
    -f lavfi -i "sine=frequency=$((220 * i)):duration=6" -c:v libx264 -preset veryfast -pix_fmt yuv420p \
    -c:a aac -shortest "$work/clip$i.mp4"
  clips+=("$work/clip$i.mp4")
done

# A display of our own: Xvfb picks a free number and writes it to the pipe.
exec 3< <(Xvfb -displayfd 1 -screen 0 1600x1000x24 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r _ xvfb <&3
read -r number <&3
export DISPLAY=":$number" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
mkdir -p "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

"$editor" "${clips[@]}" >"$work/editor.log" 2>&1 &
pid=$!
window=$(xdotool search --sync --onlyvisible --name '^Velka Video$' | head -1)
sleep 3  # the imported clips' first frames and thumbnails
keys() { xdotool windowfocus --sync "$window" key --delay 40 "$@"; }
resident() { awk '/^VmRSS/ { printf "%d", $2 / 1024 }' "/proc/$pid/status"; }
reel="$work/reel.tamrin"
clipsInReel() {
  keys ctrl+s
  sleep 1
  python3 -c 'import json, sys; print(sum(len(t["clips"]) for t in json.load(open(sys.argv[1]))["tracks"]))' "$reel"
}
# A cut every seven frames (never on a cut between the clips): Right steps the playhead one frame.
split() { keys Right Right Right Right Right Right Right ctrl+b; sleep "$pause"; }

keys Home ctrl+s
sleep 1
xdotool type --delay 20 "$reel"
xdotool key Return
sleep 2
[[ -f "$reel" ]] || { echo "the save panel did not save $reel" >&2; exit 1; }
split
sleep 3
first=$(resident)
for _ in $(seq 79); do split; done
afterSplits=$(clipsInReel)
for _ in $(seq 80); do keys ctrl+z; sleep "$pause"; done
afterUndos=$(clipsInReel)
for _ in $(seq 80); do keys ctrl+shift+z; sleep "$pause"; done
afterRedos=$(clipsInReel)
sleep 3
last=$(resident)

echo "load: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"
echo "clips in the saved reel: $afterSplits after 80 splits, $afterUndos after 80 undos, $afterRedos after 80 redos"
ratio=$(echo "$last / $first" | bc -l)
printf 'resident: %d MiB after the first edit, %d MiB after 80 splits, undos and redos: ratio %.2f (target 1.25)\n' \
  "$first" "$last" "$ratio"
