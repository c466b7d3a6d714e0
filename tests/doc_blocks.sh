#!/usr/bin/env bash
# The code blocks of a document that are meant to run: those fenced ```sh.
#   doc_blocks.sh FILE FOLDER [SECTION]...
# writes each such block of FILE to FOLDER/block-LINE.sh (LINE: the line of
# its opening fence, five digits, so that the names sort in the document's
# order), the indentation of its fence removed. With SECTIONs, only the
# blocks under those level-2 headings ("## SECTION", with their
# subsections). The one extractor for every check that runs the documents'
# commands (tests/doc_commands.sh, scripts/package.sh).
set -eu
datei=$1
ordner=$2
shift 2
abschnitte=$(printf '%s\n' "$@")
awk -v aus="$ordner" -v abschnitte="$abschnitte" '
  BEGIN {
    n = split(abschnitte, liste, "\n")
    for (i = 1; i <= n; i++) if (liste[i] != "") gewollt[liste[i]] = 1
    alle = length(gewollt) == 0
    drin = alle
  }
  # A heading counts only outside a fence, where "# ..." is no heading.
  !zaun && /^## / { drin = alle || (substr($0, 4) in gewollt); next }
  !zaun && /^ *```sh *$/ {
    zaun = 1; im = drin; einzug = index($0, "`") - 1
    ziel = sprintf("%s/block-%05d.sh", aus, NR)
    if (im) printf "" > ziel
    next
  }
  !zaun && /^ *```/ { zaun = 1; im = 0; next }
  zaun && /^ *``` *$/ { zaun = 0; if (im) close(ziel); im = 0; next }
  im { print substr($0, einzug + 1) > ziel }
' "$datei"
