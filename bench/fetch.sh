#!/usr/bin/env bash
# Fetch benchmark: a whole GetProduct fetch (3 queries of 20 pages, 3 applied
# pages: 67 calls) against the platform simulator, beside clients making the
# same calls (a new TLS connection a call; a minimal kept-alive client, the
# simulator's own speed; net::HttpClient alone; Qt's network manager kept
# alive), and the parse of one search answer alone.
# Usage: bench/fetch.sh [--runs N]   (default 5; about 25 s)
# Builds the benchmark first, in $BUILD_DIR (default: build; the tests must be on).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
scripts/configure.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target fetch_bench >/dev/null
exec "$build/bench/fetch_bench" "$@"
