#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# over its seed corpus. FUZZ_SEKUNDEN sets the time per target (default 30),
# FUZZ_SAAT the seed. A crash, a sanitizer report or a failed check ends it
# with status 1; the input that did it is left in build/fuzz/funde/.
set -uo pipefail
WURZEL=$(cd "$(dirname "$0")/.." && pwd)
source "$WURZEL/scripts/pakete.sh"

pakete_installieren "${PAKETE_BAU[@]}" "${PAKETE_FUZZ[@]}" || exit 1
SEKUNDEN=${FUZZ_SEKUNDEN:-30}
# Under CI the same seed every time, so a red run can be repeated; elsewhere
# libFuzzer picks one (seed 0) and each run explores anew.
if [ "${CI:-}" = true ]; then SAAT=${FUZZ_SAAT:-1}; else SAAT=${FUZZ_SAAT:-0}; fi
BAU="$WURZEL/build/fuzz"

CXX=clang++ cmake -S "$WURZEL" -B "$BAU" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOSTREL_FUZZ=ON -DOSTREL_GUI=OFF -DOSTREL_TESTS=OFF >/dev/null || exit 1
cmake --build "$BAU" -j "$(nproc)" || exit 1

mkdir -p "$BAU/funde"
status=0
for korpus in "$WURZEL"/tests/fuzz/korpus/*/; do
  name=$(basename "$korpus")
  ziel="$BAU/tests/fuzz/fuzz_$name"
  [ -x "$ziel" ] || { echo "fuzz: no target for corpus $name"; status=1; continue; }
  # Work on a copy: what the run finds does not change the repository.
  arbeit="$BAU/korpus/$name"
  rm -rf "$arbeit" && mkdir -p "$arbeit" && cp "$korpus"/* "$arbeit"/
  echo "=== fuzz $name: ${SEKUNDEN}s"
  if ! "$ziel" -max_total_time="$SEKUNDEN" -seed="$SAAT" -print_final_stats=1 -artifact_prefix="$BAU/funde/$name-" \
       "$arbeit" 2>"$BAU/$name.log"; then
    tail -n 40 "$BAU/$name.log"
    echo "fuzz $name: FAILED (input in $BAU/funde/)"
    status=1
  else
    grep -E 'stat::number_of_executed_units|Done [0-9]+ runs' "$BAU/$name.log" | tail -n 2
  fi
done
exit $status
