# Steps shared by the Wine test scripts (sourced): a passed check's line, and
# polling a command until it succeeds or its time is up.
pass() { echo "ok: $*"; }
# Polls a command for up to $1 seconds.
within() {
  local limit=$1
  shift
  local end=$((SECONDS + limit))
  while ((SECONDS < end)); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}
