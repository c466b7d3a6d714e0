#!/usr/bin/env bash
# Takes the README's picture of the operator window: starts it on the
# simulated machine in a virtual X screen (1024 x 768), gives it the focus so
# that it centres itself as on a desktop, and captures the window alone.
#   scripts/bildschirmfoto.sh [OUT.png]     (default docs/ostrel.png)
set -euo pipefail
WURZEL=$(cd "$(dirname "$0")/.." && pwd)
source "$WURZEL/scripts/pakete.sh"
source "$WURZEL/scripts/bauen.sh"

ZIEL=$(realpath -m "${1:-$WURZEL/docs/ostrel.png}")
if [ -z "${OSTREL_IM_XVFB:-}" ]; then
  pakete_installieren "${PAKETE_BAU[@]}" "${PAKETE_LAUF[@]}" xvfb xauth imagemagick x11-utils xdotool
  bauen "$WURZEL/build/normal"
  OSTREL_IM_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$ZIEL"
fi

"$WURZEL/build/normal/app/ostrel/ostrel" --driver=sim --sim-view=no &
programm=$!
trap 'kill $programm 2>/dev/null || true' EXIT
fenster=""
for _ in $(seq 1 100); do
  fenster=$(xdotool search --name '^Ostrel  \(10\.10\.09\)$' 2>/dev/null | head -1 || true)
  [ -n "$fenster" ] && break
  sleep 0.1
done
[ -n "$fenster" ] || { echo "bildschirmfoto.sh: the window did not appear" >&2; exit 1; }
xdotool windowfocus --sync "$fenster"
sleep 1
import -window "$fenster" "$ZIEL"
echo "$ZIEL: $(identify -format '%w x %h' "$ZIEL"), window at $(xwininfo -id "$fenster" | awk '/Absolute upper-left [XY]/ {printf "%s ", $4}')"
