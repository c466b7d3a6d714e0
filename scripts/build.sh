# Configures and builds one tree, warnings as errors. Sourced by the other
# scripts.
#   build_tree DIR [cmake options...]
build_tree() {
  local dir=$1
  shift
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}
