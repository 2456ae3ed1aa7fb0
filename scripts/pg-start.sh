#!/usr/bin/env bash
# Starts the local PostgreSQL cluster on 127.0.0.1 and makes a test role and database.
# Writes build/pg.env with the connection settings the pg tests read.
set -euo pipefail
command -v pg_lsclusters >/dev/null || exit 1
# The cluster's own port: it is not 5432 when that was taken when the cluster was made.
read -r ver port < <(pg_lsclusters -h | awk 'NR==1{print $1, $3}') || true
[ -n "${ver:-}" ] || exit 1
was_running=0
pg_isready -h 127.0.0.1 -p "$port" -q && was_running=1
pg_ctlcluster "$ver" main start 2>/dev/null || true
wait_ready() {
  for _ in $(seq 1 30); do pg_isready -h 127.0.0.1 -p "$port" -q && break; sleep 1; done
  pg_isready -h 127.0.0.1 -p "$port" -q
}
wait_ready || exit 1
pass=${VARNEK_PG_PASSWORD:-varnek_test}
run_psql() { if [ "$(id -u)" -eq 0 ]; then su postgres -c "psql -p $port -qAt -c \"$1\""; else psql -p "$port" -qAt -c "$1"; fi; }
# The parallel pg tests hold some 80 connections at once; a cluster this script started
# itself gets room for 300 (a running cluster of someone else's is never restarted).
if [ "$was_running" -eq 0 ] && [ "$(run_psql "show max_connections")" -lt 300 ]; then
  run_psql "alter system set max_connections = 300"
  pg_ctlcluster "$ver" main restart
  wait_ready || exit 1
fi
if [ "$(run_psql "select 1 from pg_roles where rolname='varnek_test'")" != 1 ]; then
  run_psql "create role varnek_test login createdb password '$pass'"
fi
# The tests make the daemon's read-only role of client statements (vnmtupexd --init).
run_psql "alter role varnek_test createrole"
if [ "$(run_psql "select 1 from pg_database where datname='varnek_test'")" != 1 ]; then
  run_psql "create database varnek_test owner varnek_test"
fi
mkdir -p build
cat > build/pg.env <<ENV
VARNEK_PG_HOST=127.0.0.1
VARNEK_PG_PORT=$port
VARNEK_PG_DATABASE=varnek_test
VARNEK_PG_USER=varnek_test
VARNEK_PG_PASSWORD=$pass
ENV
