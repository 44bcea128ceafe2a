#!/usr/bin/env bash
# Runs the conformance suite (the official JavaScript client against nelvik-devserver).
# Exit code 77 (skipped) when Node.js or the suite's packages are missing: `npm ci` in
# tests/conformance installs them. It runs on Debian 12's Node.js 18 as well as on 20 and later;
# the packages are pinned to exact versions (package.json and its lock), and npm's warning that
# some of them name Node.js 20 as their engine does not stop it.
set -u
suite="$1"
if ! command -v node >/dev/null 2>&1; then
  echo "SKIP: node is not installed"; exit 77
fi
if [ ! -d "$suite/node_modules/@supabase/supabase-js" ] || [ ! -d "$suite/node_modules/ws" ]; then
  echo "SKIP: run 'npm ci' in $suite first"; exit 77
fi
cd "$suite" && exec node --test --test-concurrency=1
