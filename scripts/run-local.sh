#!/usr/bin/env bash
# Installs what is needed, builds, starts a local backend with demo data and runs the client
# against it. The demo users and their passwords are printed by the server.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="${NELVIK_BUILD:-$here/build}"
state="${NELVIK_LOCAL_STATE:-$HOME/.local/state/nelvik-devserver}"
port="${NELVIK_PORT:-54321}"

"$here/scripts/setup-debian.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"

mkdir -p "$state"
# A config left by an earlier run (another port, another database) must not pass for this one.
config="$build/bin/data/nelvik.conf"
rm -f "$config"
"$build/bin/nelvik-devserver" --db "$state/backend.sqlite" --port "$port" --seed-demo \
  --write-client-config "$config" &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 1 300); do
  [ -s "$config" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$config" ] || ! kill -0 "$server" 2>/dev/null; then
  echo "The local backend did not start (is port $port taken? NELVIK_PORT picks another)." >&2
  exit 1
fi

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: starting the client under Xvfb (screen :77)." >&2
  Xvfb :77 -screen 0 1920x1080x24 >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $server $xvfb 2>/dev/null || true' EXIT
  export DISPLAY=:77
  sleep 1
fi
QT_MEDIA_BACKEND=gstreamer "$build/bin/nelvik" "$@"
