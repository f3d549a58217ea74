#!/usr/bin/env bash
# Responsiveness benchmark: random use of the main window (row clicks, arrow
# keys, sort clicks, typing, the row menu, fetches, pauses) while the platform
# simulator holds most offer pictures back; prints the longest wait for input
# on the GUI thread and the time to quit with downloads still waiting. Runs
# under a virtual X server (xvfb-run) when there is no display and it is
# installed, else on Qt's offscreen platform.
# Usage: bench/responsiveness.sh [--seconds N] [--seed S]     (default 180 s)
# Builds the benchmark first, in $BUILD_DIR (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
scripts/configure.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target responsiveness_bench >/dev/null
run=("$build/bench/responsiveness_bench" "$@")
if [[ -z ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]]; then
    if command -v xvfb-run >/dev/null; then
        run=(xvfb-run -a "${run[@]}")
    else
        export QT_QPA_PLATFORM=offscreen
    fi
fi
# Qt's notes about the offscreen platform and the runtime folder are no findings.
"${run[@]}" 2> >(grep -v -e 'propagateSizeHints' -e 'XDG_RUNTIME_DIR' -e 'grabbing the keyboard' -e 'support raise' >&2)
