#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds.
# Findings are kept beside each corpus (build/fuzz/corpus/<target>-crash-*); a target may
# have starting inputs in tests/fuzz/<library>/seeds/<target>/.
set -euo pipefail
build=${1:-build/fuzz}
seconds=${2:-4}
CXX=clang++ CC=clang cmake -S . -B "$build" -G Ninja -DVARNEK_FUZZ=ON -DVARNEK_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}"
shopt -s nullglob
for f in "$build"/bin/fuzz_*; do
  name=$(basename "$f")
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  echo "fuzzing $name for ${seconds}s"
  seeds=(tests/fuzz/*/seeds/"$name")  # read-only starting inputs, when the target has some
  "$f" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="$build/corpus/$name-" "$corpus" "${seeds[@]}" >"$corpus.log" 2>&1 \
    || { tail -50 "$corpus.log"; exit 1; }
done
