#!/usr/bin/env bash
# The daily run's speed: quorbel-cli apply as a timer starts it (the fetch, then
# 15 offers followed and applied for, recorded in a journal a year old) at a
# 30 ms round trip (a relay on 127.0.0.1, bench/delayrelay.py), against a
# kept-alive replay of the same calls through the same relay.
# Usage: bench/daily.sh [--runs N] [--delay-ms MS]   (default 7 and 15 each way; about a minute)
# BASE_CLI_DEMO=path/to/quorbel-cli-demo adds another build's program to the rounds.
# Builds the benchmark first, in $BUILD_DIR (default: build; the tests must be on).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
scripts/configure.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target daily_bench >/dev/null
exec "$build/bench/daily_bench" "$@"
