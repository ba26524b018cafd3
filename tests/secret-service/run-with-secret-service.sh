#!/bin/sh
# Runs a command beside a Secret Service of its own: a private session bus (dbus-run-session) with
# an unlocked GNOME Keyring whose files live in a throwaway HOME, so the user's keyring is never
# touched. Sets KLMOBILE_TEST_SECRET_SERVICE=1 for the command when the keyring came up, so that
# tests can insist on using it. Where the tools are missing, runs the command as it is.
#
#   run-with-secret-service.sh COMMAND [ARGS...]
set -eu

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi
if ! command -v dbus-run-session >/dev/null 2>&1 || ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
  echo "run-with-secret-service: dbus-run-session or gnome-keyring-daemon is missing; running without a Secret Service" >&2
  exec "$@"
fi

home=$(mktemp -d "${TMPDIR:-/tmp}/klmobile-keyring-XXXXXX")
trap 'rm -rf "$home"' EXIT INT TERM
mkdir -m 700 "$home/run"
export HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/.local/share" \
  XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache"
unset DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL

# The newline is the (empty) login password: with nothing at all on stdin the daemon tries to ask
# for one through a graphical prompt and fails.
dbus-run-session -- sh -c '
  if echo "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null; then
    export KLMOBILE_TEST_SECRET_SERVICE=1
  else
    echo "run-with-secret-service: gnome-keyring-daemon did not start; running without a Secret Service" >&2
  fi
  "$@"
' run-with-secret-service "$@"
