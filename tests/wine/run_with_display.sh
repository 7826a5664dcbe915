#!/usr/bin/env bash
# Runs the MinGW-built test program under Wine in PREFIX on a virtual display
# (Xvfb), for the tests that need real windows, and exits with its code.
# Usage: run_with_display.sh PREFIX EXE [test program arguments...]
set -uo pipefail

if [[ $# -lt 2 ]]; then
  echo "usage: run_with_display.sh PREFIX EXE [arguments...]" >&2
  exit 2
fi
prefix=$1
exe=$2
shift 2
source "$(dirname "$0")/use_prefix.sh"
use_prefix "$prefix"

timeout -k 10 240 xvfb-run -a -s "-screen 0 1280x800x24" wine "$exe" "$@" </dev/null 9>&- | tr -d '\r'
rc=${PIPESTATUS[0]}
if [[ $rc -eq 124 || $rc -eq 137 ]]; then
  echo "run_with_display.sh: $exe did not finish within 240 s" >&2
fi
# The virtual display is gone: end what Wine still runs in this prefix.
timeout 30 wineserver -k >/dev/null 2>&1 9>&-
timeout 60 wineserver -w >/dev/null 2>&1 9>&-
exit "$rc"
