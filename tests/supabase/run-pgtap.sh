#!/usr/bin/env bash
# Runs every pgTAP file of supabase/tests/database against the cluster of with-postgres.sh and
# fails when a file errors, a test fails or a plan is not met.
set -uo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
failed=0
for file in "$repo"/supabase/tests/database/*.test.sql; do
  out=$(PGOPTIONS='-c search_path=public,extensions' psql -X -q -t -A -v ON_ERROR_STOP=1 -f "$file" 2>&1)
  status=$?
  if [ $status -ne 0 ] || grep -qE '^not ok|^# Looks like|^1\.\.0$' <<<"$out" || ! grep -qE '^ok ' <<<"$out"; then
    echo "FAIL: $(basename "$file")"; echo "$out"; failed=1
  else
    echo "PASS: $(basename "$file") ($(grep -cE '^ok ' <<<"$out") tests)"
  fi
done
exit $failed
