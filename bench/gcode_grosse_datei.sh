#!/bin/sh
# Peak memory of a dry run (with its SVG preview) over a large G-code
# program: a program file of any size is streamed, so the peak stays where
# a small program's is. Prints the size, lines, time and peak RSS of a
# program of MB/10 and one of MB megabytes.
#
#   bench/gcode_grosse_datei.sh [BUILD_DIR] [MB]     (default build/normal, 200)
#
# Needs GNU time (/usr/bin/time -v). Writes only into a temporary folder.
set -eu
bau=${1:-build/normal}
mb=${2:-200}
ctl="$bau/app/ostrelctl"
[ -x "$ctl" ] || { echo "no $ctl: build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (package time)" >&2; exit 1; }
hier=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_STATE_HOME="$tmp/state" XDG_CONFIG_HOME="$tmp/config"

# A pocket as CAM tools write it, over and over: feeds, a quarter arc, a
# rapid and a plunge, inside the simulated machine's travel.
programm() {
  awk -v bytes="$1" 'BEGIN {
    print "G21 G90 G17 G64 F1200"; print "G0 Z5"; n = 40
    while (n < bytes) {
      for (i = 0; i < 50; i++) {
        x = 10 + (i % 10) * 5; y = 10 + int(i / 10) * 5
        s = sprintf("G0 X%.3f Y%.3f\nG1 Z1\nG1 X%.3f\nG3 X%.3f Y%.3f I0 J2\nG1 X%.3f\nG0 Z5\n", x, y, x + 20, x + 20, y + 4, x)
        printf "%s", s; n += length(s)
      }
    }
    print "M2"
  }' > "$2"
}

messen() {
  datei="$tmp/p$1.ngc"
  programm $(($1 * 1000 * 1000)) "$datei"
  zeilen=$(wc -l < "$datei")
  /usr/bin/time -v -o "$tmp/zeit" "$ctl" --driver=sim --profile="$hier/profiles/sim.toml" \
    gcode "$datei" --dry-run --svg="$tmp/p.svg" > /dev/null
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$tmp/zeit")
  sek=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$tmp/zeit")
  printf '%4d MB  %9d lines  dry run + preview %s  peak RSS %d kB  (preview %d MB)\n' \
    "$1" "$zeilen" "$sek" "$rss" $(($(wc -c < "$tmp/p.svg") / 1000000))
  rm -f "$datei" "$tmp/p.svg"
}

messen $((mb / 10))
messen "$mb"
