#!/usr/bin/env bash
# Configures the build folder DIR with Ninja, unless it is configured already
# (a folder whose configure failed is configured again). Where ccache is
# installed the compiler goes through it, with paths inside this clone hashed
# relative to it, so that every clone and every folder shares one cache.
# Usage: scripts/configure.sh DIR [cmake options]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
shift
[[ -f $dir/build.ninja ]] && exit 0
launcher=()
if command -v ccache >/dev/null; then
    launcher=("-DCMAKE_CXX_COMPILER_LAUNCHER=env;CCACHE_BASEDIR=$PWD;CCACHE_NOHASHDIR=1;ccache")
fi
cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
