#!/usr/bin/env bash
# The real sender: CNCjs (scripts/cncjs.sh) connects to ostrelctl serve on
# the simulated machine as a Grbl controller and runs a CAM program through
# it (home, zero, load, start, hold, resume, end), driven by
# cncjs_treiber.js through CNCjs's socket API. The machine ends where the
# program's own run ends, and the trace holds exactly the steps of
# `ostrelctl home all` and `ostrelctl gcode` of the same program.
#
# cncjs_test.sh OSTRELCTL SOURCE_DIR CNCJS_DIR (installed there when missing)
set -euo pipefail
CTL=$1 SRC=$2 CNCJS=$3
PROGRAMM=$SRC/docs/gcode_teil.ngc
"$SRC/scripts/cncjs.sh" "$CNCJS" >/dev/null

source "$SRC/scripts/cncjs_common.sh"
ctl() { XDG_STATE_HOME=$1 "$CTL" --driver=sim --profile="$SRC/profiles/sim.toml" "${@:2}"; }
# Rising edges of the three clock lines in a Value Change Dump.
stufen() {
  awk '/^\$var/ { if ($5 ~ /_STEP$/) name[$4] = $5 }
       /^[01]/ { c = substr($0, 2); if (c in name) { if (substr($0, 1, 1) == "1" && last[c] == "0") n[name[c]]++; last[c] = substr($0, 1, 1) } }
       END { printf "X=%d Y=%d Z=%d\n", n["X_STEP"], n["Y_STEP"], n["Z_STEP"] }' "$@"
}

# The reference: the same start, homing and the program through ostrelctl.
mkdir -p "$T/ref" "$T/srv" "$T/home"
ctl "$T/ref" --trace="$T/ref/home.vcd" home all >/dev/null 2>&1
ctl "$T/ref" --trace="$T/ref/gcode.vcd" gcode "$PROGRAMM" > "$T/ref/gcode.txt" 2>/dev/null
ref_ende=$(sed -n 's/^position: \(X=[^ ]* Y=[^ ]* Z=[^ ]*\) mm.*/\1/p' "$T/ref/gcode.txt")
ref_home=$(stufen "$T/ref/home.vcd")
ref_gcode=$(stufen "$T/ref/gcode.vcd")

# The server, with its trace.
XDG_STATE_HOME=$T/srv "$CTL" --driver=sim --profile="$SRC/profiles/sim.toml" --trace="$T/srv/serve.vcd" \
  serve --link="$T/grbl" 2> "$T/srv/serve.err" &
pids+=($!)
serve_pid=$!
for _ in $(seq 100); do [ -L "$T/grbl" ] && break; sleep 0.1; done
[ -L "$T/grbl" ] || { echo "serve made no link"; cat "$T/srv/serve.err"; exit 1; }

# CNCjs on loopback, a free port, its own HOME and configuration.
port=$(frei)
secret=ostrel-test-$$
printf '{"secret":"%s","watchDirectory":"","accessTokenLifetime":"1h","allowRemoteAccess":false,"state":{"checkForUpdates":false}}\n' "$secret" > "$T/home/.cncrc"
HOME=$T/home node "$CNCJS/node_modules/cncjs/bin/cncjs" --host 127.0.0.1 --port "$port" --config "$T/home/.cncrc" \
  --controller Grbl > "$T/cncjs.log" 2>&1 &
pids+=($!)
bereit "$port" || { echo "CNCjs did not start"; tail "$T/cncjs.log"; exit 1; }

if ! ergebnis=$(NODE_PATH="$CNCJS/node_modules" timeout 280 node "$SRC/tests/sender/cncjs_treiber.js" \
    "http://127.0.0.1:$port" "$secret" "$T/grbl" "$PROGRAMM" 2> "$T/treiber.err"); then
  echo "the sender did not run the program:"
  cat "$T/treiber.err"
  tail -20 "$T/cncjs.log"
  tail -5 "$T/srv/serve.err"
  exit 1
fi
cat "$T/treiber.err"
kill -TERM "$serve_pid"
wait "$serve_pid" || true

# Where it ended: the program's end, as the reference run's.
ende=$(node -e 'const r = JSON.parse(process.argv[1]); const f = (v) => Number(v).toFixed(3);
  console.log(`X=${f(r.mpos.x)} Y=${f(r.mpos.y)} Z=${f(r.mpos.z)}`)' "$ergebnis")
echo "end: $ende (reference $ref_ende); $ergebnis"
[ "$ende" = "$ref_ende" ] || { echo "FAILED: the sender's run ended at $ende, the reference at $ref_ende"; exit 1; }

# Every step: homing and the program, as through ostrelctl.
serve_stufen=$(stufen "$T/srv/serve.vcd")
summe=$(printf '%s\n%s\n' "$ref_home" "$ref_gcode" | awk -F'[ =]' '{ x += $2; y += $4; z += $6 } END { printf "X=%d Y=%d Z=%d\n", x, y, z }')
echo "steps: serve $serve_stufen, ostrelctl home + gcode $summe"
[ "$serve_stufen" = "$summe" ] || { echo "FAILED: the steps differ"; exit 1; }
echo "passed"
