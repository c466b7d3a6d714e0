#!/usr/bin/env bash
# The Debian package, built and tried as a user would: builds it in a Release
# tree (build/package) with Debian's hardening flags, checks it with lintian
# (an error fails), installs it with apt, runs the installed ostrelctl, finds
# its man page and its bash completion, then purges it and checks that none
# of its files is left. Needs root or sudo for apt; no display.
#   PACKAGE_INSTALL=no   build and check the .deb only
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/packages.sh"
TREE=${PACKAGE_TREE:-$ROOT/build/package}

install_packages "${PACKAGES_BUILD[@]}" "${PACKAGES_PACKAGE[@]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

echo "--- package: build"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all  # bindnow and PIE as well
flags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
cmake -S "$ROOT" -B "$TREE" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr "-DCMAKE_CXX_FLAGS=$flags" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$TREE" -j "$(nproc)"
rm -f "$TREE"/ostrel_*.deb
(cd "$TREE" && cpack -G DEB >/dev/null)
debs=("$TREE"/ostrel_*_*.deb)
deb=${debs[0]}
echo "--- package: $(basename "$deb")"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
dpkg-deb --contents "$deb"

echo "--- package: lintian"
# The warnings kept, and why, are listed in docs/package.md.
lintian --fail-on error --display-info --pedantic "$deb"

[ "${PACKAGE_INSTALL:-yes}" = no ] && exit 0

echo "--- package: install"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" </dev/null
mapfile -t files < <(dpkg -L ostrel | while read -r f; do [ -d "$f" ] || echo "$f"; done)
failed=0
check() {  # check WHAT COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failed=1; fi
}
check "installed ostrelctl moves the simulated machine" /usr/bin/ostrelctl --driver=sim move 10 0 0
check "man -w ostrelctl" man -w ostrelctl
examples_run() {  # the installed example profile and program, as the docs run them
  local state
  state=$(mktemp -d)
  XDG_STATE_HOME=$state XDG_CONFIG_HOME=$state /usr/bin/ostrelctl --driver=sim \
    --profile=/usr/share/ostrel/profiles/sim.toml gcode --dry-run /usr/share/ostrel/examples/gcode_teil.ngc >/dev/null
  local rc=$?
  rm -rf "$state"
  return $rc
}
check "example profiles and programs in /usr/share/ostrel" \
  test -f /usr/share/ostrel/profiles/example.toml -a -f /usr/share/ostrel/profiles/sim.toml \
  -a -f /usr/share/ostrel/examples/gcode_teil.ngc -a -f /usr/share/ostrel/examples/gcode_beispiel.ngc
check "the installed example program runs dry on the installed profile" examples_run
complete_mo() {  # the completion bash-completion would load, asked for "ostrelctl mo<Tab>"
  bash -c 'source /usr/share/bash-completion/completions/ostrelctl
    func=$(complete -p ostrelctl | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
    COMP_WORDS=(ostrelctl mo) COMP_CWORD=1 COMP_LINE="ostrelctl mo" COMP_POINT=12
    "$func" ostrelctl mo ostrelctl
    printf "%s\n" "${COMPREPLY[@]}"' | grep -qx move
}
check "completion offers move for 'ostrelctl mo'" complete_mo

echo "--- package: purge"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq ostrel </dev/null
left=()
for f in "${files[@]}"; do [ -e "$f" ] || [ -L "$f" ] && left+=("$f"); done
check "no file of the package is left (${#files[@]} installed)" test ${#left[@]} -eq 0
[ ${#left[@]} -eq 0 ] || printf '  left: %s\n' "${left[@]}"
exit $failed
