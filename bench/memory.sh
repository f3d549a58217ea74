#!/usr/bin/env bash
# Memory benchmark: resident memory after the first and the last of fifty
# fetches in a row ("获取列表", goal: within 5 MiB), and after the first and the
# last of twenty login windows opened, loaded and closed (goal: within
# 10 MiB), on the platform simulator, headless.
# Usage: bench/memory.sh [FETCHES [LOGINS]]   (default 50 20; about 1 minute)
# Builds the benchmark first, in $BUILD_DIR (default: build; the tests must be on).
set -euo pipefail
cd "$(dirname "$0")/.."
fetches=${1:-50}
logins=${2:-20}
build=${BUILD_DIR:-build}
scripts/configure.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target memory_bench resouses >/dev/null
export QT_QPA_PLATFORM=offscreen
"$build/bench/memory_bench" fetches "$fetches" 2>/dev/null
"$build/bench/memory_bench" login "$logins" 2>/dev/null
