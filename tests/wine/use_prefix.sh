# Sourced by the wine test scripts: runs Wine quietly in the prefix $1 and takes
# the prefix's test lock on descriptor 9. One wine test at a time per prefix:
# they share its wineserver and the agent's named mutex, and the agent scripts
# end the prefix's processes when they finish. Wine processes are started with
# 9>&- so that a lingering wineserver cannot keep the lock.
use_prefix() {
  export WINEPREFIX=$1
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  unset DISPLAY WAYLAND_DISPLAY
  # Wine's Recycle Bin is the freedesktop trash: a scratch one in the prefix,
  # never the real user's.
  export XDG_DATA_HOME=$1/xdg-data
  mkdir -p "$XDG_DATA_HOME"
  exec 9>"$1/.vsk-test.lock"
  if ! flock -w 240 9; then
    echo "$(basename "$0"): another wine test held $1 for 240 s" >&2
    exit 1
  fi
}
