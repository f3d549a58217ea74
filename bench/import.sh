#!/usr/bin/env bash
# Import benchmark: the import dialog looking into hostile browser profiles
# round after round while it is used (the longest wait for input on the GUI
# thread), "取消" during an import, and Ctrl+C to quorbel-cli import (the
# time until each has stopped). Runs under a virtual X server (xvfb-run) when
# there is no display and it is installed, else on Qt's offscreen platform.
# Usage: bench/import.sh [--rounds N]     (default 10)
# Builds the benchmark first, in $BUILD_DIR (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
scripts/configure.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target import_bench quorbel-cli >/dev/null
run=("$build/bench/import_bench" --cli "$build/quorbel-cli" "$@")
if [[ -z ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]]; then
    if command -v xvfb-run >/dev/null; then
        run=(xvfb-run -a "${run[@]}")
    else
        export QT_QPA_PLATFORM=offscreen
    fi
fi
"${run[@]}" 2> >(grep -v -e 'propagateSizeHints' -e 'XDG_RUNTIME_DIR' -e 'qt.svg' >&2)
