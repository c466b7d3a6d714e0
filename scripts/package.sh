#!/usr/bin/env bash
# The Debian package, built and tried as a user would: builds it in a Release
# tree (build/package) with Debian's hardening flags, checks it with lintian
# (an error fails), installs it with apt, runs the installed ostrelctl, finds
# its man page and its bash completion, then purges it and checks that none
# of its files is left. Needs root or sudo for apt; no display.
#   PACKAGE_INSTALL=no   build and check the .deb only
set -euo pipefail
WURZEL=$(cd "$(dirname "$0")/.." && pwd)
source "$WURZEL/scripts/pakete.sh"
BAU=${PACKAGE_TREE:-$WURZEL/build/package}

pakete_installieren "${PAKETE_BAU[@]}" "${PAKETE_PAKET[@]}"
als_root=()
[ "$(id -u)" -eq 0 ] || als_root=(sudo)

echo "--- package: build"
# -Wno-error=restrict: GCC 12 warns falsely in std::string code at -O3.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all  # bindnow and PIE as well
flags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS) -Wno-error=restrict"
cmake -S "$WURZEL" -B "$BAU" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr "-DCMAKE_CXX_FLAGS=$flags" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$BAU" -j "$(nproc)"
rm -f "$BAU"/ostrel_*.deb
(cd "$BAU" && cpack -G DEB >/dev/null)
debs=("$BAU"/ostrel_*_*.deb)
deb=${debs[0]}
echo "--- package: $(basename "$deb")"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
dpkg-deb --contents "$deb"

echo "--- package: lintian"
# The warnings kept, and why, are listed in docs/package.md.
lintian --fail-on error --display-info --pedantic "$deb"

[ "${PACKAGE_INSTALL:-yes}" = no ] && exit 0

echo "--- package: install"
"${als_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" </dev/null
mapfile -t dateien < <(dpkg -L ostrel | while read -r f; do [ -d "$f" ] || echo "$f"; done)
fehler=0
pruefen() {  # pruefen WHAT COMMAND...
  local was=$1
  shift
  if "$@"; then echo "ok: $was"; else echo "FAILED: $was"; fehler=1; fi
}
pruefen "installed ostrelctl moves the simulated machine" /usr/bin/ostrelctl --driver=sim move 10 0 0
pruefen "man -w ostrelctl" man -w ostrelctl
ergaenzen() {  # the completion bash-completion would load, asked for "ostrelctl mo<Tab>"
  bash -c 'source /usr/share/bash-completion/completions/ostrelctl
    funktion=$(complete -p ostrelctl | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
    COMP_WORDS=(ostrelctl mo) COMP_CWORD=1 COMP_LINE="ostrelctl mo" COMP_POINT=12
    "$funktion" ostrelctl mo ostrelctl
    printf "%s\n" "${COMPREPLY[@]}"' | grep -qx move
}
pruefen "completion offers move for 'ostrelctl mo'" ergaenzen

echo "--- package: purge"
"${als_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq ostrel </dev/null
geblieben=()
for f in "${dateien[@]}"; do [ -e "$f" ] || [ -L "$f" ] && geblieben+=("$f"); done
pruefen "no file of the package is left (${#dateien[@]} installed)" test ${#geblieben[@]} -eq 0
[ ${#geblieben[@]} -eq 0 ] || printf '  left: %s\n' "${geblieben[@]}"
exit $fehler
