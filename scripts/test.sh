#!/usr/bin/env bash
# Runs every test: ctest on the main build (PostgreSQL started for the pg tests), then each
# fuzzer for a few seconds.
set -uo pipefail
build=${1:-build/main}
fuzzbuild=${2:-build/fuzz}
bash scripts/pg-start.sh || echo "PostgreSQL could not be started; the pg tests will skip."
[ -f build/pg.env ] && set -a && . build/pg.env && set +a
status=0
(cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 600) || status=1
bash scripts/fuzz.sh "$fuzzbuild" 4 || status=1
exit $status
