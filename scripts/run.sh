#!/usr/bin/env bash
# Installs what is missing, builds the programs and opens the operator window
# on the simulated machine. Needs a display (X11 or Wayland).
set -euo pipefail
WURZEL=$(cd "$(dirname "$0")/.." && pwd)
source "$WURZEL/scripts/pakete.sh"
source "$WURZEL/scripts/bauen.sh"

pakete_installieren "${PAKETE_BAU[@]}" "${PAKETE_LAUF[@]}"
bauen "$WURZEL/build/normal" -DOSTREL_TESTS=OFF

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): the operator window needs one." >&2
  echo "        Run it from a desktop session, or under xvfb-run. Without a window:" >&2
  echo "        build/normal/app/ostrelctl --driver=sim inputs" >&2
  exit 1
fi
exec "$WURZEL/build/normal/app/ostrel/ostrel" --driver=sim "$@"
