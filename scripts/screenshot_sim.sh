#!/usr/bin/env bash
# Takes the README's picture of both windows: the operator window on the
# simulated machine with the simulator view beside it, in a virtual X screen
# (1920 x 1080), after a click on "Referenzfahrt" and then on "Vektorfahrt"
# (X by 1000 with the window's defaults), so that the view shows the homed
# axes and its plot the vector move's ramp. OSTREL_SCREENSHOT_WAIT: seconds
# allowed for the reference runs (default 40).
#   scripts/screenshot_sim.sh [OUT.png]     (default docs/ostrel_sim.png)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/packages.sh"
source "$ROOT/scripts/build.sh"
source "$ROOT/scripts/xvfb.sh"

OUT=$(realpath -m "${1:-$ROOT/docs/ostrel_sim.png}")
in_xvfb 1920x1080 "$0" "$OUT"

# Clicks at x, y of the window (no window manager: its corner is its position).
click() {  # click WINDOW X Y
  local wx wy
  eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(X|Y)=')"
  wx=$X wy=$Y
  xdotool mousemove --sync $((wx + $2)) $((wy + $3)) click 1
}

"$ROOT/build/normal/app/ostrel/ostrel" --driver=sim &
program=$!
trap 'kill $program 2>/dev/null || true' EXIT
window=$(find_window '^Ostrel  \(10\.10\.09\)$')
view=$(find_window '^Ostrel – Simulierte Maschine$')
xdotool windowfocus --sync "$window"
sleep 1

# While a move runs the window does not answer. Z, X and Y home from 1000,
# 3000 and 2000 at 600 steps/s with four 500 ms pauses each: about 17 s on
# an idle computer. The vector move comes well after, so that the view's
# plot shows it alone.
click "$window" 400 238   # Referenzfahrt
sleep "${OSTREL_SCREENSHOT_WAIT:-40}"
click "$window" 396 164   # Vektorfahrt
sleep 6

# Both windows and a margin around them.
frame() {  # frame WINDOW: x y right bottom
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, x + w, y + h}'
}
read -r fx fy fr fu < <(frame "$window")
read -r ax ay ar au < <(frame "$view")
left=$(( (fx < ax ? fx : ax) - 8 )); top=$(( (fy < ay ? fy : ay) - 8 ))
right=$(( (fr > ar ? fr : ar) + 8 )); bottom=$(( (fu > au ? fu : au) + 8 ))
(( left < 0 )) && left=0
(( top < 0 )) && top=0
import -window root -crop "$((right - left))x$((bottom - top))+$left+$top" +repage "$OUT"
echo "$OUT: $(identify -format '%w x %h' "$OUT")"
