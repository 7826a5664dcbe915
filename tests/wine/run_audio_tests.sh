#!/usr/bin/env bash
# Runs the MinGW-built sound tests under Wine in PREFIX, in one of two worlds:
#   sound  a private PulseAudio server with two null sinks and a null source,
#          started here and ended by its process id (tests AudioWithSound*);
#   none   no sound server that Wine could reach (tests AudioNoSound*).
# Everything the server or Wine's sound driver writes stays in a scratch folder:
# the user's own sound server, cookie and settings are never looked at.
# Usage: run_audio_tests.sh PREFIX EXE sound|none
set -uo pipefail

if [[ $# -ne 3 || ( $3 != sound && $3 != none ) ]]; then
  echo "usage: run_audio_tests.sh PREFIX EXE sound|none" >&2
  exit 2
fi
prefix=$1 exe=$2 mode=$3
here=$(dirname "$0")

scratch=$(mktemp -d)  # 0700
server=""
cleanup() {
  if [[ -n $server ]]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf -- "$scratch"
}
trap cleanup EXIT
mkdir -m 0700 "$scratch/run" "$scratch/home" "$scratch/config"

# Every PulseAudio client of this run (pactl, Wine's driver) looks only here and
# never starts a server of its own.
printf 'autospawn = no\n' >"$scratch/client.conf"
export PULSE_CLIENTCONFIG=$scratch/client.conf
export PULSE_COOKIE=$scratch/config/pulse/cookie
export XDG_RUNTIME_DIR=$scratch/run
export XDG_CONFIG_HOME=$scratch/config
unset PULSE_SINK PULSE_SOURCE

if [[ $mode == none ]]; then
  # A socket path where nothing listens: no leftover server is found. When
  # PulseAudio fails Wine falls back to ALSA; an empty ALSA configuration keeps
  # the machine's own sound cards, if any, out of this world too.
  export PULSE_SERVER=unix:$scratch/run/nothing
  : >"$scratch/alsa.conf"
  export ALSA_CONFIG_PATH=$scratch/alsa.conf
  bash "$here/run_tests.sh" "$prefix" "$exe" --gtest_filter='AudioNoSound*'
  exit
fi

if ! command -v pulseaudio >/dev/null || ! command -v pactl >/dev/null; then
  echo "run_audio_tests.sh: pulseaudio is not installed (Debian packages pulseaudio, pulseaudio-utils)" >&2
  exit 1
fi
export PULSE_SERVER=unix:$scratch/run/pulse/native
# The device names are the ones the tests expect to read back through Windows;
# one is not ASCII, to carry a name through UTF-8 and UTF-16 and back.
HOME=$scratch/home pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
  --log-target=file:"$scratch/pulseaudio.log" \
  --load="module-null-sink sink_name=spk sink_properties=device.description=Speakers" \
  --load="module-null-sink sink_name=spk2 sink_properties=device.description=Kopfhörer" \
  --load="module-null-source source_name=mic" \
  --load=module-native-protocol-unix \
  </dev/null >/dev/null 2>&1 &
server=$!
ready=""
for _ in $(seq 100); do
  if HOME=$scratch/home timeout 5 pactl info >/dev/null 2>&1; then
    ready=1
    break
  fi
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if [[ -z $ready ]]; then
  echo "run_audio_tests.sh: the PulseAudio server did not start; its log:" >&2
  cat "$scratch/pulseaudio.log" >&2 2>/dev/null
  exit 1
fi
bash "$here/run_tests.sh" "$prefix" "$exe" --gtest_filter='AudioWithSound*'
