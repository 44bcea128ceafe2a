#!/usr/bin/env bash
# Runs a command beside a PostgreSQL cluster of its own: made in a temporary folder, reachable
# only through a unix socket there, with the hosted platform's stand-in and our migrations
# applied and pgTAP installed. PGHOST, PGPORT, PGUSER and PGDATABASE point the command at it.
# The cluster is stopped and removed when the command ends, whether it passed or not.
# PostgreSQL refuses to run as root: as root the server runs as the user "postgres".
# Exit code 77 (skipped) when PostgreSQL 15 or pgTAP is not installed (scripts/setup-debian.sh).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
bindir="${NELVIK_PG_BINDIR:-/usr/lib/postgresql/15/bin}"
if [ ! -x "$bindir/initdb" ] || [ ! -x "$bindir/pg_ctl" ] || ! command -v psql >/dev/null; then
  echo "SKIP: PostgreSQL 15 is not installed (scripts/setup-debian.sh)"; exit 77
fi
if [ ! -f "$("$bindir/pg_config" --sharedir 2>/dev/null || echo /usr/share/postgresql/15)/extension/pgtap.control" ] \
   && [ ! -f /usr/share/postgresql/15/extension/pgtap.control ]; then
  echo "SKIP: pgTAP is not installed (scripts/setup-debian.sh)"; exit 77
fi

as_server=()
if [ "$(id -u)" -eq 0 ]; then
  # The server's user must reach the folder: /tmp, whatever TMPDIR names.
  work=$(mktemp -d /tmp/nelvik-pg.XXXXXX)
  chown postgres: "$work"
  as_server=(runuser -u postgres --)
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/nelvik-pg.XXXXXX")
fi
chmod 700 "$work"

stop() {
  if [ -f "$work/data/postmaster.pid" ]; then
    "${as_server[@]}" "$bindir/pg_ctl" -D "$work/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap stop EXIT
# Should this script be killed outright (a test's time limit), a watchdog outside its process
# tree still stops the server once the script is gone.
( setsid bash -c 'tail --pid="$1" -f /dev/null
    if [ -f "$2/data/postmaster.pid" ]; then "${@:4}" "$3/pg_ctl" -D "$2/data" -m immediate -w stop; fi
    rm -rf "$2"' watchdog "$$" "$work" "$bindir" "${as_server[@]}" >/dev/null 2>&1 </dev/null & )

"${as_server[@]}" "$bindir/initdb" -D "$work/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 \
  --no-sync >"$work/initdb.log" 2>&1 || { cat "$work/initdb.log" >&2; exit 1; }
# No TCP at all; the socket lives in the private folder. Durability is not needed here.
"${as_server[@]}" "$bindir/pg_ctl" -D "$work/data" -w -t 60 -l "$work/server.log" \
  -o "-c listen_addresses= -k $work -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c wal_level=logical" \
  start >/dev/null || { cat "$work/server.log" >&2; exit 1; }

export PGHOST="$work" PGPORT=5432 PGUSER=postgres PGDATABASE=postgres
unset PGPASSWORD PGSERVICE PGOPTIONS || true

apply() { PGOPTIONS="-c client_min_messages=warning" psql -X -q -v ON_ERROR_STOP=1 -f "$1" >/dev/null; }
apply "$repo/supabase/tests/platform.sql"
for migration in "$repo"/supabase/migrations/*.sql; do apply "$migration"; done
psql -X -q -v ON_ERROR_STOP=1 -c 'create extension if not exists pgtap with schema extensions' >/dev/null

"$@"
