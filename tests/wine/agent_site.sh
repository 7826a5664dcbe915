#!/usr/bin/env bash
# Voskari.exe under Wine against the website: linked through its local API
# with a pairing code, it sends heartbeats, answers commands queued on the
# website, stays linked across a kill -9 and restart of the website, and ends
# through the quit route. The website keeps its data in SQLite in a scratch
# folder, or, given PG_CLUSTER, in a private PostgreSQL cluster that program
# starts. Loopback only; every wait has a limit.
# Usage: agent_site.sh PREFIX EXE SERVER TESTS [PG_CLUSTER]
# (TESTS: the MinGW-built test program, which reads the clipboard back)
set -uo pipefail
prefix=$1 exe=$2 server=$3 tests=$4 pg_cluster=${5:-}

source "$(dirname "$0")/use_prefix.sh"
use_prefix "$prefix"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vsk-wine-site.XXXXXX")
site_pid= agent_pid= pg_pid=
cleanup() {
  [[ -n $agent_pid ]] && kill "$agent_pid" 2>/dev/null
  [[ -n $site_pid ]] && kill "$site_pid" 2>/dev/null
  timeout 30 wineserver -k >/dev/null 2>&1 9>&-
  # The cluster stops and removes its folder on SIGTERM.
  [[ -n $site_pid ]] && wait "$site_pid" 2>/dev/null
  [[ -n $pg_pid ]] && kill "$pg_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf -- "$scratch"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  tr -d '\r' <"$scratch/agent.out" >&2 2>/dev/null
  exit 1
}
# Waits up to 20 s (TRIES * 0.2 s) for a command's output to match a pattern.
await() {
  local what=$1 pattern=$2
  shift 2
  for _ in $(seq "${TRIES:-100}"); do
    "$@" 2>/dev/null | grep -qE "$pattern" && return 0
    sleep 0.2
  done
  fail "$what"
}

storage=(--data "$scratch/data")
if [[ -n $pg_cluster ]]; then
  "$pg_cluster" >"$scratch/pg.url" 2>"$scratch/pg.err" 9>&- &
  pg_pid=$!
  await "the PostgreSQL cluster did not start: $(cat "$scratch/pg.err" 2>/dev/null)" \
    '^postgresql://' cat "$scratch/pg.url"
  storage=(--database "$(head -n 1 "$scratch/pg.url")")
fi
"$server" --dev "${storage[@]}" >"$scratch/site.out" 2>&1 9>&- &
site_pid=$!
await "the website did not start" '^server: ' cat "$scratch/site.out"
site=$(sed -n 's#^server: \(.*\)/$#\1#p' "$scratch/site.out")

VSK_HEADLESS=1 VSK_SERVER=$site VSK_CONFIG_DIR="Z:${scratch//\//\\}" \
  timeout -k 5 180 wine "$exe" --portable </dev/null >"$scratch/agent.out" 2>&1 9>&- &
agent_pid=$!
agent_output() { tr -d '\r' <"$scratch/agent.out"; }
await "the agent printed no address" '^UI: ' agent_output
ui=$(agent_output | sed -n 's/^UI: //p')
base=${ui%%/?t=*} token=${ui##*t=}

code=$(curl -s -X POST -d '{"account":"demo@example.com"}' "$site/control/pair" | sed -n 's/.*"code":"\([^"]*\)".*/\1/p')
[[ -n $code ]] || fail "no pairing code"
linked=$(curl -s -H "X-Token: $token" -d "{\"code\":\"$code\",\"name\":\"Wine PC\"}" "$base/api/link")
[[ $linked == '{"ok":true}' ]] || fail "link answered $linked"
echo "ok: linked with $code"

await "no heartbeat reached the website" '"heartbeats":[1-9]' curl -s "$site/control/devices"
devices=$(curl -s "$site/control/devices")
grep -q '"name":"Wine PC"' <<<"$devices" || fail "the website does not know the PC's name: $devices"
grep -q '"os":"' <<<"$devices" || fail "no os in $devices"
id=$(sed -n 's/.*"device_id":\([0-9]*\).*/\1/p' <<<"$devices")
echo "ok: heartbeat from device $id"

curl -s -d "{\"device_id\":$id,\"command\":\"status.refresh\",\"params\":{}}" "$site/control/command" >/dev/null
await "status.refresh was not answered" '"ok":true,"result":\{\},"status":\{' \
  curl -s "$site/control/responses?device_id=$id"
answers=$(curl -s "$site/control/responses?device_id=$id")
grep -q '"os":{"build":"7601"' <<<"$answers" || fail "the status lacks Wine's Windows version: $answers"
echo "ok: status.refresh answered with the status"

# The website crashes and comes back on the same port and storage: the PC goes
# on with the tokens it has, without linking again.
kill -9 "$site_pid"
wait "$site_pid" 2>/dev/null
"$server" --dev "${storage[@]}" --port "${site##*:}" >"$scratch/site2.out" 2>&1 9>&- &
site_pid=$!
await "the website did not start again on its port" '^server: ' cat "$scratch/site2.out"
[[ $(sed -n 's#^server: \(.*\)/$#\1#p' "$scratch/site2.out") == "$site" ]] ||
  fail "the website came back on another address: $(cat "$scratch/site2.out")"
# The agent waits longer between tries after a failed call: up to a minute.
curl -s -d "{\"device_id\":$id,\"command\":\"status.refresh\",\"params\":{}}" "$site/control/command" >/dev/null
TRIES=300 await "status.refresh was not answered after the restart" '"ok":true,"result":\{\},"status":\{.*"ok":true,"result":\{\},"status":\{' \
  curl -s "$site/control/responses?device_id=$id"
devices=$(curl -s "$site/control/devices")
[[ $(sed -n 's/.*"device_id":\([0-9]*\).*/\1/p' <<<"$devices") == "$id" ]] ||
  fail "the PC is not device $id after the restart: $devices"
grep -q '"linked":true' <<<"$devices" || fail "the PC is not linked after the restart: $devices"
echo "ok: still linked as device $id after a kill -9 and restart of the website"

# Queues one command and waits for its answer, the newest response.
run_command() {
  local command=$1 params=$2 want=$3
  curl -s -d "{\"device_id\":$id,\"command\":\"$command\",\"params\":$params}" \
    "$site/control/command" >/dev/null
  await "$command was not answered with $want" "$want" \
    curl -s "$site/control/responses?device_id=$id"
}

# A headless run has no tray, but a hidden window of its own owns the clipboard.
run_command clipboard.set '{"text":"line one\nline two"}' '"message":"Text copied'
VSK_EXPECT_CLIPBOARD=$'line one\nline two' timeout -k 5 60 wine "$tests" \
  --gtest_filter=AgentClipboard.* </dev/null 9>&- | tr -d '\r' | grep -aq '^\[  PASSED  \] 1 test' ||
  fail "the clipboard does not hold the text"
echo "ok: clipboard.set left the text on the clipboard with Windows line ends"

run_command theme.set '{"mode":"dark"}' 'Windows is now in dark mode'
wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize' \
  /v AppsUseLightTheme </dev/null 9>&- | tr -d '\r' | grep -aq 'REG_DWORD[[:space:]]*0x0' ||
  fail "theme.set did not write AppsUseLightTheme 0"
echo "ok: theme.set wrote the colour mode"

run_command media.key '{"key":"playpause"}' 'Play / pause'
run_command recycle.empty '{}' 'Recycle Bin emptied'
echo "ok: media.key and recycle.empty (a scratch trash) answered"

[[ $(curl -s -H "X-Token: $token" "$base/api/quit") == '{"ok":true}' ]] || fail "quit"
for _ in $(seq 50); do kill -0 "$agent_pid" 2>/dev/null || break; sleep 0.2; done
kill -0 "$agent_pid" 2>/dev/null && fail "the agent did not end"
wait "$agent_pid"
rc=$?
agent_pid=
[[ $rc -eq 0 ]] || fail "exit code $rc"
echo "ok: quit, exit code 0"
echo "1 passed, 0 failed"
