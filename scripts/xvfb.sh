# What the picture scripts share. Sourced after packages.sh and build.sh.

# Installs what a picture needs, builds and runs the calling script again
# inside a virtual X screen; returns at once when already inside one.
#   in_xvfb WIDTHxHEIGHT SCRIPT ARGS...
in_xvfb() {
  local size=$1 script=$2
  shift 2
  [ -n "${OSTREL_IN_XVFB:-}" ] && return 0
  install_packages "${PACKAGES_BUILD[@]}" "${PACKAGES_RUN[@]}" xvfb xauth imagemagick x11-utils xdotool
  build_tree "$ROOT/build/normal"
  OSTREL_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 ${size}x24" "$script" "$@"
}

# Waits up to 10 s for a window whose title matches the regular expression
# and prints its id.
find_window() {
  local id=""
  for _ in $(seq 1 100); do
    id=$(xdotool search --name "$1" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || { echo "$(basename "$0"): no window '$1' appeared" >&2; return 1; }
  echo "$id"
}
