#!/usr/bin/env bash
# Builds the tests of the worker threads with ThreadSanitizer in ./build-tsan
# and runs them: the fetch, the application run, the workers' start and stop
# with the window, and the command-line program, which runs the same workers
# without a window. Any data race or lock-order fault fails the test.
# Usage: scripts/tsan.sh [more ctest options]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-tsan
tests=(tst_fetch tst_apply tst_workers tst_cli)
scripts/configure.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORBEL_TSAN=ON
cmake --build "$build" -j2 --target "${tests[@]}"
pattern=$(IFS='|'; echo "^(${tests[*]})\$")
ctest --test-dir "$build" --output-on-failure -R "$pattern" "$@"
