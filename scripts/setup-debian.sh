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
  # media: GStreamer backend of Qt Multimedia, PulseAudio null sink for tests
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-libav gstreamer1.0-pulseaudio gstreamer1.0-tools pulseaudio pulseaudio-utils sox ffmpeg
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
)
# The conformance suite drives the dev server with the official JavaScript client.
# A machine that already has Node.js (often with its own npm) keeps it.
if ! command -v node >/dev/null 2>&1; then PACKAGES+=(nodejs npm); fi

$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${PACKAGES[@]}"
