#!/usr/bin/env bash
# Application benchmark: a whole ApplyProduct run of 15 entries (30 signed
# gateway calls) against the platform simulator, beside a client that opens a
# new TLS connection for every call and net::HttpClient alone.
# Usage: bench/apply.sh [--runs N]   (default 7, at most 20; about 10 s)
# Builds the benchmark first, in $BUILD_DIR (default: build; the tests must be on).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
scripts/configure.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target apply_bench >/dev/null
exec "$build/bench/apply_bench" "$@"
