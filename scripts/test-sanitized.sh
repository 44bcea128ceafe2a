#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UBSan in a build directory of its own and runs the
# same tests as scripts/test.sh (benchmarks and the Windows host aside). Run after
# scripts/test.sh, which installs what is needed. Sanitizer settings: tests/support/isolated.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="${NELVIK_SANITIZE_BUILD:-$here/build-sanitize}"
jobs="${NELVIK_JOBS:-$(nproc)}"

# Warnings are the normal build's business: the instrumented code draws false ones from GCC.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNELVIK_SANITIZE=ON \
  -DNELVIK_WERROR=OFF -DNELVIK_BUILD_WINDOWS_HOST=OFF -DNELVIK_BUILD_BENCH=OFF
cmake --build "$build" -j "$jobs"
"$here/tests/support/with-services.sh" \
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --label-exclude bench
