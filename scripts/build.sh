# Configures and builds one tree. Sourced by the other scripts.
#   bauen DIR [cmake options...]
bauen() {
  local dir=$1
  shift
  cmake -S "$WURZEL" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}
