#!/usr/bin/env bash
# Starts the reference website on 127.0.0.1 and runs the MinGW-built client
# tests against it under Wine.
# Usage: run_site_tests.sh PREFIX EXE SERVER
set -uo pipefail
prefix=$1 exe=$2 server=$3
here=$(dirname "$0")
out=$(mktemp)
"$server" --dev >"$out" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; rm -f "$out"' EXIT
for _ in $(seq 100); do grep -q '^server: ' "$out" && break; sleep 0.05; done
url=$(sed -n 's/^server: //p' "$out" | head -n1)
if [[ -z $url ]]; then
  echo "run_site_tests.sh: the website did not start:" >&2
  cat "$out" >&2
  exit 1
fi
VSK_TEST_SITE=$url bash "$here/run_tests.sh" "$prefix" "$exe" --gtest_filter='SiteClient*'
