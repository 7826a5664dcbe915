#!/usr/bin/env bash
# DLLs planted beside a downloaded copy of Voskari.exe under the names of the
# system DLLs it binds by name are never loaded: the copy serves the setup page,
# then runs as the agent and is driven into the parts that bind them (the local
# API's status, a login against a website that is not there, the find-my-PC
# sound), while Wine's loader trace shows where each of those DLLs came from.
# Every planted DLL leaves a mark when loaded. Talks to 127.0.0.1 only.
# Usage: planted_dlls.sh PREFIX EXE PLANTED_DLL
set -uo pipefail

if [[ $# -ne 3 ]]; then
  echo "usage: planted_dlls.sh PREFIX EXE PLANTED_DLL" >&2
  exit 2
fi
prefix=$1 exe=$2 planted=$3
for f in "$exe" "$planted"; do
  [[ -f "$f" ]] || { echo "planted_dlls.sh: $f does not exist; build the windows preset" >&2; exit 1; }
done

source "$(dirname "$0")/use_prefix.sh"
source "$(dirname "$0")/checks.sh"
use_prefix "$prefix"
# Only the loader's one line per loaded DLL, with its path and kind.
export WINEDEBUG=-all,+loaddll

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vsk-wine-planted.XXXXXX")
agent_pid=
cleanup() {
  [[ -n "$agent_pid" ]] && kill "$agent_pid" 2>/dev/null
  timeout 30 wineserver -k >/dev/null 2>&1 9>&-
  wait 2>/dev/null
  rm -rf -- "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for f in "$scratch"/*.out; do
    echo "--- $f:" >&2
    tr -d '\r' <"$f" | grep -a -v 'trace:loaddll' >&2
  done
  exit 1
}

# The DLLs outside the KnownDLLs that the program binds by name.
bound=(bcrypt crypt32 dwmapi iphlpapi mswsock winhttp winmm)
downloads="$scratch/Downloads"
mkdir -p "$downloads" "$scratch/config"
cp -- "$exe" "$downloads/Voskari.exe"
for name in "${bound[@]}"; do cp -- "$planted" "$downloads/$name.dll"; done
export VSK_HEADLESS=1
export VSK_CONFIG_DIR="Z:${scratch//\//\\}\\config"

# A port with nothing behind it: the website that cannot be reached.
closed=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
export VSK_SERVER="http://127.0.0.1:$closed"

ui_line=
# Starts the copy with the arguments, waits for its UI line; sets port and token.
start_copy() {
  local out=$1
  shift
  timeout -k 5 120 wine "$downloads/Voskari.exe" "$@" </dev/null >"$out" 2>&1 9>&- &
  agent_pid=$!
  find_ui() { ui_line=$(tr -d '\r' <"$out" 2>/dev/null | grep -a -m1 '^UI: '); [[ -n "$ui_line" ]]; }
  within 30 find_ui || fail "no UI line from the copy started with \"$*\""
  [[ "$ui_line" =~ ^UI:\ http://127\.0\.0\.1:([0-9]+)/[a-z.]*\?t=([0-9a-f]{32})$ ]] ||
    fail "unexpected UI line: $ui_line"
  port=${BASH_REMATCH[1]} token=${BASH_REMATCH[2]}
}
local_api() {
  curl -s --noproxy '*' --max-time 60 -H "X-Token: $token" -H 'Content-Type: application/json' \
    "http://127.0.0.1:$port$1" "${@:2}"
}
stop_copy() {
  timeout 30 wineserver -k >/dev/null 2>&1 9>&-
  wait "$agent_pid" 2>/dev/null
  agent_pid=
}

# --- setup mode, as a download ------------------------------------------------------
start_copy "$scratch/setup.out"
[[ "$ui_line" == *"/setup.html?t="* ]] || fail "the copy is not in setup mode: $ui_line"
# Read whole before grep looks: grep -q ending early would cut curl off with
# SIGPIPE, which pipefail counts as a failure.
page=$(local_api "/setup.html?t=$token")
grep -a -q '<title>Voskari Setup</title>' <<<"$page" ||
  fail "the setup page was not served (got: ${page:0:300})"
info=$(local_api /api/setup/info)
grep -a -q '"installed"' <<<"$info" || fail "/api/setup/info did not answer"
stop_copy
pass "the copy served the setup page beside the planted DLLs"

# --- the agent, from the same folder -----------------------------------------------
start_copy "$scratch/agent.out" --portable
state=$(local_api '/api/state?status=1')
grep -a -q '"status"' <<<"$state" || fail "/api/state?status=1 did not answer"
reply=$(local_api /api/login -d '{"login":"someone","password":"secret"}')
[[ "$reply" == *'"ok":false'* ]] || fail "a login without a website answered $reply"
local_api /api/local -d '{"command":"pc.find","params":{"seconds":1}}' >/dev/null
stop_copy
pass "the agent served its status and tried the website beside the planted DLLs"

# --- what was loaded ------------------------------------------------------------------
marks=$(cd "$downloads" && ls -- *.loaded 2>/dev/null)
[[ -z "$marks" ]] || fail "planted DLLs were loaded: $(echo $marks)"
trace=$(cat "$scratch"/*.out | tr -d '\r' | grep -a 'trace:loaddll:build_module Loaded')
from_system=()
for name in "${bound[@]}"; do
  loads=$(grep -a -i "\\\\$name\\.dll\"" <<<"$trace")
  [[ -z "$loads" ]] && continue
  # Wine looks for the DLLs that a system DLL imports (winhttp's crypt32) beside
  # the program first, but loads its own code for a name it has a builtin of:
  # such a line names the planted file and says "builtin", and the file's code
  # never runs. Only a native load from beside the program is the planted DLL.
  strays=$(grep -a -i -v 'C:\\\\windows\\\\system32\\\\' <<<"$loads" | grep -a ': native$')
  [[ -z "$strays" ]] || fail "the planted $name.dll was loaded: $strays"
  grep -a -q -i 'C:\\\\windows\\\\system32\\\\' <<<"$loads" && from_system+=("$name")
done
# What the runs above reach for certain; the rest bind where a display or a
# sound device is needed.
for name in bcrypt iphlpapi mswsock winhttp; do
  [[ " ${from_system[*]} " == *" $name "* ]] || fail "$name.dll was never loaded: the test missed it"
done
pass "no planted DLL was loaded; from the system folder: ${from_system[*]}"
echo "planted_dlls: all checks passed in $SECONDS s"
