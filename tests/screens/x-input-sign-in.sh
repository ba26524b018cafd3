#!/usr/bin/env bash
# Drives klmobile with real X input (xdotool) on the X server that xvfb-run started: from the settings
# tab it signs in, typing the password after a Tab, then signs out through the confirmation alert and
# quits with Ctrl+Q. Each step is checked by its effect on the preferences file (the default user name
# is stored while credentials are remembered). Exits 0 when every step had its effect.
#
# Environment: KLMOBILE (the program), XDG_CONFIG_HOME and the rest set up by the caller, which has
# pointed the apiServer setting at a running local service and made the settings tab the first one.
# Points in the 320 x 480 window: SIGN_IN_BUTTON, EMAIL_FIELD, ALERT_CONFIRM ("X Y" each).
set -u

prefs="$XDG_CONFIG_HOME/KLMobile/Preferences.plist"
fail() {
  echo "x-input: $*" >&2
  exit 1
}
# Polls a condition for up to about 15 s.
eventually() {
  local i
  for i in $(seq 1 150); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}
remembered() { grep -qa 'demo@example.com' "$prefs" 2>/dev/null; }
forgotten() { ! remembered; }

"$KLMOBILE" &
app=$!
trap 'kill "$app" 2>/dev/null' EXIT

window=$(xdotool search --sync --onlyvisible --name '^KLMobile$' | head -n 1)
[ -n "$window" ] || fail "the window did not open"
xdotool windowfocus --sync "$window" 2>/dev/null || true
click() {
  # shellcheck disable=SC2086
  xdotool mousemove --window "$window" $1 click 1
}
sleep 1  # the first frames

# Settings, signed out: "Sign In or Sign Up" slides the sign-in screen in.
click "$SIGN_IN_BUTTON"
sleep 1
click "$EMAIL_FIELD"
xdotool type --delay 30 'demo@example.com'
# Tab leaves the e-mail field: the password must not land in it.
xdotool key Tab
xdotool type --delay 30 'demo1234'
xdotool key Return
eventually remembered || fail "signing in did not start (was the password typed into the e-mail field?)"
sleep 2
remembered || fail "the service refused the sign-in"
sleep 1  # the sign-in screen slides out, the settings come back

# Signed in: the same button reads "Sign Out" and asks first.
click "$SIGN_IN_BUTTON"
sleep 1
click "$ALERT_CONFIRM"
eventually forgotten || fail "signing out did not forget the credentials"

xdotool key ctrl+q
for _ in $(seq 1 100); do
  if ! kill -0 "$app" 2>/dev/null; then
    wait "$app"
    status=$?
    trap - EXIT
    [ "$status" -eq 0 ] || fail "klmobile ended with $status after Ctrl+Q"
    exit 0
  fi
  sleep 0.1
done
fail "Ctrl+Q did not quit"
