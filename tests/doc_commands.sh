#!/usr/bin/env bash
# Runs the commands of the README and docs/ as written: every block fenced
# ```sh (the blocks fenced otherwise show usage or output, or need root, a
# parallel port or a display). Each block runs as one bash script with -e in
# a fresh folder (with the source's profiles/ and docs/ in it), the built
# programs first on the PATH, without a display, with a machine state and
# configuration of its own;
# what it leaves running in the background is ended with it.
# Called by ctest with the source tree and the folders of the programs.
set -u
HIER=$(cd "$(dirname "$0")" && pwd)
QUELLE=$1
shift
for ordner in "$@"; do PATH=$(cd "$ordner" && pwd):$PATH; done
export PATH QT_QPA_PLATFORM=offscreen
ARBEIT=$(mktemp -d)
trap 'rm -rf "$ARBEIT"' EXIT

fehler=0
bloecke=0
for datei in "$QUELLE"/README.md "$QUELLE"/docs/*.md; do
  name=${datei#"$QUELLE"/}
  # The blocks of one document share a machine state and a configuration of
  # their own, never the user's.
  export XDG_STATE_HOME=$ARBEIT/${name//\//_}.state XDG_CONFIG_HOME=$ARBEIT/${name//\//_}.config
  # One file per block, in the document's order.
  rm -f "$ARBEIT"/block-*.sh
  "$HIER"/doc_blocks.sh "$datei" "$ARBEIT"
  for block in "$ARBEIT"/block-*.sh; do
    [ -e "$block" ] || continue
    zeile=${block##*/block-}
    zeile=$((10#${zeile%.sh}))
    bloecke=$((bloecke + 1))
    ort=$(mktemp -d "$ARBEIT/lauf.XXXX")
    # As from a clone: the shipped profiles and documents where a user has them.
    ln -s "$QUELLE/profiles" "$ort/profiles"
    ln -s "$QUELLE/docs" "$ort/docs"
    if ! (cd "$ort" && timeout 120 bash -c 'trap "s=\$?; kill \$(jobs -p) 2>/dev/null || true; wait; exit \$s" EXIT
                                            set -eo pipefail
                                            source "$1"' _ "$block" >"$ort.aus" 2>&1); then
      echo "FAILED: $name:$zeile"
      sed 's/^/  /' "$block"
      echo "  --- its output:"
      tail -n 20 "$ort.aus" | sed 's/^/  /'
      fehler=1
    fi
  done
done
echo "$bloecke blocks run"
[ "$bloecke" -gt 0 ] || fehler=1
exit $fehler
