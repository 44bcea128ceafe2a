#!/usr/bin/env bash
# Runs one test process with its own temporary HOME and XDG directories, so nothing leaks
# between tests or into the user's files. The D-Bus session, PulseAudio and the X display of
# with-services.sh stay shared (they are found through variables, not through HOME).
set -u
root=$(mktemp -d "${TMPDIR:-/tmp}/nelvik-test.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home" "$root/config" "$root/data" "$root/cache" "$root/state" "$root/tmp"
export HOME="$root/home"
export XDG_CONFIG_HOME="$root/config"
export XDG_DATA_HOME="$root/data"
export XDG_CACHE_HOME="$root/cache"
export XDG_STATE_HOME="$root/state"
export NELVIK_TEST_TMP="$root/tmp"
export QT_QPA_PLATFORM="${NELVIK_TEST_QPA:-offscreen}"
export QT_MEDIA_BACKEND="${QT_MEDIA_BACKEND:-gstreamer}"
export LC_ALL=C.UTF-8
"$@"
