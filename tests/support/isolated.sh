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
# For a build with NELVIK_SANITIZE (no effect on others): stop at the first fault with a stack.
# Leaks are not looked for: Qt and GStreamer keep process-wide caches until exit, which
# LeakSanitizer reports by the hundred.
sanitizers="$(cd "$(dirname "$0")" && pwd)/sanitizers"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:halt_on_error=1:detect_stack_use_after_return=1:suppressions=$sanitizers/asan.supp}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$sanitizers/ubsan.supp}"
"$@"
