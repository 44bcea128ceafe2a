#!/usr/bin/env bash
# Runs the command on a D-Bus session bus of its own, for a test that takes a bus name or fakes
# a desktop service. On the shared session of with-services.sh every test program and whatever
# that bus starts on demand (a real desktop portal, say) would race for the same names; here
# the test is alone, and the bus starts nothing by itself (it has no service directories), so
# no real service can take a name before the test's fake does.
set -euo pipefail
if ! command -v dbus-run-session >/dev/null; then
  echo "private-bus: dbus-run-session is not installed" >&2
  exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/nelvik-bus.XXXXXX")
trap 'rm -rf "$work"' EXIT
cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
status=0
dbus-run-session --config-file="$work/bus.conf" -- "$@" || status=$?
exit "$status"
