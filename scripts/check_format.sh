#!/bin/sh
# Fails when a C or C++ file that git tracks is not laid out as
# .clang-format says (clang-format 14, as Debian 12 ships it). Prints the
# places; `clang-format -i FILE` mends them.
set -eu
cd "$(dirname "$0")/.."
git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' |
    xargs -0 clang-format --dry-run --Werror
echo "check_format: every file as .clang-format says"
