#!/usr/bin/env bash
# Start-up benchmark: time from process start to the main window's first
# expose, and resident memory then, for Quorbel's main window and for a bare
# QMainWindow started the same way; median of several runs, side by side.
# Usage: bench/startup.sh [RUNS]   (default 11)
# Builds the probe first, in $BUILD_DIR (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-11}
build=${BUILD_DIR:-build}
scripts/configure.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target startup_probe resouses >/dev/null
probe=$(cd "$build/bench" && pwd)/startup_probe

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$build/resouses" "$work/"

measure() { # $1: label, rest: probe arguments
    local label=$1; shift
    local times=() mems=()
    for ((i = 0; i < runs; i++)); do
        local start out
        start=$(date +%s%N)
        out=$(cd "$work" && "$probe" "$@" 2>/dev/null)
        times+=($(( ($(cut -d' ' -f1 <<<"$out") - start) / 1000000 )))
        mems+=("$(cut -d' ' -f2 <<<"$out")")
    done
    local t m
    t=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$((runs / 2 + 1))p")
    m=$(printf '%s\n' "${mems[@]}" | sort -n | sed -n "$((runs / 2 + 1))p")
    echo "$label $t $m"
}

run_all() {
    measure bare --bare
    measure quorbel
}

if [[ -z ${DISPLAY:-} ]] && command -v xvfb-run >/dev/null; then
    exec xvfb-run -a "$0" "$runs" # a real X server, as a desktop has
elif [[ -z ${DISPLAY:-} ]]; then
    export QT_QPA_PLATFORM=offscreen
fi
results=$(run_all)

read -r _ bare_ms bare_kib <<<"$(sed -n 1p <<<"$results")"
read -r _ q_ms q_kib <<<"$(sed -n 2p <<<"$results")"
printf 'median of %d runs      start-up to first expose   resident memory\n' "$runs"
printf 'bare QMainWindow        %6d ms                  %7d KiB\n' "$bare_ms" "$bare_kib"
printf 'Quorbel main window     %6d ms                  %7d KiB\n' "$q_ms" "$q_kib"
awk -v a="$q_ms" -v b="$bare_ms" -v c="$q_kib" -v d="$bare_kib" \
    'BEGIN { printf "ratio                   %6.2fx                    %7.2fx   (goal: within 1.30x)\n", a / b, c / d }'
