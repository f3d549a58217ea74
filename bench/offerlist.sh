#!/usr/bin/env bash
# Offer list benchmark: MainWindow::filtrate_apply_list (keep and drop filters,
# price sort, table fill) for 1,000, 10,000 and 100,000 offers beside a bare
# QTableWidget fill of the same cells, on Qt's offscreen platform; the parts
# alone; and the parse of the records into rows, per 1,000 offers.
# Usage: bench/offerlist.sh [offerlist_bench options, e.g. --sizes 10000 --runs 15]
# Builds the benchmark first, in $BUILD_DIR (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
scripts/configure.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target offerlist_bench >/dev/null
# Qt's notes about the offscreen platform and the runtime folder are no findings.
QT_QPA_PLATFORM=offscreen "$build/bench/offerlist_bench" "$@" \
    2> >(grep -v -e 'propagateSizeHints' -e 'XDG_RUNTIME_DIR' >&2)
