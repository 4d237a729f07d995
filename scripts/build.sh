#!/bin/sh
# Configures and builds the project in ./build (installing what is missing).
# The compiler's output goes to build/build.log; it is shown when the build
# fails. CORVANE_WERROR=1 (as CI sets it) turns every warning into an error.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
werror=OFF
[ "${CORVANE_WERROR:-0}" = 1 ] && werror=ON
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=$werror >/dev/null
if ! cmake --build build -j "$(nproc)" >build/build.log 2>&1; then
    tail -60 build/build.log
    echo "build: FAILED (whole log: build/build.log)" >&2
    exit 1
fi
