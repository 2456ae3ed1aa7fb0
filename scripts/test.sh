#!/usr/bin/env bash
# Runs every test: ctest on the main build (PostgreSQL started for the pg tests), then each
# fuzzer for a few seconds; ends with ctest's summary line.
set -uo pipefail
build=${1:-build/main}
fuzzbuild=${2:-build/fuzz}
bash scripts/pg-start.sh || echo "PostgreSQL could not be started; the pg tests will skip."
[ -f build/pg.env ] && set -a && . build/pg.env && set +a
status=0
log="$build/ctest.log"
(cd "$build" && ctest --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 600) 2>&1 | tee "$log"
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1
bash scripts/fuzz.sh "$fuzzbuild" "${FUZZ_SECONDS:-4}" || status=1
echo
grep -E '^[0-9]+% tests passed' "$log" || echo "ctest did not finish"
exit $status
