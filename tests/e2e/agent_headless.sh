#!/usr/bin/env bash
# The Linux agent as a process: headless start, the page, the access check, the
# first-run state file, the hand-over of a second copy, and quitting.
set -euo pipefail
exe=$1
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export VSK_HEADLESS=1 VSK_CONFIG_DIR="$work/cfg"
# The agent must never reach a real website from a test.
export VSK_SERVER=http://127.0.0.1:9

"$exe" >"$work/out1" 2>&1 &
pids+=($!)
first=$!
for _ in $(seq 100); do grep -q . "$work/out1" && break; sleep 0.05; done
line=$(head -n1 "$work/out1")
[[ $line =~ ^UI:\ (http://127\.0\.0\.1:[0-9]+)/\?t=([0-9a-f]{32})$ ]] || fail "first line: '$line'"
base=${BASH_REMATCH[1]} token=${BASH_REMATCH[2]}
[ "$(wc -l <"$work/out1")" -eq 1 ] || fail "more than one line printed"

headers=$(curl -s -D - -o "$work/page" "$base/")
grep -qi '^cache-control: no-store' <<<"$headers" || fail "GET / without no-store: $headers"
grep -q '<title>Voskari</title>' "$work/page" || fail "GET / is not the page"

[ "$(curl -s -o /dev/null -w '%{http_code}' "$base/api/quit")" = 403 ] || fail "quit without token"
[ "$(curl -s "$base/api/quit")" = forbidden ] || fail "403 body"

json=$(cat "$work/cfg/Voskari/state.json")
for want in '"has11": true' '"allowRemote": true' '"confirmPower": false' '"notify": true' \
  '"startup": true' '"autoUpdate": true'; do
  grep -qF "$want" <<<"$json" || fail "state.json lacks $want"
done
grep -qE '"deviceUid": "[0-9a-f]{32}"' <<<"$json" || fail "state.json deviceUid"
[ "$(cat "$work/cfg/Voskari/ui.url")" = "$base/?t=$token" ] || fail "ui.url content"
[ "$(stat -c %a "$work/cfg/Voskari/ui.url")" = 600 ] || fail "ui.url mode"

# A second copy hands over to the first and ends at once.
timeout 10 "$exe" >"$work/out2" 2>&1 || fail "second copy exit code $?"
[ "$(cat "$work/out2")" = "UI: $base/?t=$token" ] || fail "second copy said: $(cat "$work/out2")"
[ "$(cat "$work/cfg/Voskari/ui.url")" = "$base/?t=$token" ] || fail "second copy rewrote ui.url"

[ "$(curl -s -H "X-Token: $token" "$base/api/quit")" = '{"ok":true}' ] || fail "quit with token"
code=0
timeout 10 tail --pid="$first" -f /dev/null || fail "agent did not exit"
wait "$first" || code=$?
[ "$code" -eq 0 ] || fail "exit code $code"
[ ! -e "$work/cfg/Voskari/ui.url" ] || fail "ui.url left behind"
echo "1 passed, 0 failed"
