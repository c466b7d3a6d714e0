#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# over its seed corpus. FUZZ_SECONDS sets the time per target (default 30),
# FUZZ_SEED the seed. A crash, a sanitizer report or a failed check ends it
# with status 1; the input that did it is left in build/fuzz/findings/.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/packages.sh"

install_packages "${PACKAGES_BUILD[@]}" "${PACKAGES_FUZZ[@]}" || exit 1
RUN_SECONDS=${FUZZ_SECONDS:-30}
# Under CI the same seed every time, so a red run can be repeated; elsewhere
# libFuzzer picks one (seed 0) and each run explores anew.
if [ "${CI:-}" = true ]; then SEED=${FUZZ_SEED:-1}; else SEED=${FUZZ_SEED:-0}; fi
BUILD="$ROOT/build/fuzz"

CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOSTREL_FUZZ=ON -DOSTREL_WERROR=ON -DOSTREL_GUI=OFF -DOSTREL_TESTS=OFF >/dev/null || exit 1
cmake --build "$BUILD" -j "$(nproc)" || exit 1

mkdir -p "$BUILD/findings"
status=0
for corpus in "$ROOT"/tests/fuzz/corpus/*/; do
  name=$(basename "$corpus")
  target="$BUILD/tests/fuzz/fuzz_$name"
  [ -x "$target" ] || { echo "fuzz: no target for corpus $name"; status=1; continue; }
  # Work on a copy: what the run finds does not change the repository.
  work="$BUILD/corpus/$name"
  rm -rf "$work" && mkdir -p "$work" && cp "$corpus"/* "$work"/
  echo "=== fuzz $name: ${RUN_SECONDS}s"
  if ! "$target" -max_total_time="$RUN_SECONDS" -seed="$SEED" -print_final_stats=1 -artifact_prefix="$BUILD/findings/$name-" \
       "$work" 2>"$BUILD/$name.log"; then
    tail -n 40 "$BUILD/$name.log"
    echo "fuzz $name: FAILED (input in $BUILD/findings/)"
    status=1
  else
    grep -E 'stat::number_of_executed_units|Done [0-9]+ runs' "$BUILD/$name.log" | tail -n 2
  fi
done
exit $status
