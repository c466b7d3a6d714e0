# Sourced (not run) by the scripts that start programs of their own for a
# while (the screenshots, the CNCjs test and screenshot): a private
# temporary folder $T, removed with every process named in pids when the
# script exits however it exits. private_dirs points Ostrel's state,
# runtime and config folders into $T, so that the user's machine and its
# position store stay alone.
T=$(mktemp -d)
pids=()
aufraeumen() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$T"
}
trap aufraeumen EXIT
private_dirs() {
  export XDG_STATE_HOME=$T/state XDG_RUNTIME_DIR=$T/run XDG_CONFIG_HOME=$T/config
  mkdir -p "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
  chmod 0700 "$XDG_RUNTIME_DIR"
}
