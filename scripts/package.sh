#!/usr/bin/env bash
# The Debian package, built and tried as a user would: builds it in a Release
# tree (build/package) with Debian's hardening flags, checks it with lintian
# (an error fails), installs it with apt, runs the installed ostrelctl, finds
# its man page and its bash completion, checks that what the documents name
# under /usr/share is there and runs the README's first session as written
# with the installed files only, then purges it and checks that none of its
# files is left. Needs root or sudo for apt; no display.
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
named_files() {  # what the documents name under /usr/share/ostrel and /usr/share/doc/ostrel
  local f missing=0 all
  all=$(dpkg -L ostrel)
  while read -r f; do
    grep -qxF "${f%/}" <<<"$all" || { echo "  not in the package: $f"; missing=1; }
  done < <(grep -ohE '/usr/share/(ostrel|doc/ostrel)(/[[:alnum:]_.+-]+)*/?' \
             "$ROOT"/README.md "$ROOT"/docs/*.md "$ROOT"/packaging/man/*.h2m | sed 's/\.$//' | sort -u)
  return "$missing"
}
check "every file the documents name under /usr/share is in the package" named_files
readme_session() {  # the README's first session, as written, with the installed files only
  local ort blocks n rc=0 last
  ort=$(mktemp -d)
  chmod 755 "$ort"
  mkdir "$ort/bloecke" "$ort/home" "$ort/laufzeit" "$ort/hier"
  # The installed README's blocks, with the one rule it gives for a clone's
  # paths: profiles/X is /usr/share/ostrel/profiles/X, docs/X.ngc is
  # /usr/share/ostrel/examples/X.ngc.
  "$ROOT"/tests/doc_blocks.sh /usr/share/doc/ostrel/README.md "$ort/bloecke" \
    "A first session on the simulated machine" "Your first real machine"
  blocks=("$ort"/bloecke/block-*.sh)
  n=${#blocks[@]}
  [ -e "${blocks[0]}" ] || { echo "  the installed README has no sh block in its first session"; return 1; }
  sed -i -E -e 's#(^|[^[:alnum:]_./-])profiles/#\1/usr/share/ostrel/profiles/#g' \
    -e 's#(^|[^[:alnum:]_./-])docs/([[:alnum:]_.-]+\.ngc)#\1/usr/share/ostrel/examples/\2#g' "${blocks[@]}"
  chmod -R a+rX "$ort/bloecke"
  # As a user without rights, in an empty folder, with a home and a runtime
  # folder of its own and no program but the installed ones on the PATH; the
  # blocks in order as one shell session, and whatever a block leaves running
  # in the background is ended with it.
  "${as_root[@]}" chown nobody: "$ort/home" "$ort/laufzeit" "$ort/hier"
  "${as_root[@]}" chmod 700 "$ort/laufzeit"
  "${as_root[@]}" runuser -u nobody -- env -i PATH=/usr/bin:/bin HOME="$ort/home" \
    XDG_RUNTIME_DIR="$ort/laufzeit" LANG=C.UTF-8 timeout 300 bash -c '
      trap "s=\$?; kill \$(jobs -p) 2>/dev/null || true; wait; exit \$s" EXIT
      set -eo pipefail
      cd "$1"
      shift
      for block; do
        echo "@@@ $block"
        source "$block"
      done' _ "$ort/hier" "${blocks[@]}" >"$ort/aus" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ]; then
    last=$(sed -n 's/^@@@ //p' "$ort/aus" | tail -n 1)
    last=${last##*/block-}
    last=${last%.sh}
    echo "  README.md:$((10#$last)) failed (exit status $rc):"
    sed 's/^/    /' "$ort/bloecke/block-$last.sh"
    echo "  --- its output:"
    awk '/^@@@ / { n = 0; next } { zeile[++n] = $0 } END { for (i = 1; i <= n; i++) print "    " zeile[i] }' \
      "$ort/aus" | tail -n 30
  else
    echo "  $n blocks run"
  fi
  "${as_root[@]}" rm -rf "$ort"
  return "$rc"
}
check "the README's first session runs as written, as nobody, with the installed files" readme_session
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
