#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite through CTest:
# the ordinary build's tests (Qt 5), the same tests built with Qt 6, then the
# Qt 5 tests under AddressSanitizer and UndefinedBehaviorSanitizer
# (scripts/sanitize.sh), then every fuzz program for 20 s (scripts/fuzz.sh).
# The tests start their own platform simulator on 127.0.0.1 and need no display.
# Usage: scripts/test.sh [--quick]   (--quick: the ordinary build's tests only)
set -euo pipefail
cd "$(dirname "$0")/.."
quick=false
case ${1:-} in
    --quick) quick=true ;;
    "") ;;
    *) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
esac
step() { printf '\n=== %s (%s)\n' "$1" "$(date +%T)"; }
scripts/setup.sh
step "ordinary build and tests"
scripts/build.sh
ctest --test-dir build --output-on-failure
$quick && exit 0
step "the same with Qt 6"
scripts/build.sh --qt6
ctest --test-dir build-qt6 --output-on-failure
step "address and undefined-behaviour checks"
scripts/sanitize.sh
step "fuzzing, 20 s a program"
scripts/fuzz.sh 20
step "all passed"
