# Installs Debian packages that are missing; does nothing when all are there.
# Sourced by the other scripts. Needs root or sudo for the installation only.

install_packages() {
  local missing=()
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  local as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      as_root=(sudo)
    else
      echo "These packages are missing and installing them needs root: ${missing[*]}" >&2
      return 1
    fi
  fi
  echo "Installing: ${missing[*]}"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq </dev/null
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" </dev/null
}

# What building the programs needs.
PACKAGES_BUILD=(g++ cmake ninja-build pkg-config qt6-base-dev libgl-dev nlohmann-json3-dev libtomlplusplus-dev help2man)
# What the tests need beyond that (the window's tests check its font).
# linuxcnc-uspace: rs274, the peer that the G-code interpreter is checked against.
PACKAGES_TEST=(libgtest-dev desktop-file-utils fonts-wine fonts-liberation sigrok-cli linuxcnc-uspace)
# What the fuzzers need (clang with its libFuzzer runtime).
PACKAGES_FUZZ=(clang libclang-rt-14-dev)
# What running the window needs beyond building it.
PACKAGES_RUN=(fonts-wine fonts-liberation)
# What the test in the emulated PC needs (tests/qemu).
PACKAGES_EMULATION=(qemu-system-x86 busybox-static cpio)
# What the step-timing benchmark's picture and instruction count need.
PACKAGES_BENCH=(gnuplot-nox valgrind)
# What the docs' screenshots need beyond running (scripts/screenshot_cncjs.sh:
# CNCjs's web page in headless Chromium). Not part of the tests.
PACKAGES_SCREENSHOT=(chromium)
# What building and trying the Debian package needs (scripts/package.sh):
# dpkg-shlibdeps and dpkg-buildflags, file for CPack, lintian, man -w.
PACKAGES_PACKAGE=(dpkg-dev file lintian man-db)
