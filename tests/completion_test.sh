#!/usr/bin/env bash
# The bash completion of ostrelctl against the built program: what it offers
# for a line, as bash would ask for it at <Tab> (COMP_WORDS split at "=" as
# bash's default word breaks do). Called by ctest with the completion file
# and the folder of the built ostrelctl.
set -u
ERGAENZUNG=$1
PATH=$2:$PATH
ORDNER=$(mktemp -d)
trap 'rm -rf "$ORDNER"' EXIT
touch "$ORDNER/square.run" "$ORDNER/spur.vcd"
source "$ERGAENZUNG"
funktion=$(complete -p ostrelctl | sed -n 's/.*-F \([^ ]*\) .*/\1/p')

fehler=0
fall() {  # fall "EXPECTED WORDS" WORD... (the last word is the one completed)
  local erwartet=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  "$funktion" ostrelctl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local bekommen="${COMPREPLY[*]}"
  if [ "$bekommen" != "$erwartet" ]; then
    echo "FAILED: '$*': got '$bekommen', expected '$erwartet'"
    fehler=1
  fi
}

fall "move" ostrelctl mo
fall "home" ostrelctl --driver = sim hom
fall "auto sim ppdev direct" ostrelctl --driver = ""
fall "sim" ostrelctl --driver = s
fall "--driver=sim" ostrelctl --driver=s
fall "separate common" ostrelctl --sim-wiring = ""
fall "--sim-y-max= --sim-y-min=" ostrelctl --sim-y-m
fall "x y z all" ostrelctl home ""
fall "--offset=" ostrelctl home x --off
fall "--work=" ostrelctl move -10 0 0 --wo
fall "" ostrelctl move 1 2 3 ""
fall "1 14 16 17" ostrelctl output ""
fall "set reset" ostrelctl output 16 ""
fall "--timeout= --trace=" ostrelctl wait-e1 --t
fall "--trace=" ostrelctl --tr
fall "$ORDNER/square.run" ostrelctl run "$ORDNER/sq"
fall "$ORDNER/spur.vcd" ostrelctl --trace = "$ORDNER/sp"
exit $fehler
