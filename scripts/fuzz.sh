#!/usr/bin/env bash
# Builds every libFuzzer program of fuzz/ with clang in ./build-fuzz and runs
# each for SECONDS (default 60), starting from its seed inputs in
# fuzz/corpus/NAME/ (what it finds on the way is kept in build-fuzz/corpus/NAME/).
# A program stops at its first finding (a crash, a broken promise, or one input
# that takes longer than 10 s); the input that shows it is left in
# build-fuzz/findings/NAME/ (turn it into an ordinary test case). The others
# still run; the script fails if any found something.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
[[ $seconds =~ ^[0-9]+$ ]] || { echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2; }
build=build-fuzz
compiler=$(command -v clang++ || command -v clang++-14 || true)
[[ -n $compiler ]] || { echo "fuzz.sh: clang++ is missing (scripts/setup.sh installs it)" >&2; exit 1; }
scripts/configure.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$compiler" \
    -DQUORBEL_FUZZ=ON -DQUORBEL_TESTS=OFF
# The build configures again whenever fuzz/CMakeLists.txt changes, which
# rewrites the list of programs (fuzz/targets.txt) read below.
cmake --build "$build" --target fuzz_all -j2

status=0
found=()
while read -r name; do
    [[ -n $name ]] || continue
    corpus=$build/corpus/$name
    findings=$build/findings/$name
    mkdir -p "$corpus" "$findings"
    options=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1 -artifact_prefix="$findings/")
    [[ -f fuzz/$name.dict ]] && options+=(-dict="fuzz/$name.dict")
    echo "== $name: $seconds s"
    if ! "$build/fuzz/fuzz_$name" "${options[@]}" "$corpus" "fuzz/corpus/$name"; then
        echo "fuzz.sh: $name found a fault; the input is in $findings/" >&2
        found+=("$name")
        status=1
    fi
done <"$build/fuzz/targets.txt"
((status == 0)) || echo "fuzz.sh: findings in ${found[*]}" >&2
exit $status
