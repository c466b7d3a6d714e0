#!/usr/bin/env bash
# Takes the README's picture of the operator window: starts it on the
# simulated machine in a virtual X screen (1024 x 768), gives it the focus so
# that it centres itself as on a desktop, and captures the window alone.
#   scripts/screenshot.sh [OUT.png]     (default docs/ostrel.png)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/packages.sh"
source "$ROOT/scripts/build.sh"
source "$ROOT/scripts/xvfb.sh"

OUT=$(realpath -m "${1:-$ROOT/docs/ostrel.png}")
in_xvfb 1024x768 "$0" "$OUT"

"$ROOT/build/normal/app/ostrel/ostrel" --driver=sim --sim-view=no &
program=$!
trap 'kill $program 2>/dev/null || true' EXIT
window=$(find_window '^Ostrel  \(10\.10\.09\)$')
xdotool windowfocus --sync "$window"
sleep 1
import -window "$window" "$OUT"
echo "$OUT: $(identify -format '%w x %h' "$OUT"), window at $(xwininfo -id "$window" | awk '/Absolute upper-left [XY]/ {printf "%s ", $4}')"
