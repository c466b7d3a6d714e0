#!/usr/bin/env bash
# Takes the picture of the machine view: ostrelsim --profile during a G-code
# job on the simulated machine, with a profile whose wiring is not the usual
# one (X and Y on each other's data pins, the spindle on pin 17, flood on
# pin 1, an E-stop on pin 15), in a virtual X screen (1920 x 1080). The job
# runs in a state, runtime and config folder of its own, so the user's
# machine and its store are left alone. OSTREL_SCREENSHOT_WAIT: seconds into
# the job (default 8).
#   scripts/screenshot_maschine.sh [OUT.png]     (default docs/ostrel_maschine.png)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/packages.sh"
source "$ROOT/scripts/build.sh"
source "$ROOT/scripts/xvfb.sh"

OUT=$(realpath -m "${1:-$ROOT/docs/ostrel_maschine.png}")
in_xvfb 1920x1080 "$0" "$OUT"

BIN=$ROOT/build/normal/app
source "$ROOT/scripts/temp_session.sh"
private_dirs
PROFILE=$T/remapped.toml
sed -e '/^\[axis.x\]/,/^\[axis.y\]/{s/^step_pin = 3/step_pin = 5/;s/^dir_pin = 2/dir_pin = 4/}' \
    -e '/^\[axis.y\]/,/^\[axis.z\]/{s/^step_pin = 5/step_pin = 3/;s/^dir_pin = 4/dir_pin = 2/}' \
    -e 's/^spindle_pin = 1/spindle_pin = 17/' -e 's/^flood_pin = 14/flood_pin = 1/' \
    "$ROOT/profiles/sim.toml" > "$PROFILE"
printf '\n[estop]\npin = 15\nactive = "low"\n' >> "$PROFILE"

"$BIN/ostrelctl" --profile="$PROFILE" home all > /dev/null
"$BIN/ostrel/ostrelsim" --profile="$PROFILE" &
pids+=($!)
view=$(find_window '^Ostrel – Maschine$')
"$BIN/ostrelctl" --profile="$PROFILE" gcode "$ROOT/docs/gcode_teil.ngc" > /dev/null 2>&1 &
pids+=($!)
sleep "${OSTREL_SCREENSHOT_WAIT:-8}"
# The view's window as the screen shows it, with a margin.
read -r x y w h < <(xwininfo -id "$view" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
  /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
left=$(( x > 8 ? x - 8 : 0 )); top=$(( y > 8 ? y - 8 : 0 ))
import -window root -crop "$((w + 16))x$((h + 16))+$left+$top" +repage "$OUT"
echo "$OUT: $(identify -format '%w x %h' "$OUT")"
