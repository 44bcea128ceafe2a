#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test (CTest prints the summary).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="${NELVIK_BUILD:-$here/build}"
jobs="${NELVIK_JOBS:-$(nproc)}"

"$here/scripts/setup-debian.sh"
# NELVIK_LINE_TABLES_ONLY=ON (as .ci/run sets it) keeps line tables only as debug info.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNELVIK_LINE_TABLES_ONLY="${NELVIK_LINE_TABLES_ONLY:-OFF}"
cmake --build "$build" -j "$jobs"
if [ -f "$here/tests/conformance/package.json" ]; then
  (cd "$here/tests/conformance" && npm ci --no-audit --no-fund --loglevel=error)
fi
"$here/tests/support/with-services.sh" \
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --label-exclude bench
