#!/usr/bin/env bash
# Voskari.exe under Wine as a person runs it: linked, started in the background
# with its tray icon on a virtual display, answering a stream of commands from
# the website for several minutes (each one notified in a balloon) while its
# local API is asked for the state. Every command and every state request must
# be answered within its limit, heartbeats keep coming, and the agent ends
# through the quit route. Loopback only.
# Usage: agent_tray.sh PREFIX EXE SERVER [SECONDS]
set -uo pipefail
here=$(dirname "$0")
source "$here/checks.sh"

# The second call, inside the virtual display (the prefix's lock is held).
if [[ ${1-} == --inside ]]; then
  exe=$2 site=$3 scratch=$4 seconds=$5
  fail() {
    echo "FAIL: $*" >&2
    tr -d '\r' <"$scratch/agent.out" >&2 2>/dev/null
    exit 1
  }
  config="Z:${scratch//\//\\}\\config"
  mkdir -p "$scratch/config"

  # Linked first in a headless run, which prints its address.
  VSK_HEADLESS=1 VSK_SERVER=$site VSK_CONFIG_DIR=$config \
    timeout -k 5 120 wine "$exe" --portable </dev/null >"$scratch/link.out" 2>&1 9>&- &
  first=$!
  within 60 grep -q '^UI: ' "$scratch/link.out" || fail "the first start printed no address"
  ui=$(tr -d '\r' <"$scratch/link.out" | sed -n 's/^UI: //p')
  base=${ui%%/?t=*} token=${ui##*t=}
  code=$(curl -s -X POST -d '{"account":"demo@example.com"}' "$site/control/pair" |
    sed -n 's/.*"code":"\([^"]*\)".*/\1/p')
  [[ -n $code ]] || fail "no pairing code"
  linked=$(curl -s -m 10 -H "X-Token: $token" -d "{\"code\":\"$code\",\"name\":\"Tray PC\"}" "$base/api/link")
  [[ $linked == '{"ok":true}' ]] || fail "link answered $linked"
  curl -s -m 10 -H "X-Token: $token" "$base/api/quit" >/dev/null
  within 20 bash -c "! kill -0 $first 2>/dev/null" || fail "the first start did not end"
  wait "$first"
  pass "linked, then quit"

  # The tray in Wine's virtual desktop, where its notification area is.
  VSK_SERVER=$site VSK_CONFIG_DIR=$config timeout -k 5 $((seconds + 120)) \
    wine explorer /desktop=voskari,1024x700 "$exe" --portable --background \
    </dev/null >"$scratch/agent.out" 2>&1 9>&- &
  agent=$!
  within 60 test -s "$scratch/config/Voskari/ui.url" || fail "no ui.url: the agent did not start"
  ui=$(tr -d '\r' <"$scratch/config/Voskari/ui.url")
  base=${ui%%/?t=*} token=${ui##*t=}
  devices() { curl -s -m 10 "$site/control/devices"; }
  heartbeats() { devices | sed -n 's/.*"heartbeats":\([0-9]*\).*/\1/p'; }
  within 60 bash -c "curl -s -m 10 '$site/control/devices' | grep -q '\"heartbeats\":[1-9]'" ||
    fail "no heartbeat from the tray run"
  id=$(devices | sed -n 's/.*"device_id":\([0-9]*\).*/\1/p')
  pass "the tray run sends heartbeats as device $id"

  # Commands that Wine carries out, each notified in a balloon.
  commands=('status.refresh {}' 'theme.set {"mode":"dark"}' 'clipboard.set {"text":"tray run"}'
    'media.key {"key":"playpause"}' 'theme.set {"mode":"light"}' 'recycle.empty {}')
  start_beats=$(heartbeats) sent=0 end=$((SECONDS + seconds))
  while ((SECONDS < end)); do
    read -r command params <<<"${commands[sent % ${#commands[@]}]}"
    cid=$(curl -s -m 10 -d "{\"device_id\":$id,\"command\":\"$command\",\"params\":$params}" \
      "$site/control/command" | sed -n 's/.*"id":\([0-9]*\).*/\1/p')
    [[ -n $cid ]] || fail "the website did not queue $command"
    sent=$((sent + 1))
    within 20 bash -c "curl -s -m 10 '$site/control/responses?device_id=$id' | grep -qE '\"id\":$cid[,}]'" ||
      fail "command $sent ($command) was not answered within 20 s"
    state=$(curl -s -m 10 -H "X-Token: $token" "$base/api/state") ||
      fail "the local API did not answer within 10 s after command $sent"
    grep -q '"linked":true' <<<"$state" || fail "the state after command $sent: $state"
    sleep 1
  done
  beats=$(heartbeats)
  # A heartbeat every 30 seconds, with room for a slow start.
  ((beats - start_beats >= seconds / 30 - 1)) ||
    fail "$((beats - start_beats)) heartbeats in $seconds s"
  pass "$sent commands answered and the state read after each, $((beats - start_beats)) heartbeats in $seconds s"

  [[ $(curl -s -m 10 -H "X-Token: $token" "$base/api/quit") == '{"ok":true}' ]] || fail "quit"
  within 20 bash -c "! kill -0 $agent 2>/dev/null" || fail "the agent did not end"
  pass "quit"
  exit 0
fi

prefix=$1 exe=$2 server=$3 seconds=${4:-150}
source "$here/use_prefix.sh"
use_prefix "$prefix"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vsk-wine-tray.XXXXXX")
site_pid=
cleanup() {
  [[ -n $site_pid ]] && kill "$site_pid" 2>/dev/null
  timeout 30 wineserver -k >/dev/null 2>&1 9>&-
  wait 2>/dev/null
  rm -rf -- "$scratch"
}
trap cleanup EXIT

"$server" --dev >"$scratch/site.out" 2>&1 9>&- &
site_pid=$!
within 20 grep -q '^server: ' "$scratch/site.out" || { echo "FAIL: the website did not start" >&2; exit 1; }
site=$(sed -n 's#^server: \(.*\)/$#\1#p' "$scratch/site.out")

timeout -k 10 $((seconds + 240)) xvfb-run -a -s "-screen 0 1280x800x24" \
  bash "$0" --inside "$exe" "$site" "$scratch" "$seconds" 9>&-
rc=$?
[[ $rc -eq 0 ]] && echo "1 passed, 0 failed"
exit "$rc"
