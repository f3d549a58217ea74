#!/usr/bin/env bash
# Builds every libFuzzer program of fuzz/ with clang in ./build-fuzz and runs
# each for SECONDS (default 60), starting from its seed inputs in
# fuzz/corpus/NAME/ (what it finds on the way is kept in build-fuzz/corpus/NAME/).
# Fails on the first finding; the input that shows it is left in
# build-fuzz/findings/NAME/ (turn it into an ordinary test case).
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
[[ $seconds =~ ^[0-9]+$ ]] || { echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2; }
build=build-fuzz
compiler=$(command -v clang++ || command -v clang++-14 || true)
[[ -n $compiler ]] || { echo "fuzz.sh: clang++ is missing (scripts/setup.sh installs it)" >&2; exit 1; }
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$compiler" \
        -DQUORBEL_FUZZ=ON -DQUORBEL_TESTS=OFF "${launcher[@]}" >/dev/null
fi
cmake --build "$build" --target fuzz_all -j2

status=0
while read -r name; do
    [[ -n $name ]] || continue
    corpus=$build/corpus/$name
    findings=$build/findings/$name
    mkdir -p "$corpus" "$findings"
    options=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$findings/")
    [[ -f fuzz/$name.dict ]] && options+=(-dict="fuzz/$name.dict")
    echo "== $name: $seconds s"
    if ! "$build/fuzz/fuzz_$name" "${options[@]}" "$corpus" "fuzz/corpus/$name"; then
        echo "fuzz.sh: $name found a fault; the input is in $findings/" >&2
        status=1
    fi
done <"$build/fuzz/targets.txt"
exit $status
