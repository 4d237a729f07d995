#!/bin/sh
# The plug-in exports exactly its five entry points with C linkage (plus
# what the linker adds), under undecorated names.
set -eu
lib="$1"
exports=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TW]$/ {print $3}' | sort)
expected=$(printf '%s\n' DLLGetReferenceNumber DLLGetSDKVersion DLLInit DLLInitPrivate DLLKill | sort)
if [ "$exports" != "$expected" ]; then
    echo "exported functions differ:"
    echo "$exports"
    exit 1
fi
echo "exports: $(echo $exports)"
