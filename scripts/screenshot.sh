#!/usr/bin/env bash
# Takes the README's picture of the operator window: starts it on the
# simulated machine in a virtual X screen (1024 x 768), gives it the focus so
# that it centres itself as on a desktop, and captures the window alone.
#   scripts/bildschirmfoto.sh [OUT.png]     (default docs/ostrel.png)
set -euo pipefail
WURZEL=$(cd "$(dirname "$0")/.." && pwd)
source "$WURZEL/scripts/pakete.sh"
source "$WURZEL/scripts/bauen.sh"
source "$WURZEL/scripts/xvfb.sh"

ZIEL=$(realpath -m "${1:-$WURZEL/docs/ostrel.png}")
im_xvfb 1024x768 "$0" "$ZIEL"

"$WURZEL/build/normal/app/ostrel/ostrel" --driver=sim --sim-view=no &
programm=$!
trap 'kill $programm 2>/dev/null || true' EXIT
fenster=$(fenster_suchen '^Ostrel  \(10\.10\.09\)$')
xdotool windowfocus --sync "$fenster"
sleep 1
import -window "$fenster" "$ZIEL"
echo "$ZIEL: $(identify -format '%w x %h' "$ZIEL"), window at $(xwininfo -id "$fenster" | awk '/Absolute upper-left [XY]/ {printf "%s ", $4}')"
