#!/usr/bin/env bash
# voskari-server at scale: its CPU per idle poll and per heartbeat on SQLite and
# on PostgreSQL beside a bare Beast server answering the same bytes, the PCs a
# core serves at the agent's intervals, a live run of simulated agents, and the
# memory each idle connection costs, plain and over TLS. Prints one markdown
# table. $1: the release build folder, with voskari-server, voskari_pg_cluster
# and the voskari_bench_{agents,seed,heartbeat,beast} programs built.
#
# AGENTS (default 10000) simulated agents for LIVE_SECONDS (default 60) after a
# warm-up of one heartbeat interval; BURST (default 20000) calls per CPU figure.
set -euo pipefail
rel=${1:?usage: bench/server_table.sh BUILD_DIR}
rel=$(cd "$rel" && pwd)
agents=${AGENTS:-10000}
live=${LIVE_SECONDS:-60}
burst=${BURST:-20000}
say() { echo "bench: $*" >&2; }

# Every agent is a connection at both ends, each end its own process.
limit_note=""
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
if [ "$(ulimit -n)" != unlimited ] && [ "$(ulimit -n)" -lt $((agents + 200)) ]; then
  limit_note=" (open files capped at $(ulimit -n) by the hard limit: $((agents = $(ulimit -n) - 200)) agents)"
  say "the hard limit on open files is $(ulimit -Hn): only $agents agents"
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# Waits for a line starting with $2 in file $1 and prints the rest of it.
line_of() {
  for _ in $(seq 600); do grep -q "^$2" "$1" 2>/dev/null && break; sleep 0.05; done
  sed -n "s/^$2//p" "$1" | head -n1
}
# The value of "name value" in file $1.
val() { sed -n "s/^$2 //p" "$1" | head -n1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f\xc3\x97", a / b; else print "\xe2\x80\x94" }'; }
# PCs one core serves when each polls every 5 s and beats every 30 s.
per_core() { awk -v p="$1" -v h="$2" 'BEGIN { c = p / 5 + h / 30; if (c > 0) printf "%d", 1e6 / c; else print "\xe2\x80\x94" }'; }
thousands() {
  awk -v n="$1" 'BEGIN {
    if (n !~ /^[0-9]+$/) { print n; exit }
    s = ""
    while (length(n) > 3) { s = "," substr(n, length(n) - 2) s; n = substr(n, 1, length(n) - 3) }
    print n s
  }'
}

server=$rel/server/voskari-server
swarm=$rel/bench/voskari_bench_agents

# Starts voskari-server with the flags given; sets $srv_pid and $srv_url.
start_server() {
  local log=$work/server.$RANDOM
  "$server" --port 0 "$@" >"$log.out" 2>"$log.err" &
  srv_pid=$!
  pids+=("$srv_pid")
  srv_url=$(line_of "$log.out" "server: ")
  srv_url=${srv_url%/}
  [ -n "$srv_url" ] || { cat "$log.err" >&2; exit 1; }
}
stop_server() {
  kill "$srv_pid"
  wait "$srv_pid" 2>/dev/null || true
}

say "a heartbeat of the simulated laptop"
"$rel/bench/voskari_bench_heartbeat" >"$work/beat.json"
beat_bytes=$(($(wc -c <"$work/beat.json") - 1))

say "a throwaway certificate"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 \
  -subj /CN=127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null

say "a private PostgreSQL cluster"
"$rel/server/voskari_pg_cluster" >"$work/pg" 2>&1 &
pids+=($!)
pg_url=$(line_of "$work/pg" "postgres")
[ -n "$pg_url" ] || { cat "$work/pg" >&2; exit 1; }
pg_url="postgres$pg_url"
pg_dir=$(printf '%s' "${pg_url##*host=}" | sed 's/%2F/\//g')

# The CPU figures of one storage: $1 its name, then the storage flags.
measure_storage() {
  local name=$1
  shift
  say "$name: linking $agents PCs"
  local t0=$SECONDS
  if [ "$name" = sqlite ]; then
    # Linked in memory, then copied: each link is a transaction of its own,
    # and a disk's flush per link would make this step the longest of all.
    local shm
    shm=$(mktemp -d /dev/shm/voskari-seed.XXXXXX)
    "$rel/bench/voskari_bench_seed" --data "$shm" "$agents" >"$work/devices.$name"
    mkdir -p "$work/sqlite"
    cp "$shm"/voskari.db* "$work/sqlite/"
    rm -rf "$shm"
  else
    "$rel/bench/voskari_bench_seed" "$@" "$agents" >"$work/devices.$name"
  fi
  echo $((SECONDS - t0)) >"$work/seed_seconds.$name"
  start_server "$@"
  # PostgreSQL's work for the server is done in its own processes: the
  # cluster's, all of them, count with the server's.
  local also=""
  if [ "$name" = postgresql ]; then
    local pm
    pm=$(head -n1 "$(find "$pg_dir" -name postmaster.pid | head -n1)")
    also=$(pgrep -d, -P "$pm"),$pm
  fi
  say "$name: $burst idle polls, then $((burst / 2)) heartbeats, back to back on 16 connections"
  "$swarm" poll "$srv_url" "$work/devices.$name" "$work/beat.json" --agents 16 \
    --requests "$burst" --server-pid "$srv_pid" --also-pids "$also" --save-reply "$work/poll_reply" \
    >"$work/poll.$name"
  "$swarm" beat "$srv_url" "$work/devices.$name" "$work/beat.json" --agents 16 \
    --requests $((burst / 2)) --server-pid "$srv_pid" --also-pids "$also" \
    --save-reply "$work/beat_reply" >"$work/beat.$name"
  stop_server
}

measure_storage sqlite --data "$work/sqlite"
measure_storage postgresql --database "$pg_url"

say "bare Beast answering the same bytes"
for kind in poll beat; do
  "$rel/bench/voskari_bench_beast" "$work/${kind}_reply" >"$work/beast.$kind" &
  beast_pid=$!
  pids+=("$beast_pid")
  port=$(line_of "$work/beast.$kind" "listening ")
  requests=$burst
  [ $kind = beat ] && requests=$((burst / 2))
  "$swarm" $kind "http://127.0.0.1:$port" "$work/devices.sqlite" "$work/beat.json" --agents 16 \
    --requests "$requests" --server-pid "$beast_pid" >"$work/$kind.beast"
  kill "$beast_pid"
done

say "live: $agents agents on SQLite, ${live}s measured"
db_size() { du -cb "$work/sqlite"/voskari.db* | tail -n1 | cut -f1; }
start_server --data "$work/sqlite"
size0=$(db_size)
t0=$SECONDS
"$swarm" live "$srv_url" "$work/devices.sqlite" "$work/beat.json" --agents "$agents" \
  --seconds "$live" --server-pid "$srv_pid" >"$work/live"
run_seconds=$((SECONDS - t0))
size1=$(db_size)
stop_server

# Memory per idle connection: the agents poll (the server closes a connection
# silent for 10 s) and send nothing else.
idle_memory() {
  start_server "$@"
  "$swarm" live "$srv_url" "$work/devices.sqlite" "$work/beat.json" --agents "$agents" \
    --seconds 10 --beat 0 --commands 0 --server-pid "$srv_pid" >"$work/idle"
  stop_server
  awk -v a="$(val "$work/idle" server_rss_kib)" -v b="$(val "$work/idle" server_rss_kib_before)" \
    -v n="$agents" -v e="$(val "$work/idle" errors)" \
    'BEGIN { printf "%.1f KiB (%d \xe2\x86\x92 %d KiB, errors %d)", (a - b) / n, b, a, e }'
}
say "memory per idle connection, plain"
mem_plain=$(idle_memory --data "$work/sqlite")
say "memory per idle connection, TLS"
mem_tls=$(idle_memory --data "$work/sqlite" --tls-cert "$work/cert.pem" --tls-key "$work/key.pem")
mem_tls=${mem_tls}

cpu() { val "$work/$1" server_cpu_us_per_request; }
growth=$(awk -v d=$((size1 - size0)) -v s="$(val "$work/live" window_seconds)" -v w="$run_seconds" \
  'BEGIN { printf "%.1f MB", d / w * 3600 / 1e6 }')

cat <<EOF

Server at scale: measured $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) cores of $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -n1), load average $(cut -d' ' -f1-3 /proc/loadavg) at the end. The load generator runs on the same cores. Heartbeat: ${beat_bytes} bytes (the simulated laptop's).

| figure | ours | reference | ratio | goal |
|---|---|---|---|---|
| server CPU µs per idle poll, SQLite | $(cpu poll.sqlite) | $(cpu poll.beast) (bare Beast) | $(ratio "$(cpu poll.sqlite)" "$(cpu poll.beast)") | ≤ 1.5× |
| server CPU µs per idle poll, PostgreSQL (its processes' included; a private cluster with fsync off) | $(cpu poll.postgresql) | $(cpu poll.beast) (bare Beast) | $(ratio "$(cpu poll.postgresql)" "$(cpu poll.beast)") | ≤ 1.5× |
| server CPU µs per heartbeat, SQLite | $(cpu beat.sqlite) | $(cpu beat.beast) (bare Beast) | $(ratio "$(cpu beat.sqlite)" "$(cpu beat.beast)") | — |
| server CPU µs per heartbeat, PostgreSQL (the same) | $(cpu beat.postgresql) | $(cpu beat.beast) (bare Beast) | $(ratio "$(cpu beat.postgresql)" "$(cpu beat.beast)") | — |
| PCs per core at 5 s polls and 30 s heartbeats, SQLite | $(thousands "$(per_core "$(cpu poll.sqlite)" "$(cpu beat.sqlite)")") | $(thousands "$(per_core "$(cpu poll.beast)" "$(cpu beat.beast)")") (bare Beast) | — | ≥ 100,000 |
| PCs per core at 5 s polls and 30 s heartbeats, PostgreSQL | $(thousands "$(per_core "$(cpu poll.postgresql)" "$(cpu beat.postgresql)")") | $(thousands "$(per_core "$(cpu poll.beast)" "$(cpu beat.beast)")") (bare Beast) | — | ≥ 100,000 |
| linking $(thousands "$agents") PCs in bulk (storage port), SQLite / PostgreSQL | $(cat "$work/seed_seconds.sqlite") s / $(cat "$work/seed_seconds.postgresql") s | — | — | — |
| live, $(thousands "$agents") agents on SQLite$limit_note, ${live} s measured: poll latency p50 / p99 (max) | $(val "$work/live" poll_p50_ms) / $(val "$work/live" poll_p99_ms) ms ($(val "$work/live" poll_max_ms) ms) | — | — | p99 ≤ 50 ms |
| live: polls / heartbeats / commands queued, received, answered | $(val "$work/live" polls) / $(val "$work/live" heartbeats) / $(val "$work/live" commands_queued), $(val "$work/live" commands_received), $(val "$work/live" commands_answered) | — | — | — |
| live: errors | $(val "$work/live" errors) | — | — | 0 |
| live: server RSS at the end (before the agents) | $(val "$work/live" server_rss_kib) KiB ($(val "$work/live" server_rss_kib_before) KiB) | — | — | — |
| live: server CPU over the window | $(val "$work/live" server_cpu_seconds) s of ${live} s | — | — | — |
| live: database growth per hour (${run_seconds} s of the run extrapolated) | ${growth} | — | — | — |
| memory per idle connection, plain ($(thousands "$agents") connections) | ${mem_plain} | — | — | ≤ 40 KiB |
| memory per idle connection, TLS ($(thousands "$agents") connections) | ${mem_tls} | — | — | ≤ 40 KiB |

EOF
