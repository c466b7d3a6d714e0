#!/usr/bin/env bash
# Takes the picture of the operator window in machine mode mid-job: ostrel
# --profile on the simulated machine (an E-stop on pin 15) runs
# docs/gcode_teil.ngc from its panel, the feed override set to 80 % through
# the job's control socket (ostrelctl override), in a virtual X screen
# (1024 x 768). State, runtime and config folders of its own leave the
# user's machine and its store alone. OSTREL_SCREENSHOT_WAIT: seconds into
# the job (default 4).
#   scripts/screenshot_fenster_maschine.sh [OUT.png]     (default docs/ostrel_fenster_maschine.png)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/packages.sh"
source "$ROOT/scripts/build.sh"
source "$ROOT/scripts/xvfb.sh"

OUT=$(realpath -m "${1:-$ROOT/docs/ostrel_fenster_maschine.png}")
in_xvfb 1024x768 "$0" "$OUT"

BIN=$ROOT/build/normal/app
source "$ROOT/scripts/temp_session.sh"
private_dirs
PROFILE=$T/sim.toml
cp "$ROOT/profiles/sim.toml" "$PROFILE"
printf '\n[estop]\npin = 15\nactive = "low"\n' >> "$PROFILE"

"$BIN/ostrelctl" --profile="$PROFILE" home all > /dev/null
# From the clone's top, so that the panel shows the program's path as the
# documents name it.
cd "$ROOT"
"$BIN/ostrel/ostrel" --profile="$PROFILE" --sim-view=no &
pids+=($!)
window=$(find_window '^Ostrel  \(10\.10\.09\)$')
xdotool windowfocus --sync "$window"
sleep 1
# The program's path into the panel's field, then Starten (client pixels).
xdotool mousemove --window "$window" 150 369 click 1
xdotool type --delay 5 "docs/gcode_teil.ngc"
xdotool mousemove --window "$window" 408 369 click 1
sleep 1
"$BIN/ostrelctl" --profile="$PROFILE" override feed 80 > /dev/null
sleep "${OSTREL_SCREENSHOT_WAIT:-4}"
import -window "$window" "$OUT"
echo "$OUT: $(identify -format '%w x %h' "$OUT")"
