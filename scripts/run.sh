#!/usr/bin/env bash
# Installs what is missing, builds the programs and opens the operator window
# on the simulated machine. Needs a display (X11 or Wayland).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/packages.sh"
source "$ROOT/scripts/build.sh"

install_packages "${PACKAGES_BUILD[@]}" "${PACKAGES_RUN[@]}"
build_tree "$ROOT/build/normal" -DOSTREL_TESTS=OFF

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): the operator window needs one." >&2
  echo "        Run it from a desktop session, or under xvfb-run. Without a window:" >&2
  echo "        build/normal/app/ostrelctl --driver=sim inputs" >&2
  exit 1
fi
exec "$ROOT/build/normal/app/ostrel/ostrel" --driver=sim "$@"
