#!/usr/bin/env bash
# Runs the MinGW-built test program under Wine in PREFIX and exits with its code,
# printing its output. The prefix is made by make_prefix.sh.
# Usage: run_tests.sh PREFIX EXE [test program arguments...]
set -uo pipefail

if [[ $# -lt 2 ]]; then
  echo "usage: run_tests.sh PREFIX EXE [arguments...]" >&2
  exit 2
fi
prefix=$1
exe=$2
shift 2
if [[ ! -f "$exe" ]]; then
  echo "run_tests.sh: the test program $exe does not exist; build it with" >&2
  echo "  cmake --preset windows && cmake --build build/windows" >&2
  exit 1
fi
if [[ ! -f "$prefix/system.reg" ]]; then
  echo "run_tests.sh: $prefix is not a Wine prefix; make it with make_prefix.sh" >&2
  exit 1
fi

source "$(dirname "$0")/use_prefix.sh"
use_prefix "$prefix"

# The lock stays with this script, not with the Wine processes (a wineserver
# can outlive them). Output lines lose their CR.
timeout -k 10 240 wine "$exe" "$@" </dev/null 9>&- | tr -d '\r'
rc=${PIPESTATUS[0]}
if [[ $rc -eq 124 || $rc -eq 137 ]]; then
  echo "run_tests.sh: $exe did not finish within 240 s" >&2
  timeout 30 wineserver -k >/dev/null 2>&1 9>&-
fi
timeout 60 wineserver -w >/dev/null 2>&1 9>&-
exit "$rc"
