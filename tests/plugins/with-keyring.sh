#!/usr/bin/env bash
# Runs the command in a D-Bus session of its own with an unlocked gnome-keyring whose login
# collection exists (it is created on first unlock with a non-empty password), so the test
# does not depend on a keyring left by earlier runs. NELVIK_KEYRING_PASSWORD="" leaves the
# keyring without a login collection: reads answer, writes wait on a prompt no one answers.
set -euo pipefail
if ! command -v dbus-run-session >/dev/null || ! command -v gnome-keyring-daemon >/dev/null; then
  exec "$@"
fi
keyring_home=$(mktemp -d "${TMPDIR:-/tmp}/nelvik-keyring.XXXXXX")
export NELVIK_KEYRING_HOME="$keyring_home"
export NELVIK_KEYRING_PASSWORD="${NELVIK_KEYRING_PASSWORD-nelvik-test}"
inner='
eval "$(printf "%s" "$NELVIK_KEYRING_PASSWORD" | HOME="$NELVIK_KEYRING_HOME" gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"
eval "$(HOME="$NELVIK_KEYRING_HOME" gnome-keyring-daemon --start --components=secrets 2>/dev/null)"
exec "$@"'
# Whatever the bus starts on demand (the keyring's prompter, and the accessibility bus a GTK
# prompter pulls in) can outlive the session and keep the test's output open, which CTest then
# waits on until its time-out. No accessibility bus is asked for, and the session runs in a
# process group of its own that goes when the test ends.
export NO_AT_BRIDGE=1
session=
trap 'if [ -n "$session" ]; then kill -TERM -- "-$session" 2>/dev/null || true; fi; rm -rf "$keyring_home"' EXIT
trap 'exit 143' TERM INT
setsid dbus-run-session -- bash -c "$inner" bash "$@" &
session=$!
status=0
wait "$session" || status=$?
exit "$status"
