#!/usr/bin/env bash
# Opens the host application on the embedded default (demo SQLite database, in-process server).
set -euo pipefail
build=${1:-build/main}
if [ -x "$build/bin/varnek" ]; then
  exec "$build/bin/varnek" "${@:2}"
fi
exec "$build/bin/rtl_selfcheck"
