#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite through CTest.
# The tests start their own platform simulator on 127.0.0.1 and need no display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
ctest --test-dir build --output-on-failure
