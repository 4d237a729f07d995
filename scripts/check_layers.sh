#!/bin/sh
# Fails, naming the file and the include, when a file of plugin/ includes a
# header of a higher floor (or of a sibling subsystem, or of the host).
# Floors, lowest first: core and text; net; traffic; weather, atc and peer;
# ui; app.
set -eu
cd "$(dirname "$0")/.."

floor() {
    case "$1" in
    core | text) echo 1 ;;
    net) echo 2 ;;
    traffic) echo 3 ;;
    weather | atc | peer) echo 4 ;;
    ui) echo 5 ;;
    app) echo 6 ;;
    *) echo 0 ;;
    esac
}

status=0
for file in $(find plugin -name '*.cpp' -o -name '*.h' | sort); do
    own=$(echo "$file" | cut -d/ -f2)
    own_floor=$(floor "$own")
    grep -n '^#include "' "$file" | while IFS= read -r line; do
        target=$(echo "$line" | sed 's/^[0-9]*:#include "\([^"]*\)".*/\1/')
        folder=$(echo "$target" | cut -d/ -f1)
        [ "$folder" = "plugin" ] && folder=$(echo "$target" | cut -d/ -f2)
        case "$folder" in
        sdk | platform) continue ;;
        host) echo "$file: $line: the plug-in includes host code" ;;
        esac
        target_floor=$(floor "$folder")
        [ "$target_floor" -eq 0 ] && continue
        if [ "$target_floor" -gt "$own_floor" ]; then
            echo "$file: $line: $folder/ is above $own/"
        elif [ "$target_floor" -eq "$own_floor" ] && [ "$own_floor" -eq 4 ] && [ "$folder" != "$own" ]; then
            echo "$file: $line: $folder/ and $own/ are sibling subsystems"
        fi
    done
done >/tmp/check_layers.$$ || true
if [ -s /tmp/check_layers.$$ ]; then
    cat /tmp/check_layers.$$
    status=1
fi
rm -f /tmp/check_layers.$$
[ $status -eq 0 ] && echo "check_layers: every include looks down"
exit $status
