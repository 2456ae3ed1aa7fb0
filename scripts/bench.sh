#!/usr/bin/env bash
# Runs every benchmark binary of the build, then prints the rows of their summaries (each
# case against its raw baseline, min and median) as one table.
set -euo pipefail
build=${1:-build/main}
shopt -s nullglob
# The PostgreSQL benchmark measures on the server scripts/pg-start.sh started, when there is one.
pgenv="$(dirname "$build")/pg.env"
if [ -f "$pgenv" ]; then set -a; . "$pgenv"; set +a; fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for b in "$build"/bin/bench_*; do
  echo "== $(basename "$b")"
  "$b" | tee -a "$out"
done
echo
echo "== Summary: each case against its raw baseline"
echo "| What | Min | Median | Target |"
echo "|---|---|---|---|"
grep -E '^\| ' "$out" | grep -vE '^\| What \|' || true
