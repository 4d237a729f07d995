#!/bin/sh
# Runs the README's corvane-host examples exactly as they are written, each
# from a fresh folder whose build/bin is the build's, with a home and
# configuration folders of the test's own, in a network namespace of its
# own (so that the fixed loopback addresses of the examples meet no other
# run). Checks that each example does what the README says it does and that
# none of them writes the user's own settings file.
#
#   readme_examples.sh README.md BIN_DIR
set -eu

readme=$(realpath "$1")
bin=$(realpath "$2")

. "$(dirname "$0")/own_network.sh"

top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
failures=0

fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# Every fenced block of the README into blocks/N.LANG, in order.
mkdir "$top/blocks"
awk -v dir="$top/blocks" '
    /^```/ {
        if (inside) { inside = 0; close(file); next }
        inside = 1; n++
        lang = substr($0, 4); if (lang == "") lang = "text"
        file = sprintf("%s/%02d.%s", dir, n, lang); printf "" > file; next
    }
    inside { print > file }
' "$readme"

# A fresh folder in which build/bin is the build's.
fresh() {
    folder="$top/run$1"
    mkdir -p "$folder/build" "$folder/home"
    ln -s "$bin" "$folder/build/bin"
}

# Runs a command in the folder, in a process group of its own that is
# stopped afterwards whatever it left behind; $rc is its exit code.
run_in() {
    (
        cd "$folder"
        export HOME="$folder/home" XDG_CONFIG_HOME="$folder/home/.config" XDG_STATE_HOME="$folder/home/.local/state"
        exec setsid timeout 120 "$@"
    ) >"$folder/out" 2>&1 &
    pid=$!
    rc=0
    wait "$pid" || rc=$?
    kill -- "-$pid" 2>/dev/null || true
}

own_settings_untouched() {
    if [ -e "$folder/home/.config/corvane-host/host.ini" ]; then
        fail "$1 wrote the user's own settings file"
    fi
}

# The expected lines of a transcript appear in the output in their order; a
# settings path is the reader's own, so only its file name must agree.
in_order() {
    awk -v expected="$1" '
        BEGIN { i = 0; n = 0; while ((getline line < expected) > 0) want[n++] = line }
        function same(e, a,   name) {
            if (e ~ /^settings: \//) {
                name = e; sub(/.*\//, "/", name)
                return a ~ /^settings: \// && substr(a, length(a) - length(name) + 1) == name
            }
            return e == a
        }
        i < n && same(want[i], $0) { i++ }
        END { if (i < n) { print "missing from here on: " want[i]; exit 1 } }
    ' "$2"
}

output='^(host|notice|window|console|settings|alert|sound|object|weather|winds|voice): '
examples=0
for block in "$top"/blocks/*; do
    n=$(basename "$block")
    case "$n" in
    *.text)
        head -n 1 "$block" | grep -q '^\$ build/bin/corvane-host' || continue
        examples=$((examples + 1))
        fresh "$n"
        command=$(head -n 1 "$block" | cut -c 3-)
        tail -n +2 "$block" | grep -Ev "$output" >"$folder/input" || true
        tail -n +2 "$block" | grep -E "$output" >"$folder/expected" || true
        run_in sh -c "$command <input"
        [ "$rc" -eq 0 ] || fail "the transcript $n ended with $rc"
        if ! in_order "$folder/expected" "$folder/out" >"$folder/diff"; then
            fail "the transcript $n: $(cat "$folder/diff")"
            cat "$folder/out"
        fi
        own_settings_untouched "the transcript $n"
        ;;
    *.sh)
        grep -q 'build/bin/corvane-host' "$block" || continue
        examples=$((examples + 1))
        fresh "$n"
        run_in sh -e "$block"
        if [ "$rc" -ne 0 ]; then
            fail "the example $n ended with $rc"
            cat "$folder/out"
        fi
        # The two pilots see each other.
        if grep -q 'corvane-relay-server' "$block"; then
            for callsign in ABC123 XYZ789; do
                grep -q "^object: name=$callsign " "$folder/out" || fail "the example $n shows no object $callsign"
            done
        fi
        own_settings_untouched "the example $n"
        ;;
    esac
    echo "ran $n"
done

[ "$examples" -ge 3 ] || fail "only $examples corvane-host examples found in $readme"
[ "$failures" -eq 0 ] || exit 1
echo "all $examples examples of the README work as written"
