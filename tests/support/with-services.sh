#!/usr/bin/env bash
# Starts what the tests use as a user's desktop would have it, then runs the command:
#   - an X server (Xvfb) when no DISPLAY is set,
#   - a PulseAudio daemon with a null sink (its monitor is the default input),
#   - a D-Bus session with an unlocked gnome-keyring (Secret Service),
#   - one GStreamer plugin registry shared by the tests.
# Everything started here is stopped when the command ends.
set -euo pipefail

work=$(mktemp -d /tmp/nelvik-services.XXXXXX)
# What the tests of one run share (the Wine prefixes' whereabouts) lives here, not in the build.
export NELVIK_SERVICES_DIR="$work"
pids=()
cleanup() {
  for pid in "${pids[@]:-}"; do kill "$pid" 2>/dev/null || true; done
  if [ -n "${PULSE_STARTED:-}" ]; then pulseaudio --kill 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$work/runtime}"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  # Xvfb takes a free display itself and writes its number once it accepts clients: two runs
  # starting at the same moment could otherwise pick the same free number and share a server.
  # -noreset: by default the server resets whenever its last client leaves, and the tests'
  # programs come and go all the time; one connecting during a reset can be turned away.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -dpi 96 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 300); do
    if [ -s "$work/display" ] || ! kill -0 "${pids[-1]}" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if ! [ -s "$work/display" ]; then
    echo "with-services: Xvfb gave no display:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":$(head -n 1 "$work/display")"
fi

if command -v pulseaudio >/dev/null; then
  export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse"
  # Kept off any session bus: with none set, the D-Bus library starts one through the X display,
  # and a daemon started there at the same moment as another run's finds its name taken and exits.
  if DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/nelvik-no-bus \
     pulseaudio --daemonize=yes --exit-idle-time=-1 --system=false --disallow-exit \
       -n --load="module-null-sink sink_name=nelvik_null" \
       --load="module-native-protocol-unix" >"$work/pulse.log" 2>&1; then
    PULSE_STARTED=1
    for _ in $(seq 1 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
    pactl set-default-sink nelvik_null >/dev/null 2>&1 || true
    pactl set-default-source nelvik_null.monitor >/dev/null 2>&1 || true
  fi
fi

# GStreamer's plugin registry, made once for the whole run. Each test has a cache directory of
# its own (isolated.sh), and every process that played or recorded sound would otherwise scan
# all plugins again: 6-8 s on two busy cores, enough to push a first recording past its wait.
export GST_REGISTRY="$work/gstreamer-registry.bin"
if command -v gst-inspect-1.0 >/dev/null; then
  gst-inspect-1.0 coreelements >/dev/null 2>&1 || true
fi

inner="$work/inner.sh"
cat >"$inner" <<'INNER'
#!/usr/bin/env bash
set -e
if command -v gnome-keyring-daemon >/dev/null; then
  mkdir -p "$NELVIK_KEYRING_HOME"
  # Unlocks (and on first use creates) the login keyring; an empty password would create none.
  eval "$(printf 'nelvik-test' | HOME="$NELVIK_KEYRING_HOME" gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
  eval "$(HOME="$NELVIK_KEYRING_HOME" gnome-keyring-daemon --start --components=secrets 2>/dev/null)" || true
  export GNOME_KEYRING_CONTROL
fi
exec "$@"
INNER
chmod +x "$inner"
export NELVIK_KEYRING_HOME="$work/keyring-home"
if command -v dbus-run-session >/dev/null; then
  dbus-run-session -- "$inner" "$@"
else
  "$inner" "$@"
fi
