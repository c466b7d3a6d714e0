#!/usr/bin/env bash
# Installs the G-code sender CNCjs, at the version the sender test is
# checked with, into a folder of its own (default build/cncjs), from the
# npm registry. Needs node and npm (Debian's nodejs and npm packages, or
# NodeSource's nodejs, which brings npm). Install scripts are not run: the
# serial port's native module ships prebuilt for linux-x64 and is found by
# node-gyp-build at run time; on another architecture npm builds it from
# source with the node headers (/usr/include/node) and g++.
# Does nothing when that version is there already.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
VERSION=1.11.5
DIR=${1:-$ROOT/build/cncjs}

if ! command -v npm >/dev/null 2>&1; then
  source "$ROOT/scripts/packages.sh"
  install_packages nodejs npm
fi
installed=$(node -e "try{console.log(require('$DIR/node_modules/cncjs/package.json').version)}catch(e){}" 2>/dev/null || true)
if [ "$installed" = "$VERSION" ]; then
  exit 0
fi
mkdir -p "$DIR"
npm install --prefix "$DIR" --no-audit --no-fund --loglevel=error --ignore-scripts "cncjs@$VERSION"
