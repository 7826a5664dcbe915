#!/usr/bin/env bash
# Makes a fresh 64-bit Wine prefix for the wine tests: removes PREFIX, boots a new
# one quietly and waits for its wineserver to finish. Fails loudly when it cannot.
# Usage: make_prefix.sh PREFIX
set -euo pipefail

if [[ $# -ne 1 || -z "$1" ]]; then
  echo "usage: make_prefix.sh PREFIX" >&2
  exit 2
fi
prefix=$1
case "$prefix" in
  /*) ;;
  *) prefix="$PWD/$prefix" ;;
esac
if [[ "$prefix" == "/" || "$prefix" == "$HOME" ]]; then
  echo "make_prefix.sh: refusing to remove $prefix" >&2
  exit 2
fi
for tool in wine wineboot wineserver; do
  if ! command -v "$tool" >/dev/null; then
    echo "make_prefix.sh: $tool is not installed (Debian packages wine, wine64)" >&2
    exit 1
  fi
done

export WINEPREFIX="$prefix"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono, Gecko or menu-builder prompts or downloads during the boot.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

# The wineserver of an old prefix at this path must not outlive its folder.
if [[ -d "$prefix" ]]; then
  timeout 30 wineserver -k >/dev/null 2>&1 || true
fi
rm -rf -- "$prefix"
mkdir -p -- "$(dirname -- "$prefix")"

log=$(mktemp)
trap 'rm -f -- "$log"' EXIT
if ! timeout 240 wineboot -i >"$log" 2>&1; then
  echo "make_prefix.sh: wineboot -i failed in $prefix; its output:" >&2
  cat "$log" >&2
  exit 1
fi
if ! timeout 120 wineserver -w >>"$log" 2>&1; then
  echo "make_prefix.sh: the prefix's wineserver did not finish; output:" >&2
  cat "$log" >&2
  exit 1
fi
if [[ ! -f "$prefix/system.reg" || ! -d "$prefix/drive_c/windows/system32" ]]; then
  echo "make_prefix.sh: $prefix is incomplete after wineboot; output:" >&2
  cat "$log" >&2
  exit 1
fi
echo "wine prefix ready: $prefix"
