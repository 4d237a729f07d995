#!/bin/sh
# Builds the whole project with clang and a sanitizer in a folder of its own
# and runs tests under it:
#   scripts/sanitize.sh asan   every test, AddressSanitizer + UndefinedBehaviorSanitizer
#   scripts/sanitize.sh tsan   the tests that run threads, ThreadSanitizer
# Any report fails the run; the only suppression (scripts/tsan.supp) is a
# library Debian builds without ThreadSanitizer.
set -eu
cd "$(dirname "$0")/.."
kind=${1:-asan}
case "$kind" in
asan)
    flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    filter=""
    ;;
tsan)
    flags="-fsanitize=thread -fno-omit-frame-pointer"
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$(pwd)/scripts/tsan.supp"
    # The threaded parts: server session threads, the console from several
    # threads, the weather fetch, the peer transport (PeerSession,
    # PeerHostile, PeerNatResolver, PeerChannels) and voice (PeerVoice).
    # ctest matches case-sensitively.
    filter="Session|LogOn|Console|Metar|Weather|Peer|Mesh|Voice|Transport|Fault|Atc|Server|Controller|RogerWilco"
    ;;
*)
    echo "usage: $0 asan|tsan" >&2
    exit 2
    ;;
esac
./scripts/setup.sh
dir="build-$kind"
if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
        -DCMAKE_CXX_FLAGS="$flags -O1 -g" -DCMAKE_C_FLAGS="$flags -O1 -g" \
        -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
        -DCORVANE_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$dir" -j "$(nproc)" >"$dir/build.log" 2>&1 || { tail -40 "$dir/build.log"; exit 1; }
cd "$dir"
# The test with a real FlightGear (label "flightgear") runs in the plain
# suite only: FlightGear is not built with the sanitizer.
if [ -n "$filter" ]; then
    ctest --output-on-failure -j "$(nproc)" --timeout 300 -LE flightgear -R "$filter"
else
    ctest --output-on-failure -j "$(nproc)" --timeout 300 -LE flightgear
fi
