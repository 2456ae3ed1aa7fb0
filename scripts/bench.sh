#!/usr/bin/env bash
# Runs every benchmark binary of the build.
set -euo pipefail
build=${1:-build/main}
shopt -s nullglob
for b in "$build"/bin/bench_*; do echo "== $(basename "$b")"; "$b"; done
