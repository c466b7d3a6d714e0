#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: a plain build, one
# with AddressSanitizer + UndefinedBehaviorSanitizer, the tests that start
# threads once more under ThreadSanitizer, and the fuzzers for a bounded time
# (FUZZ_SEKUNDEN per target), and the Debian package built, checked,
# installed and removed again (scripts/package.sh). Needs no display.
set -uo pipefail
WURZEL=$(cd "$(dirname "$0")/.." && pwd)
source "$WURZEL/scripts/pakete.sh"
source "$WURZEL/scripts/bauen.sh"

pakete_installieren "${PAKETE_BAU[@]}" "${PAKETE_TEST[@]}" || exit 1
export QT_QPA_PLATFORM=offscreen

fehler=()
lauf() {  # lauf NAME DIR CTEST-ARGS -- CMAKE-ARGS
  local name=$1 dir=$2
  shift 2
  local ctest_args=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do ctest_args+=("$1"); shift; done
  shift
  echo "=== $name: build"
  if ! bauen "$dir" "$@"; then fehler+=("$name (build)"); return; fi
  echo "=== $name: tests"
  (cd "$dir" && ctest --output-on-failure -j "$(nproc)" "${ctest_args[@]}") || fehler+=("$name")
}

# run.sh builds this tree without the tests; switch them back on.
lauf plain "$WURZEL/build/normal" -- -DOSTREL_TESTS=ON
lauf "address+undefined" "$WURZEL/build/asan" -- -DOSTREL_SANITIZE=address
lauf thread "$WURZEL/build/tsan" -L threads -- -DOSTREL_SANITIZE=thread -DOSTREL_GUI=OFF
echo "=== fuzz"
FUZZ_SEKUNDEN=${FUZZ_SEKUNDEN:-45} "$WURZEL/scripts/fuzz.sh" || fehler+=("fuzz")
echo "=== package"
"$WURZEL/scripts/package.sh" || fehler+=("package")

if [ ${#fehler[@]} -gt 0 ]; then
  echo "FAILED: ${fehler[*]}"
  exit 1
fi
echo "All test runs passed."
