#!/usr/bin/env bash
# Installs what is missing (gnuplot draws the benchmark's picture, valgrind
# counts its instructions), builds the programs with the benchmarks into
# build/normal and runs the step-timing benchmark. Arguments go to the
# benchmark (--help lists them); without any it runs the full set, about
# five minutes.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/packages.sh"
source "$ROOT/scripts/build.sh"

install_packages "${PACKAGES_BUILD[@]}" "${PACKAGES_TEST[@]}" "${PACKAGES_BENCH[@]}"
build_tree "$ROOT/build/normal" -DOSTREL_TESTS=ON
exec "$ROOT/build/normal/bench/ostrel_schrittzeit" "$@"
