# What the picture scripts share. Sourced after pakete.sh and bauen.sh.

# Installs what a picture needs, builds and runs the calling script again
# inside a virtual X screen; returns at once when already inside one.
#   im_xvfb WIDTHxHEIGHT SCRIPT ARGS...
im_xvfb() {
  local bild=$1 skript=$2
  shift 2
  [ -n "${OSTREL_IM_XVFB:-}" ] && return 0
  pakete_installieren "${PAKETE_BAU[@]}" "${PAKETE_LAUF[@]}" xvfb xauth imagemagick x11-utils xdotool
  bauen "$WURZEL/build/normal"
  OSTREL_IM_XVFB=1 exec xvfb-run -a -s "-screen 0 ${bild}x24" "$skript" "$@"
}

# Waits up to 10 s for a window whose title matches the regular expression
# and prints its id.
fenster_suchen() {
  local id=""
  for _ in $(seq 1 100); do
    id=$(xdotool search --name "$1" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || { echo "$(basename "$0"): no window '$1' appeared" >&2; return 1; }
  echo "$id"
}
