#!/usr/bin/env bash
# Builds Quorbel and its tests with AddressSanitizer and UndefinedBehaviorSanitizer
# in ./build-asan, and runs every test except those that start the embedded
# browser (Chromium is not built for the sanitizers) or build the package.
# Any memory fault, leak or undefined behaviour fails the test that shows it.
# Usage: scripts/sanitize.sh [more ctest options]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-asan
scripts/configure.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORBEL_ASAN=ON
cmake --build "$build" -j2
ctest --test-dir "$build" --output-on-failure --label-exclude 'browser|package' "$@"
