#!/usr/bin/env bash
# Makes docs/cncjs.png: CNCjs's web page in headless Chromium, connected to
# `ostrelctl serve` on the simulated machine (in the page's own connection
# widget), with docs/gcode_teil.ngc running. Everything runs on loopback
# with a private HOME and a new, empty Chromium profile. Needs node and npm (scripts/cncjs.sh installs CNCjs) and
# chromium (Debian's package).
#
# scripts/screenshot_cncjs.sh [OSTRELCTL] [OUT.png]
# (CNCJS=DIR uses a CNCjs installed there instead of build/cncjs.)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
CTL=${1:-$ROOT/build/normal/app/ostrelctl}
AUS=${2:-$ROOT/docs/cncjs.png}
CNCJS=${CNCJS:-$ROOT/build/cncjs}
"$ROOT/scripts/cncjs.sh" "$CNCJS" >/dev/null
if ! command -v chromium >/dev/null 2>&1; then
  source "$ROOT/scripts/packages.sh"
  install_packages "${PACKAGES_SCREENSHOT[@]}"
fi

source "$ROOT/scripts/cncjs_common.sh"

mkdir -p "$T/state" "$T/home" "$T/chromium"
XDG_STATE_HOME=$T/state "$CTL" --driver=sim --profile="$ROOT/profiles/sim.toml" serve --link="$T/grbl" 2> "$T/serve.err" &
pids+=($!)
for _ in $(seq 100); do [ -L "$T/grbl" ] && break; sleep 0.1; done
[ -L "$T/grbl" ] || { echo "serve made no link"; cat "$T/serve.err"; exit 1; }

port=$(frei)
secret=ostrel-shot-$$
# CNCjs lists the serial ports it finds plus those its settings name: the
# link is a pseudo-terminal, so it is named here.
printf '{"secret":"%s","watchDirectory":"","accessTokenLifetime":"1h","allowRemoteAccess":false,"state":{"checkForUpdates":false},"ports":[{"path":"%s","manufacturer":"Ostrel"}]}\n' \
  "$secret" "$T/grbl" > "$T/home/.cncrc"
HOME=$T/home node "$CNCJS/node_modules/cncjs/bin/cncjs" --host 127.0.0.1 --port "$port" --config "$T/home/.cncrc" \
  --controller Grbl > "$T/cncjs.log" 2>&1 &
pids+=($!)
bereit "$port" || { echo "CNCjs did not start"; tail "$T/cncjs.log"; exit 1; }

devtools=$(frei)
sandbox=()
[ "$(id -u)" = 0 ] && sandbox=(--no-sandbox)
HOME=$T/home chromium --headless --disable-gpu --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync "${sandbox[@]}" --user-data-dir="$T/chromium" \
  --remote-debugging-address=127.0.0.1 --remote-debugging-port="$devtools" about:blank > "$T/chromium.log" 2>&1 &
pids+=($!)
bereit "$devtools" || { echo "Chromium did not start"; tail "$T/chromium.log"; exit 1; }

NODE_PATH="$CNCJS/node_modules" timeout 280 node "$ROOT/scripts/screenshot_cncjs.js" \
  "http://127.0.0.1:$port" "$secret" "$T/grbl" "$ROOT/docs/gcode_teil.ngc" "$devtools" "$AUS"
echo "$AUS"
