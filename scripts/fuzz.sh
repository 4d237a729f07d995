#!/bin/sh
# Builds the fuzz targets (clang, libFuzzer) and runs each one from its seed
# corpus in fuzz/corpus for a bounded time:
#   scripts/fuzz.sh            20 s per target
#   scripts/fuzz.sh 3600       a long campaign: one hour per target
# New inputs go to build-fuzz/corpus/<target>; a crash leaves its input in
# build-fuzz/crashes and fails the run. Each target's seconds and executions
# are printed, and its whole log kept in build-fuzz/<target>.log.
# JOBS (default 2) is the number of parallel build jobs.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-20}
./scripts/setup.sh
root=$(pwd)
dir="$root/build-fuzz"
if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" -DCORVANE_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
        -DBUILD_TESTING=OFF -DCORVANE_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$dir" --target fuzz -j "${JOBS:-2}" >"$dir/build.log" 2>&1 || { tail -40 "$dir/build.log"; exit 1; }
mkdir -p "$dir/crashes"
status=0
for target in "$dir"/bin/fuzz_*; do
    name=$(basename "$target" | sed 's/^fuzz_//')
    seeds="$root/fuzz/corpus/$name"
    work="$dir/corpus/$name"
    mkdir -p "$work"
    dict=""
    [ -f "$root/fuzz/$name.dict" ] && dict="-dict=$root/fuzz/$name.dict"
    echo "fuzz: $name for ${seconds}s"
    # shellcheck disable=SC2086
    if ! "$target" -max_total_time="$seconds" -detect_leaks=0 -print_final_stats=1 $dict \
        -artifact_prefix="$dir/crashes/$name-" "$work" "$seeds" >"$dir/$name.log" 2>&1; then
        echo "fuzz: $name FAILED"
        tail -30 "$dir/$name.log"
        status=1
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/$name.log" | tail -1)
    echo "fuzz: $name ran ${seconds}s, ${runs:-?} executions"
done
exit $status
