#!/bin/sh
# Builds everything, then starts corvane-host with the plug-in loaded.
# Extra arguments go to corvane-host (see: corvane-host --help).
set -eu
cd "$(dirname "$0")/.."
./scripts/build.sh
exec ./build/bin/corvane-host "$@"
