#!/usr/bin/env bash
# Installs what is missing, builds the programs and starts them on the
# simulated machine.
set -euo pipefail
WURZEL=$(cd "$(dirname "$0")/.." && pwd)
source "$WURZEL/scripts/pakete.sh"
source "$WURZEL/scripts/bauen.sh"

pakete_installieren "${PAKETE_BAU[@]}" "${PAKETE_LAUF[@]}"
bauen "$WURZEL/build/normal" -DOSTREL_TESTS=OFF
exec "$WURZEL/build/normal/app/ostrelctl" --driver=sim inputs "$@"
