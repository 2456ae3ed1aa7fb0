#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in its own folder and
# runs every test there; a sanitizer's report fails the test that raised it.
set -uo pipefail
build=${1:-build/sanitize}
cmake -S . -B "$build" -G Ninja -DVARNEK_SANITIZE=ON -DVARNEK_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build "$build" -j "${JOBS:-$(nproc)}" || exit 1
bash scripts/pg-start.sh || echo "PostgreSQL could not be started; the pg tests will skip."
[ -f build/pg.env ] && set -a && . build/pg.env && set +a
# Qt and the system libraries are not instrumented: their leaks at exit are not ours to mend.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
log="$build/ctest.log"
(cd "$build" && ctest --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 1200) 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
echo
grep -E '^[0-9]+% tests passed' "$log" || echo "ctest did not finish"
exit "$status"
