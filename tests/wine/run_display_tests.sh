#!/usr/bin/env bash
# Runs the display tests of the MinGW-built test program (the tray, its
# notifications, message boxes) under Wine on a virtual X display, and keeps a
# screenshot of the tray with its notifications in ARTIFACTS/tray.png.
# Usage: run_display_tests.sh PREFIX EXE ARTIFACTS
set -uo pipefail

# Inside the virtual display: the tests in the background, the picture when the
# test says the notifications are up, then the tests' end.
inside() {
  # Wine's virtual desktop has a taskbar with a notification area, where the
  # icon and its balloons show.
  wine explorer /desktop=voskari,1024x700 "$exe" --gtest_filter='Display*' </dev/null \
    >"$artifacts/display.out" 2>&1 9>&- &
  local tests=$!
  for _ in $(seq 200); do
    [[ -e $artifacts/tray.ready ]] && break
    kill -0 "$tests" 2>/dev/null || break
    sleep 0.1
  done
  if [[ -e $artifacts/tray.ready ]]; then
    sleep 2  # the balloons come one after the other
    import -window root "$artifacts/tray.png" 2>/dev/null || echo "run_display_tests.sh: no screenshot" >&2
    : >"$artifacts/tray.taken"
  fi
  wait "$tests"
  tr -d '\r' <"$artifacts/display.out"
  # The desktop's own exit code says nothing of the tests': their summary does.
  grep -aq '^\[  PASSED  \]' "$artifacts/display.out" && ! grep -aq '^\[  FAILED  \]' "$artifacts/display.out"
}

# The second call, inside the display (the prefix's lock is already held).
if [[ ${1-} == --inside ]]; then
  exe=$2 artifacts=$3
  inside
  exit
fi

prefix=$1 exe=$2 artifacts=$3
source "$(dirname "$0")/use_prefix.sh"
use_prefix "$prefix"
mkdir -p "$artifacts"
rm -f "$artifacts"/tray.{ready,taken,png}

VSK_SCREENSHOT_DIR=$artifacts timeout -k 10 240 \
  xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" --inside "$exe" "$artifacts" 9>&-
rc=$?
if [[ $rc -eq 124 || $rc -eq 137 ]]; then
  echo "run_display_tests.sh: the display tests did not finish within 240 s" >&2
  timeout 30 wineserver -k >/dev/null 2>&1 9>&-
fi
timeout 60 wineserver -w >/dev/null 2>&1 9>&-
rm -f "$artifacts"/tray.{ready,taken}
[[ -f $artifacts/tray.png ]] && echo "screenshot: $artifacts/tray.png"
exit "$rc"
