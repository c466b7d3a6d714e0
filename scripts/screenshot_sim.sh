#!/usr/bin/env bash
# Takes the README's picture of both windows: the operator window on the
# simulated machine with the simulator view beside it, in a virtual X screen
# (1920 x 1080), after a click on "Referenzfahrt" and then on "Vektorfahrt"
# (X by 1000 with the window's defaults), so that the view shows the homed
# axes and its plot the vector move's ramp. OSTREL_FOTO_WARTEN: seconds
# allowed for the reference runs (default 40).
#   scripts/bildschirmfoto_sim.sh [OUT.png]     (default docs/ostrel_sim.png)
set -euo pipefail
WURZEL=$(cd "$(dirname "$0")/.." && pwd)
source "$WURZEL/scripts/pakete.sh"
source "$WURZEL/scripts/bauen.sh"
source "$WURZEL/scripts/xvfb.sh"

ZIEL=$(realpath -m "${1:-$WURZEL/docs/ostrel_sim.png}")
im_xvfb 1920x1080 "$0" "$ZIEL"

# Clicks at x, y of the window (no window manager: its corner is its position).
klicken() {  # klicken WINDOW X Y
  local wx wy
  eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(X|Y)=')"
  wx=$X wy=$Y
  xdotool mousemove --sync $((wx + $2)) $((wy + $3)) click 1
}

"$WURZEL/build/normal/app/ostrel/ostrel" --driver=sim &
programm=$!
trap 'kill $programm 2>/dev/null || true' EXIT
fenster=$(fenster_suchen '^Ostrel  \(10\.10\.09\)$')
ansicht=$(fenster_suchen '^Ostrel – Simulierte Maschine$')
xdotool windowfocus --sync "$fenster"
sleep 1

# While a move runs the window does not answer. Z, X and Y home from 1000,
# 3000 and 2000 at 600 steps/s with four 500 ms pauses each: about 17 s on
# an idle computer. The vector move comes well after, so that the view's
# plot shows it alone.
klicken "$fenster" 400 238   # Referenzfahrt
sleep "${OSTREL_FOTO_WARTEN:-40}"
klicken "$fenster" 396 164   # Vektorfahrt
sleep 6

# Both windows and a margin around them.
rahmen() {  # rahmen WINDOW: x y right bottom
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, x + w, y + h}'
}
read -r fx fy fr fu < <(rahmen "$fenster")
read -r ax ay ar au < <(rahmen "$ansicht")
links=$(( (fx < ax ? fx : ax) - 8 )); oben=$(( (fy < ay ? fy : ay) - 8 ))
rechts=$(( (fr > ar ? fr : ar) + 8 )); unten=$(( (fu > au ? fu : au) + 8 ))
(( links < 0 )) && links=0
(( oben < 0 )) && oben=0
import -window root -crop "$((rechts - links))x$((unten - oben))+$links+$oben" +repage "$ZIEL"
echo "$ZIEL: $(identify -format '%w x %h' "$ZIEL")"
