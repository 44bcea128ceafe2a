#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Nelvik needs.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git lld
  # Qt 6 and the libraries the client, the host and the dev server link
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-multimedia-dev qt6-httpserver-dev
  qt6-pdf-dev qt6-svg-dev qt6-image-formats-plugins qt6-translations-l10n qt6-l10n-tools
  qt6-qpa-plugins libqt6opengl6-dev qtkeychain-qt6-dev libgl-dev libssl-dev libsqlite3-dev
  # the client's allocator
  libmimalloc-dev
  # media: GStreamer (Qt Multimedia's back end, and the recorder's own pipeline), PulseAudio null sink for tests
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad libgstreamer1.0-dev
  gstreamer1.0-libav gstreamer1.0-pulseaudio gstreamer1.0-tools pulseaudio pulseaudio-utils sox ffmpeg
  # the app's short sounds: MP3 decoded for a plain audio output
  libmpg123-dev
  # secure store: a Secret Service in a D-Bus session
  dbus dbus-x11 gnome-keyring libsecret-tools
  # the keyring benchmark's bare libsecret baseline
  libsecret-1-dev
  # opening links and files with the desktop's default applications
  xdg-utils
  # UI tests and the local run without a desktop
  xvfb xauth x11-utils xdotool imagemagick fonts-dejavu-core
  # the app's text font (no emoji glyphs of its own) and the colour emoji font behind it
  fonts-noto-core fonts-noto-color-emoji
  # time zones for tests of local dates (daylight-saving days)
  tzdata
  # Windows host: cross compiler and Wine
  mingw-w64 g++-mingw-w64-x86-64-posix wine wine64
  # the hosted backend's migrations (supabase/), tested on a cluster of their own with pgTAP
  postgresql-15 postgresql-15-pgtap
)
# The conformance suite drives the dev server with the official JavaScript client.
# A machine that already has Node.js (often with its own npm) keeps it.
if ! command -v node >/dev/null 2>&1; then PACKAGES+=(nodejs npm); fi

# Another package install (a second set-up, the system's own upgrades) may hold the package
# locks: wait for it, within a bound, rather than fail at once. apt-get waits for the dpkg lock
# itself when told to; "apt-get update" does not wait for the lock of the package lists, so it
# is tried again while that lock is held.
lock_wait="${NELVIK_APT_LOCK_WAIT:-900}"
locked() { grep -q -E 'Could not get lock|Unable to lock' <<<"$1"; }
held_too_long() {
  echo >&2
  echo "setup-debian: another package install held the package lock for more than $lock_wait s;" \
    "run this again when it has finished (NELVIK_APT_LOCK_WAIT sets the wait in seconds)" >&2
  exit 1
}

deadline=$((SECONDS + lock_wait))
said=
until out=$($SUDO apt-get -o DPkg::Lock::Timeout="$lock_wait" update -q 2>&1); do
  if ! locked "$out"; then printf '%s\n' "$out" >&2; exit 1; fi
  if [ "$SECONDS" -ge "$deadline" ]; then printf '%s\n' "$out" >&2; held_too_long; fi
  if [ -z "$said" ]; then echo "setup-debian: waiting for another package install to finish" >&2; said=1; fi
  sleep 2
done
printf '%s\n' "$out"

if ! out=$($SUDO apt-get -o DPkg::Lock::Timeout="$lock_wait" install -y -q --no-install-recommends "${PACKAGES[@]}" 2>&1 | tee /dev/stderr); then
  if locked "$out"; then held_too_long; fi
  exit 1
fi
