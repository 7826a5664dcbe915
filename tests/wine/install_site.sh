#!/usr/bin/env bash
# The whole life of an installation under Wine, against the reference website:
# a downloaded copy serves the setup page; installing puts the program, the
# shortcuts, the uninstall entry and the start-up entry in place (read back from
# the prefix); the installed copy starts and is linked; a newer copy offered by
# the website is downloaded, checked, installs itself over the old one and the
# new agent logs "Updated to version"; --uninstall with a scripted Yes removes
# it all and unlinks the PC. The configuration is in a
# scratch folder; the program and its shortcuts land in the prefix's own
# (scratch) profile.
# Usage: install_site.sh PREFIX EXE NEXT_EXE ANSWER_BOXES_EXE SERVER
set -uo pipefail

if [[ "${1:-}" != --inside ]]; then
  if [[ $# -ne 5 ]]; then
    echo "usage: install_site.sh PREFIX EXE NEXT_EXE ANSWER_BOXES_EXE SERVER" >&2
    exit 2
  fi
  for f in "$2" "$3" "$4"; do
    [[ -f "$f" ]] || { echo "install_site.sh: $f does not exist; build the windows preset" >&2; exit 1; }
  done
  # The uninstaller's message boxes need a display.
  exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" --inside "$@"
fi
shift
prefix=$1 exe=$2 next=$3 answer=$4 server=$5

# The uninstaller's boxes need the display from the first Wine process on: the
# prefix's desktop is made by whichever comes first.
display=${DISPLAY-}
source "$(dirname "$0")/use_prefix.sh"
source "$(dirname "$0")/checks.sh"
use_prefix "$prefix"
export DISPLAY=$display

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vsk-wine-install.XXXXXX")
site_pid=
cleanup() {
  timeout 30 wineserver -k >/dev/null 2>&1 9>&-
  [[ -n "$site_pid" ]] && kill "$site_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf -- "$scratch"
}
trap cleanup EXIT

win() { local p=$1; echo "Z:${p//\//\\}"; }
fail() {
  echo "FAIL: $*" >&2
  for f in "$scratch"/*.out; do
    echo "--- $f:" >&2
    tr -d '\r' <"$f" >&2
  done
  exit 1
}

# --- the website -----------------------------------------------------------------
"$server" --dev >"$scratch/site.out" 2>&1 &
site_pid=$!
within 10 grep -q '^server: ' "$scratch/site.out" || fail "the website did not start"
site=$(sed -n 's|^server: \(http://[^/]*\)/$|\1|p' "$scratch/site.out" | head -n1)
control() { curl -s --noproxy '*' --max-time 20 -H 'Content-Type: application/json' "$@"; }

# --- a profile of scratch folders ----------------------------------------------------
# A prefix whose Desktop points into the real home would get the shortcut there.
for d in "$prefix"/drive_c/users/*/Desktop; do
  if [[ -L "$d" ]]; then
    rm -f -- "$d"
    mkdir -p -- "$d"
  fi
done
# Wine sets LOCALAPPDATA itself: the programs folder is the prefix's own, emptied
# first of what an earlier run may have left.
user_dir=$(find "$prefix/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n1)
programs="$user_dir/AppData/Local/Programs/Voskari"
installed="$programs/Voskari.exe"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Voskari'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
rm -rf -- "$programs"
find "$prefix/drive_c/users" \( -name 'Voskari.lnk' -o -name 'Uninstall Voskari.lnk' \) -delete
wine reg delete "$uninstall_key" /f >/dev/null 2>&1 9>&-
wine reg delete "$run_key" /v Voskari /f >/dev/null 2>&1 9>&-
mkdir -p "$scratch/Downloads"
export VSK_CONFIG_DIR=$(win "$scratch")
export VSK_SERVER=$site
export VSK_HEADLESS=1
config="$scratch/Voskari"

# --- setup mode --------------------------------------------------------------------
cp -- "$exe" "$scratch/Downloads/Voskari.exe"
timeout -k 5 120 wine "$scratch/Downloads/Voskari.exe" </dev/null >"$scratch/setup.out" 2>&1 9>&- &
ui_line=
find_ui() { ui_line=$(tr -d '\r' <"$scratch/setup.out" | grep -a -m1 '^UI: '); [[ -n "$ui_line" ]]; }
within 30 find_ui || fail "the downloaded copy printed no UI line"
[[ "$ui_line" =~ ^UI:\ http://127\.0\.0\.1:([0-9]+)/setup\.html\?t=([0-9a-f]{32})$ ]] ||
  fail "the downloaded copy is not in setup mode: $ui_line"
port=${BASH_REMATCH[1]} token=${BASH_REMATCH[2]}
local_api() {
  curl -s --noproxy '*' --max-time 60 -H "X-Token: $token" -H 'Content-Type: application/json' \
    "http://127.0.0.1:$port$1" "${@:2}"
}
title=$(local_api "/setup.html?t=$token" | grep -a -o -m1 '<title>[^<]*</title>')
[[ "$title" == "<title>Voskari Setup</title>" ]] || fail "the setup page's title is \"$title\""
info=$(local_api /api/setup/info)
[[ "$info" == *'"installed":false'* && "$info" == *'Programs\\Voskari"'* ]] ||
  fail "/api/setup/info said $info"
[[ ! -e "$config/ui.url" ]] || fail "setup mode wrote ui.url"
pass "a copy outside the install folder serves the setup page"

reply=$(local_api /api/setup/install -d '{"desktop":true,"startMenu":true,"startup":true}')
[[ "$reply" == '{"ok":true}' ]] || fail "/api/setup/install answered $reply"
cmp -s -- "$exe" "$installed" || fail "the installed program is not the downloaded one"
[[ ! -e "$installed.new" ]] || fail "the copy in progress was left behind"
desktop_link=$(find "$prefix/drive_c/users" -path '*/Desktop/Voskari.lnk' | head -n1)
menu=$(find "$prefix/drive_c/users" -type d -path '*/Start Menu/Programs/Voskari' | head -n1)
[[ -n "$desktop_link" ]] || fail "no Desktop shortcut"
[[ -f "$menu/Voskari.lnk" && -f "$menu/Uninstall Voskari.lnk" ]] || fail "no Start menu shortcuts"
entry=$(wine reg query "$uninstall_key" 2>/dev/null 9>&- | tr -d '\r')
for want in 'DisplayName    REG_SZ    Voskari' 'DisplayVersion    REG_SZ    1.1.0' \
  'NoModify    REG_DWORD    0x1' 'EstimatedSize    REG_DWORD' "Programs\\Voskari\\Voskari.exe\" --uninstall"; do
  [[ "$entry" == *"$want"* ]] || fail "the uninstall entry lacks \"$want\": $entry"
done
run=$(wine reg query "$run_key" /v Voskari 2>/dev/null 9>&- | tr -d '\r')
[[ "$run" == *"Programs\\Voskari\\Voskari.exe\" --background"* ]] || fail "the start-up entry is $run"
pass "installed into %LOCALAPPDATA%\\Programs\\Voskari with shortcuts, uninstall and start-up entries"

reply=$(local_api /api/setup/launch -d '{}')
[[ "$reply" == '{"ok":true}' ]] || fail "/api/setup/launch answered $reply"
within 30 test -s "$config/ui.url" || fail "the installed copy did not start (no ui.url)"
agent_url=$(tr -d '\r\n' <"$config/ui.url")
[[ "$agent_url" =~ ^http://127\.0\.0\.1:([0-9]+)/\?t=([0-9a-f]{32})$ ]] || fail "ui.url holds $agent_url"
port=${BASH_REMATCH[1]} token=${BASH_REMATCH[2]}
pass "the installed copy started"

# --- linked, then offered a newer copy ---------------------------------------------------
code=$(control -d '{"account":"demo@example.com"}' "$site/control/pair" | sed -n 's/.*"code":"\([^"]*\)".*/\1/p')
reply=$(local_api /api/link -d "{\"code\":\"$code\",\"name\":\"Wine PC\"}")
[[ "$reply" == *'"ok":true'* ]] || fail "linking answered $reply"
device_id=
linked() {
  device_id=$(control "$site/control/devices" | grep -o '"device_id":[0-9]*' | head -n1 | cut -d: -f2)
  [[ -n "$device_id" ]]
}
within 30 linked || fail "the website has no linked PC"
next_version=$(grep -a -o -m1 '##VSK-VERSION=[0-9.]*##' "$next" | sed 's/##VSK-VERSION=\(.*\)##/\1/')
[[ -n "$next_version" ]] || fail "$next carries no version marker"
{ printf '{"name":"Voskari-%s.exe","base64":"' "$next_version"; base64 -w0 "$next"; printf '"}'; } >"$scratch/upload.json"
reply=$(control --data-binary "@$scratch/upload.json" "$site/control/file")
[[ "$reply" == *'"ok":true'* ]] || fail "the website did not take the file: $reply"
reply=$(control -d "{\"device_id\":$device_id,\"version\":\"$next_version\",\"file\":\"Voskari-$next_version.exe\",\"notes\":\"Newer.\",\"auto\":true}" "$site/control/update")
[[ "$reply" == *'"ok":true'* ]] || fail "the website did not offer the update: $reply"
# A local command makes the agent send a heartbeat at once, which brings the offer.
local_api /api/local -d '{"command":"status.refresh"}' >/dev/null
updated() { grep -q "Updated to version $next_version" "$config/state.json" 2>/dev/null; }
within 90 updated || fail "no \"Updated to version $next_version\" in the new agent's log: $(cat "$config/state.json" 2>/dev/null)"
cmp -s -- "$next" "$installed" || fail "the installed program is not the newer copy"
grep -q '"from 1.1.0"' "$config/state.json" || fail "the update's log entry does not say from 1.1.0"
pass "the offered $next_version was downloaded, checked, installed itself and logged \"Updated to version\""

# --- uninstall ---------------------------------------------------------------------
within 20 test -s "$config/ui.url" || fail "the updated agent wrote no ui.url"
timeout -k 5 120 wine "$answer" Voskari yes ok </dev/null >"$scratch/answer.out" 2>&1 9>&- &
answer_pid=$!
timeout -k 5 120 wine "$installed" --uninstall </dev/null >"$scratch/uninstall.out" 2>&1 9>&-
wait "$answer_pid" || fail "the uninstaller's boxes did not both appear (answer: $?)"
[[ ! -e "$desktop_link" && ! -e "$menu" ]] || fail "shortcuts are left"
wine reg query "$uninstall_key" >/dev/null 2>&1 9>&- && fail "the uninstall entry is left"
run=$(wine reg query "$run_key" 2>/dev/null 9>&- | tr -d '\r')
[[ "$run" != *Voskari* ]] || fail "the start-up entry is left: $run"
[[ ! -e "$config" ]] || fail "the configuration folder is left"
# The install folder goes 3 s after the uninstaller ended, through cmd.exe's
# "timeout"; Wine has no timeout.exe, so its rmdir runs at once, while the
# uninstaller still runs from that folder, and Wine keeps a running program's
# file. There only the program may be left.
if [[ -e "$prefix/drive_c/windows/system32/timeout.exe" ]]; then
  within 20 test ! -e "$programs" || fail "the install folder is left"
else
  left=$(find "$programs" -type f 2>/dev/null | sed "s|$programs/||")
  [[ -z "$left" || "$left" == Voskari.exe ]] || fail "the install folder holds more than the program: $left"
fi
unlinked() { control "$site/control/devices" | grep -q '"linked":false'; }
within 10 unlinked || fail "the website still has the PC linked"
pass "--uninstall with Yes removed the files, shortcuts and entries and unlinked the PC"
echo "install_site: all checks passed in $SECONDS s"
