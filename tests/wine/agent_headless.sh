#!/usr/bin/env bash
# Drives the real Voskari.exe under Wine in PREFIX, headless, with its
# configuration in a scratch folder: the printed address, the local pages, the
# token check, the hand-over of a second copy, the first-run state file and the
# quit through the local API. Talks to 127.0.0.1 only; every wait has a limit.
# Usage: agent_headless.sh PREFIX EXE
set -uo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: agent_headless.sh PREFIX EXE" >&2
  exit 2
fi
prefix=$1
exe=$2
if [[ ! -f "$exe" ]]; then
  echo "agent_headless.sh: $exe does not exist; build it with" >&2
  echo "  cmake --preset windows && cmake --build build/windows" >&2
  exit 1
fi
if [[ ! -f "$prefix/system.reg" ]]; then
  echo "agent_headless.sh: $prefix is not a Wine prefix; make it with make_prefix.sh" >&2
  exit 1
fi
for tool in wine wineserver curl flock timeout; do
  if ! command -v "$tool" >/dev/null; then
    echo "agent_headless.sh: $tool is not installed" >&2
    exit 1
  fi
done

source "$(dirname "$0")/use_prefix.sh"
use_prefix "$prefix"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vsk-wine-agent.XXXXXX")
agent_pid=
cleanup() {
  if [[ -n "$agent_pid" ]] && kill -0 "$agent_pid" 2>/dev/null; then
    kill "$agent_pid" 2>/dev/null
  fi
  timeout 30 wineserver -k >/dev/null 2>&1 9>&-
  wait 2>/dev/null
  rm -rf -- "$scratch"
}
trap cleanup EXIT

# The configuration folder as the Windows program sees it: Z: is the Unix root.
config_win="Z:${scratch//\//\\}"
vsk_dir="$scratch/Voskari"
out1="$scratch/first.out"
err1="$scratch/first.err"

fail() {
  echo "FAIL: $*" >&2
  echo "--- first copy's output:" >&2
  tr -d '\r' <"$out1" >&2 2>/dev/null
  echo "--- first copy's error output:" >&2
  tr -d '\r' <"$err1" >&2 2>/dev/null
  exit 1
}
pass() { echo "ok: $*"; }

run_agent() {
  VSK_HEADLESS=1 VSK_CONFIG_DIR="$config_win" timeout -k 5 "$1" wine "$exe" --portable \
    </dev/null 9>&-
}

# Status line and headers into $scratch/hdr, the body into $scratch/body; prints
# the status code.
fetch() {
  rm -f -- "$scratch/hdr" "$scratch/body"
  curl -s --noproxy '*' --max-time 10 -D "$scratch/hdr" -o "$scratch/body" -w '%{http_code}' \
    "http://127.0.0.1:$port$1"
}
header() {
  tr -d '\r' <"$scratch/hdr" | sed -n "s/^$1: *//Ip" | tail -n 1
}
body() { tr -d '\r' <"$scratch/body"; }

# --- the first copy prints its address ---------------------------------------
started=$SECONDS
run_agent 120 >"$out1" 2>"$err1" &
agent_pid=$!
ui_line=
for _ in $(seq 300); do
  ui_line=$(tr -d '\r' <"$out1" | grep -a -m 1 '^UI: ')
  [[ -n "$ui_line" ]] && break
  kill -0 "$agent_pid" 2>/dev/null || break
  sleep 0.1
done
[[ -n "$ui_line" ]] || fail "no \"UI: \" line within 30 s of starting $exe"
if [[ ! "$ui_line" =~ ^UI:\ (http://127\.0\.0\.1:([0-9]+)/\?t=([0-9a-f]{32}))$ ]]; then
  fail "the address line is not \"UI: http://127.0.0.1:PORT/?t=\" + 32 lower-case hex: $ui_line"
fi
url=${BASH_REMATCH[1]}
port=${BASH_REMATCH[2]}
token=${BASH_REMATCH[3]}
pass "address printed after $((SECONDS - started)) s: $url"

ui_url_file="$vsk_dir/ui.url"
[[ -f "$ui_url_file" ]] || fail "no ui.url in $vsk_dir"
[[ "$(tr -d '\r\n' <"$ui_url_file")" == "$url" ]] ||
  fail "ui.url holds \"$(cat "$ui_url_file")\", not the printed address $url"
pass "ui.url holds the printed address"

# --- the local pages ----------------------------------------------------------
code=$(fetch /)
[[ "$code" == 200 ]] || fail "GET / answered $code, not 200"
[[ "$(header Cache-Control)" == "no-store" ]] ||
  fail "GET / has Cache-Control \"$(header Cache-Control)\", not no-store"
title=$(body | grep -a -o -m 1 '<title>[^<]*</title>')
[[ "$title" == "<title>Voskari</title>" ]] || fail "GET / has the title \"$title\", not Voskari"
pass "GET / is the Voskari page, not cached"

code=$(fetch /favicon.png)
[[ "$code" == 200 ]] || fail "GET /favicon.png answered $code, not 200"
[[ "$(header Content-Type)" == "image/png" ]] ||
  fail "/favicon.png has Content-Type \"$(header Content-Type)\", not image/png"
[[ "$(head -c 4 "$scratch/body" | tail -c 3)" == "PNG" ]] || fail "/favicon.png is not a PNG file"
pass "GET /favicon.png is a PNG image"

code=$(fetch /nope)
[[ "$code" == 404 ]] || fail "GET /nope answered $code, not 404"
pass "GET /nope is 404"

# --- the token guards the API -------------------------------------------------
for query in "" "?t=" "?t=00000000000000000000000000000000"; do
  code=$(fetch "/api/quit$query")
  [[ "$code" == 403 ]] || fail "/api/quit$query answered $code, not 403"
  [[ "$(body)" == "forbidden" ]] || fail "/api/quit$query answered \"$(body)\", not forbidden"
done
sleep 0.5  # a quit that slipped through would end the agent 300 ms after its reply
kill -0 "$agent_pid" 2>/dev/null || fail "the agent ended after a refused /api/quit"
pass "/api/quit without the right token is 403 forbidden and the agent runs on"

# --- a second copy hands over to the first ------------------------------------
second_started=$(date +%s%N)
run_agent 15 >"$scratch/second.out" 2>"$scratch/second.err"
second_rc=$?
second_ms=$((($(date +%s%N) - second_started) / 1000000))
second_out=$(tr -d '\r' <"$scratch/second.out")
[[ "$second_rc" != 124 && "$second_rc" != 137 ]] ||
  fail "the second copy was still running after 15 s (it should hand over and end)"
[[ "$second_rc" == 0 ]] || fail "the second copy ended with code $second_rc, not 0: $second_out"
((second_ms <= 10000)) || fail "the second copy took $second_ms ms to end, not a few seconds"
[[ "$second_out" == "$ui_line" ]] ||
  fail "the second copy printed \"$second_out\", not the first copy's line \"$ui_line\""
[[ "$(tr -d '\r\n' <"$ui_url_file")" == "$url" ]] ||
  fail "ui.url changed to \"$(cat "$ui_url_file")\" after the second copy: it opened a server"
kill -0 "$agent_pid" 2>/dev/null || fail "the first copy ended when the second one started"
code=$(fetch /)
[[ "$code" == 200 ]] || fail "the first copy no longer answers after the second one ($code)"
pass "a second copy printed the first copy's address and ended with 0 after $second_ms ms"

# --- the first-run record -------------------------------------------------------
state="$vsk_dir/state.json"
[[ -f "$state" ]] || fail "no state.json in $vsk_dir"
flat=$(tr -d ' \t\r\n' <"$state")
settings=$(grep -o '"settings":{[^}]*}' <<<"$flat")
[[ -n "$settings" ]] || fail "state.json has no settings object: $flat"
for want in '"allowRemote":true' '"confirmPower":false' '"notify":true' '"startup":true' \
  '"autoUpdate":true'; do
  [[ "$settings" == *"$want"* ]] || fail "state.json's settings lack $want: $settings"
done
[[ "$flat" == *'"has11":true'* ]] || fail "state.json lacks \"has11\": true: $flat"
grep -q -E '"deviceUid":"[0-9a-f]{32}"' <<<"$flat" ||
  fail "state.json has no 32-hex deviceUid: $flat"
pass "state.json holds the first-run record"

# --- quit through the API -------------------------------------------------------
code=$(fetch "/api/quit?t=$token")
[[ "$code" == 200 ]] || fail "/api/quit with the token answered $code, not 200"
[[ "$(body)" == '{"ok":true}' ]] || fail "/api/quit answered \"$(body)\", not {\"ok\":true}"
for _ in $(seq 100); do
  kill -0 "$agent_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$agent_pid" 2>/dev/null && fail "the agent still runs 10 s after /api/quit"
wait "$agent_pid"
rc=$?
agent_pid=
[[ "$rc" == 0 ]] || fail "the agent ended with code $rc after /api/quit, not 0"
[[ ! -e "$ui_url_file" ]] || fail "ui.url is still there after the agent quit"
lines=$(tr -d '\r' <"$out1" | grep -a -c '^UI: ')
[[ "$lines" == 1 ]] || fail "the first copy printed $lines \"UI: \" lines, not exactly one"
pass "/api/quit answered {\"ok\":true}; the agent ended with 0 and removed ui.url"
echo "agent_headless: all checks passed in $((SECONDS - started)) s"
