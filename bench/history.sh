#!/usr/bin/env bash
# Journal benchmark: the "申请记录" window over a history.sqlite of 100,000
# gateway calls (opened to its first paint, a day filter, a title search, a
# jump to the last row, the CSV export) and of a year's daily use, on Qt's
# offscreen platform; the day's count and a run's record alone.
# Usage: bench/history.sh [--calls N] [--runs N]   (default 100000 and 7; about 30 s)
# Builds the benchmark first, in $BUILD_DIR (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
scripts/configure.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target history_bench >/dev/null
# Qt's notes about the offscreen platform and the runtime folder are no findings.
QT_QPA_PLATFORM=offscreen "$build/bench/history_bench" "$@" \
    2> >(grep -v -e 'propagateSizeHints' -e 'XDG_RUNTIME_DIR' >&2)
