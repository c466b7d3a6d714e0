#!/usr/bin/env bash
# Installs what is missing (gnuplot draws the benchmark's picture, valgrind
# counts its instructions), builds the programs with the benchmarks into
# build/normal and runs the step-timing benchmark. Arguments go to the
# benchmark (--help lists them); without any it runs the full set, about
# five minutes.
set -euo pipefail
WURZEL=$(cd "$(dirname "$0")/.." && pwd)
source "$WURZEL/scripts/pakete.sh"
source "$WURZEL/scripts/bauen.sh"

pakete_installieren "${PAKETE_BAU[@]}" "${PAKETE_TEST[@]}" "${PAKETE_BENCH[@]}"
bauen "$WURZEL/build/normal" -DOSTREL_TESTS=ON
exec "$WURZEL/build/normal/bench/ostrel_schrittzeit" "$@"
