# Installs Debian packages that are missing; does nothing when all are there.
# Sourced by the other scripts. Needs root or sudo for the installation only.

pakete_installieren() {
  local fehlend=()
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      fehlend+=("$p")
    fi
  done
  [ ${#fehlend[@]} -eq 0 ] && return 0

  local als_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      als_root=(sudo)
    else
      echo "These packages are missing and installing them needs root: ${fehlend[*]}" >&2
      return 1
    fi
  fi
  echo "Installing: ${fehlend[*]}"
  "${als_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq </dev/null
  "${als_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${fehlend[@]}" </dev/null
}

# What building the programs needs.
PAKETE_BAU=(g++ cmake ninja-build pkg-config qt6-base-dev libgl-dev nlohmann-json3-dev libtomlplusplus-dev)
# What the tests need beyond that (the window's tests check its font).
# linuxcnc-uspace: rs274, the peer that the G-code interpreter is checked against.
PAKETE_TEST=(libgtest-dev desktop-file-utils fonts-wine fonts-liberation sigrok-cli linuxcnc-uspace)
# What the fuzzers need (clang with its libFuzzer runtime).
PAKETE_FUZZ=(clang libclang-rt-14-dev)
# What running the window needs beyond building it.
PAKETE_LAUF=(fonts-wine fonts-liberation)
# What the test in the emulated PC needs (tests/qemu).
PAKETE_EMULATION=(qemu-system-x86 busybox-static cpio)
# What the step-timing benchmark's picture and instruction count need.
PAKETE_BENCH=(gnuplot-nox valgrind)
