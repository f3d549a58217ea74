#!/usr/bin/env bash
# Configures (once) and builds Quorbel, its demo, tests and benchmarks in ./build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/configure.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j2
