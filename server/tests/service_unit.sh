#!/usr/bin/env bash
# The systemd unit in contrib/ as systemd itself reads it, run against the
# built program: any complaint (an unknown or misspelt setting, a bad value,
# a command that is not there) fails. Skipped where systemd-analyze is absent.
set -euo pipefail
unit=$1 program=$2
if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze is not installed: skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed "s|^ExecStart=/usr/local/bin/voskari-server|ExecStart=$program|" "$unit" >"$work/voskari-server.service"
grep -q "^ExecStart=$program\$" "$work/voskari-server.service" || {
  echo "FAIL: the unit does not start /usr/local/bin/voskari-server" >&2
  exit 1
}
if ! said=$(systemd-analyze verify --man=no "$work/voskari-server.service" 2>&1) || [[ -n $said ]]; then
  echo "FAIL: systemd-analyze verify: $said" >&2
  exit 1
fi
echo "1 passed, 0 failed"
