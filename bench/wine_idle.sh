#!/usr/bin/env bash
# Voskari.exe under Wine, linked and idle, beside the bare WinHTTP poll loop
# making the same requests under the same Wine: each in a prefix of its own with
# a website of its own, so that its wineserver's CPU and its polls are its own.
# Prints "name value" lines for scripts/bench.
# Usage: wine_idle.sh SERVER_BINARY WINDOWS_BUILD_DIR SECONDS
set -euo pipefail
server_bin=$1 win=$2 seconds=$3
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for prefix in "$work"/prefix-*; do WINEPREFIX=$prefix timeout 30 wineserver -k 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

line_of() {
  # The file may not be there yet: the program's output is redirected as it starts.
  for _ in $(seq 600); do [ -f "$1" ] && tr -d '\r' <"$1" | grep -q "^$2" && break; sleep 0.1; done
  tr -d '\r' <"$1" | sed -n "s/^$2//p" | head -n1
}
pair_code() {
  curl -s -d '{"account":"demo@example.com"}' "$1/control/pair" | sed -n 's/.*"code":"\([^"]*\)".*/\1/p'
}
# CPU nanoseconds of the process's threads now living (none end while idle).
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f", s }'; }
polls() { grep -c 'POST /api/pc/get_commands.php' "$1" || true; }

for who in agent bare; do
  mkdir -p "$work/prefix-$who/xdg"
  XDG_DATA_HOME=$work/prefix-$who/xdg WINEPREFIX=$work/prefix-$who wineboot -i >/dev/null 2>&1
  "$server_bin" --dev >"$work/site-$who" 2>&1 &
  pids+=($!)
  site=$(line_of "$work/site-$who" "server: ")
  echo "${site%/}" >"$work/url-$who"
done

# The agent, linked through its own page.
scratch=$work/agent-config
mkdir -p "$scratch"
WINEPREFIX=$work/prefix-agent XDG_DATA_HOME=$work/prefix-agent/xdg VSK_HEADLESS=1 \
  VSK_SERVER=$(cat "$work/url-agent") VSK_CONFIG_DIR="Z:${scratch//\//\\}" \
  wine "$win/Voskari.exe" --portable </dev/null >"$work/agent.out" 2>&1 &
pids+=($!)
ui=$(line_of "$work/agent.out" "UI: ")
[[ $ui =~ ^(http://127\.0\.0\.1:[0-9]+)/\?t=([0-9a-f]+)$ ]] || {
  cat "$work/agent.out" >&2
  exit 1
}
code=$(pair_code "$(cat "$work/url-agent")")
curl -s -H "X-Token: ${BASH_REMATCH[2]}" -H 'Content-Type: application/json' \
  -d "{\"code\":\"$code\",\"name\":\"Bench PC\"}" "${BASH_REMATCH[1]}/api/link" | grep -q '"ok":true' || {
  echo "wine_idle.sh: linking Voskari.exe failed" >&2
  exit 1
}
WINEPREFIX=$work/prefix-bare XDG_DATA_HOME=$work/prefix-bare/xdg \
  wine "$win/bench/voskari_bench_winhttp.exe" "$(cat "$work/url-bare")" \
  "$(pair_code "$(cat "$work/url-bare")")" $((seconds + 120)) 5 </dev/null >"$work/bare.out" 2>&1 &
pids+=($!)

sleep 30 # the first heartbeats, and start-up's threads behind
agent=$(pgrep -n -f 'Voskari.exe --portable')
bare=$(pgrep -n -f 'voskari_bench_winhttp.exe http')
# The wineserver of a prefix: the one started with that WINEPREFIX.
wineserver_of() {
  for p in $(pgrep wineserver); do
    if tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$1"; then
      echo "$p"
      return
    fi
  done
}
ws_agent=$(wineserver_of "$work/prefix-agent")
ws_bare=$(wineserver_of "$work/prefix-bare")
[[ -n $agent && -n $bare && -n $ws_agent && -n $ws_bare ]] || {
  echo "wine_idle.sh: a process to measure is missing" >&2
  exit 1
}

declare -A cpu0 polls0
for p in agent bare ws_agent ws_bare; do cpu0[$p]=$(cpu_ns "${!p}"); done
polls0[agent]=$(polls "$work/site-agent") polls0[bare]=$(polls "$work/site-bare")
watchers=()
for p in agent bare; do
  timeout "$seconds" strace -f -qq -e trace=clone,clone3,fork,vfork -p "${!p}" \
    -o "$work/$p.strace" 2>/dev/null &
  watchers+=($!)
done
wait "${watchers[@]}" || true # timeout's own status
for p in agent bare ws_agent ws_bare; do
  echo "cpu_s_per_hour_$p $(awk -v a="${cpu0[$p]}" -v b="$(cpu_ns "${!p}")" -v s="$seconds" \
    'BEGIN { printf "%.2f", (b - a) / 1e9 * 3600 / s }')"
done
for p in agent bare; do
  n=$(($(polls "$work/site-$p") - ${polls0[$p]}))
  started=$(grep -v resumed "$work/$p.strace" | grep -c 'CLONE_THREAD' || true)
  echo "polls_$p $n"
  echo "threads_per_100_polls_$p $(awk -v t="$started" -v n="$n" 'BEGIN { if (n > 0) printf "%.1f", t * 100 / n; else print "—" }')"
done
