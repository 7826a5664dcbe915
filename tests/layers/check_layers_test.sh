#!/usr/bin/env bash
# scripts/check-layers against small source trees: one include per case, and
# whether the check lets it through.
set -uo pipefail
check="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-layers"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# name | file that includes | include line | expected: pass or fail
cases=(
  "same folder|core/agent.cpp|#include \"core/api.h\"|pass"
  "one layer down|controls/audio.h|#include \"commands/areas.h\"|pass"
  "down to base|os/ports.h|#include \"base/json.h\"|pass"
  "state below commands|commands/dispatcher.h|#include \"state/state.h\"|pass"
  "generated header|core/api.cpp|#include \"version.h\"|pass"
  "standard header|base/json.h|#include <string>|pass"
  "Windows header in os/win|os/win/audio.cpp|#include <windows.h>|pass"
  "os/win from the Windows entry|app/platform_windows.cpp|#include \"os/win/audio.h\"|pass"
  "os/sim from the Linux entry|app/simulated_platform.cpp|#include \"os/sim/audio.h\"|pass"
  "upward: commands to controls|commands/dispatcher.h|#include \"controls/audio.h\"|fail"
  "upward: os to state|os/sim/machine.cpp|#include \"state/config_dir.h\"|fail"
  "net stands on base|net/http.cpp|#include \"base/json.h\"|pass"
  "upward: net to os|net/http_server.cpp|#include \"os/ports.h\"|fail"
  "upward: base to os|base/time.cpp|#include \"os/ports.h\"|fail"
  "upward: state to controls|state/state.cpp|#include \"controls/audio.h\"|fail"
  "Windows header in logic|controls/audio.cpp|#include <windows.h>|fail"
  "COM header in the ports|os/audio_port.h|#include <mmdeviceapi.h>|fail"
  "Windows header in os/sim|os/sim/audio.cpp|#include <objbase.h>|fail"
  "os/win from logic|controls/audio.cpp|#include \"os/win/audio.h\"|fail"
  "os/win from os/sim|os/sim/audio.cpp|#include \"os/win/com.h\"|fail"
  "os/sim from the agent's start-up|app/agent_app.cpp|#include \"os/sim/audio.h\"|fail"
  "os/posix from the Windows entry|app/platform_windows.cpp|#include \"os/posix/posix.h\"|fail"
  "a folder outside the order|widgets/knob.cpp|#include \"base/json.h\"|fail"
  "install below desktop's app|local/setup.cpp|#include \"install/install.h\"|pass"
  "install uses desktop's dialogs|install/install.cpp|#include \"desktop/dialogs.h\"|pass"
  "upward: desktop to install|desktop/tray.cpp|#include \"install/install.h\"|fail"
  "upward: core to install|core/agent.cpp|#include \"install/install.h\"|fail"
  "relative, one folder up|core/agent.cpp|#include \"../base/json.h\"|fail"
  "relative, upward in disguise|commands/areas.h|#include \"../controls/audio.h\"|fail"
  "relative, this folder|core/agent.cpp|#include \"./api.h\"|fail"
  "relative, a neighbour by its name alone|core/agent.cpp|#include \"api.h\"|fail"
  "relative, inside a path|core/agent.cpp|#include \"core/../base/json.h\"|fail"
  "angle brackets, downward|core/agent.cpp|#include <base/json.h>|fail"
  "angle brackets, a file we lack|app/main.cpp|#include <app/x.h>|fail"
  "angle brackets, os/win from its entry|app/platform_windows.cpp|#include <os/win/audio.h>|fail"
  "system header in a folder of its own|os/posix/files.cpp|#include <sys/stat.h>|pass"
  "system header sharing a folder's name|os/posix/files.cpp|#include <net/if.h>|pass"
)

failures=0
for row in "${cases[@]}"; do
  IFS='|' read -r name file line expect <<<"$row"
  tree="$scratch/$RANDOM$RANDOM"
  for f in base/json.h os/ports.h state/state.h controls/audio.h commands/areas.h \
           core/api.h desktop/dialogs.h install/install.h os/win/audio.h os/sim/audio.h \
           os/posix/posix.h; do
    mkdir -p "$tree/$(dirname "$f")"
    echo "#pragma once" >"$tree/$f"
  done
  mkdir -p "$tree/$(dirname "$file")"
  printf '%s\n' "$line" >>"$tree/$file"
  if "$check" "$tree" 2>/dev/null; then got=pass; else got=fail; fi
  if [[ $got != "$expect" ]]; then
    echo "FAIL: $name: $file with '$line' should $expect, did $got"
    failures=$((failures + 1))
  fi
done
((failures == 0)) && echo "check-layers: every case as expected"
exit $((failures > 0))
