#!/usr/bin/env bash
# Configures (once) and builds Quorbel, its demo, tests and benchmarks in ./build,
# with Qt 5; with --qt6, the same sources with Qt 6 in ./build-qt6.
# Usage: scripts/build.sh [--qt6]
set -euo pipefail
cd "$(dirname "$0")/.."
case ${1:-} in
    "") dir=build qt=5 ;;
    --qt6) dir=build-qt6 qt=6 ;;
    *) echo "usage: scripts/build.sh [--qt6]" >&2; exit 2 ;;
esac
scripts/configure.sh "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORBEL_QT_MAJOR="$qt"
cmake --build "$dir" -j2
