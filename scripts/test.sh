#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: a plain build, one
# with AddressSanitizer + UndefinedBehaviorSanitizer, the tests that start
# threads once more under ThreadSanitizer, and the fuzzers for a bounded time
# (FUZZ_SECONDS per target), the README's install build (Release, -O3), and
# the Debian package built, checked, installed and removed again
# (scripts/package.sh). Needs no display.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/packages.sh"
source "$ROOT/scripts/build.sh"

install_packages "${PACKAGES_BUILD[@]}" "${PACKAGES_TEST[@]}" || exit 1
export QT_QPA_PLATFORM=offscreen

failures=()
run_suite() {  # run_suite NAME DIR CTEST-ARGS -- CMAKE-ARGS
  local name=$1 dir=$2
  shift 2
  local ctest_args=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do ctest_args+=("$1"); shift; done
  shift
  echo "=== $name: build"
  if ! build_tree "$dir" "$@"; then failures+=("$name (build)"); return; fi
  echo "=== $name: tests"
  (cd "$dir" && ctest --output-on-failure -j "$(nproc)" "${ctest_args[@]}") || failures+=("$name")
}

# run.sh builds this tree without the tests; switch them back on.
run_suite plain "$ROOT/build/normal" -- -DOSTREL_TESTS=ON
run_suite "address+undefined" "$ROOT/build/asan" -- -DOSTREL_SANITIZE=address
run_suite thread "$ROOT/build/tsan" -L threads -- -DOSTREL_SANITIZE=thread -DOSTREL_GUI=OFF
# The README's install recipe, once, with warnings as errors on top: an
# optimiser warning that only -O3 raises shows here.
echo "=== release: build"
(cd "$ROOT" && cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_TESTS=OFF \
   -DOSTREL_WERROR=ON >/dev/null && cmake --build build/release) || failures+=("release (build)")
echo "=== fuzz"
FUZZ_SECONDS=${FUZZ_SECONDS:-45} "$ROOT/scripts/fuzz.sh" || failures+=("fuzz")
echo "=== package"
"$ROOT/scripts/package.sh" || failures+=("package")

if [ ${#failures[@]} -gt 0 ]; then
  echo "FAILED: ${failures[*]}"
  exit 1
fi
echo "All test runs passed."
