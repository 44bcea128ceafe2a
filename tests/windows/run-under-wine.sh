#!/usr/bin/env bash
# Runs the cross-built Win32 test programs under Wine, one prefix per DPI.
#   run-under-wine.sh setup               makes the prefixes (96, 120, 144 dpi) in a temporary directory
#   run-under-wine.sh run DPI PROGRAM ... runs tests-bin/PROGRAM in that DPI's prefix
#   run-under-wine.sh cleanup             stops their servers and removes them
# NELVIK_WINDOWS_BUILD is the cross build's directory. The file that remembers where the
# prefixes are belongs to one test run: it lies in the run's service session
# (NELVIK_SERVICES_DIR, from tests/support/with-services.sh), so two runs on one build directory
# never use each other's prefixes; without a session it is the file NELVIK_WINE_STATE names.
# Exits 77 (skipped) without Wine, without the cross build, or without an X display.
set -u
skip() { echo "skipped: $*"; exit 77; }

build=${NELVIK_WINDOWS_BUILD:?}
if [ -n "${NELVIK_SERVICES_DIR:-}" ]; then
  state="$NELVIK_SERVICES_DIR/windows-wine-prefixes.path"
else
  state=${NELVIK_WINE_STATE:?}
fi
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
dpis=(96 120 144)

case "${1:-}" in
setup)
  [ -x "$wine" ] || skip "no 64-bit Wine"
  [ -f "$build/bin/nelvik.exe" ] || skip "no cross build of nelvik.exe"
  [ -n "${DISPLAY:-}" ] || skip "no X display"
  root=$(mktemp -d "${TMPDIR:-/tmp}/nelvik-wine.XXXXXX")
  echo "$root" >"$state"
  # The first start of a prefix is slow; the three are made side by side. The DPI is read when
  # the prefix's server starts, so each is set before its server ends.
  for dpi in "${dpis[@]}"; do
    (
      export WINEPREFIX="$root/dpi-$dpi"
      "$wine" wineboot -i
      "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f
      # Xvfb has no window manager: Wine would wait for one at every map and unmap.
      "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f
      "$wineserver" -w
    ) >"$root/setup-$dpi.log" 2>&1 </dev/null &
  done
  wait
  for dpi in "${dpis[@]}"; do
    if ! grep -qi '"LogPixels"=dword:' "$root/dpi-$dpi/user.reg" 2>/dev/null; then
      cat "$root/setup-$dpi.log"
      echo "prefix for $dpi dpi not made"
      exit 1
    fi
  done
  echo "prefixes in $root"
  ;;
run)
  dpi=${2:?}; program=${3:?}; shift 3
  [ -x "$wine" ] || skip "no 64-bit Wine"
  [ -f "$build/tests-bin/$program" ] || skip "no cross build of $program"
  [ -f "$state" ] || skip "no Wine prefixes"
  prefix="$(cat "$state")/dpi-$dpi"
  [ -d "$prefix" ] || skip "no Wine prefix for $dpi dpi"
  export WINEPREFIX="$prefix"
  # Wine's own background processes outlive the program: they get a file, not the test's output.
  log=$(mktemp "${TMPDIR:-/tmp}/nelvik-wine-run.XXXXXX")
  cd "$build/tests-bin"
  "$wine" "$program" "$@" >"$log" 2>&1 </dev/null
  rc=$?
  cat "$log"
  rm -f "$log"
  exit $rc
  ;;
cleanup)
  [ -f "$state" ] || exit 0
  root=$(cat "$state")
  for dpi in "${dpis[@]}"; do
    [ -d "$root/dpi-$dpi" ] && WINEPREFIX="$root/dpi-$dpi" "$wineserver" -k >/dev/null 2>&1 </dev/null &
  done
  wait
  rm -rf "$root" "$state"
  ;;
*)
  echo "usage: $0 setup | run DPI PROGRAM [ARGS...] | cleanup" >&2
  exit 2
  ;;
esac
