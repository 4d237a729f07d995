#!/bin/sh
# Starts ./scripts/run.sh, then a second one beside it, in a network
# namespace of their own (run.sh listens on fixed ports) from a fresh copy
# of the scripts whose build/bin is the build's and whose build step does
# nothing. The second must say that the port is taken and stop, and leave
# the first running with its files as they were.
#
#   run_twice.sh SOURCE_DIR BIN_DIR
set -eu

source_dir=$(realpath "$1")
bin=$(realpath "$2")

. "$(dirname "$0")/own_network.sh"

top=$(mktemp -d)
first=""
finish() {
    if [ -n "$first" ]; then
        kill -TERM "-$first" 2>/dev/null || true
        wait "$first" 2>/dev/null || true
    fi
    rm -rf "$top"
}
trap finish EXIT
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

mkdir -p "$top/tree/scripts" "$top/tree/build" "$top/home"
cp "$source_dir/scripts/run.sh" "$top/tree/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$top/tree/scripts/build.sh"
chmod +x "$top/tree/scripts/build.sh"
ln -s "$bin" "$top/tree/build/bin"
export HOME="$top/home" XDG_CONFIG_HOME="$top/home/.config" XDG_STATE_HOME="$top/home/.local/state"
run="$top/tree/build/run"

setsid "$top/tree/scripts/run.sh" </dev/null >"$top/first.out" 2>&1 &
first=$!
waited=0
until grep -q "^host: the browser view is at" "$top/first.out"; do
    if ! kill -0 "$first" 2>/dev/null || [ "$waited" -ge 300 ]; then
        cat "$top/first.out"
        echo "FAILED: the first run did not start its browser view"
        exit 1
    fi
    sleep 0.1
    waited=$((waited + 1))
done
cp "$run/host.ini" "$top/host.ini.before"
cp "$run/network.log" "$top/network.log.before"
inode=$(stat -c %i "$run/host.ini")

rc=0
timeout 60 "$top/tree/scripts/run.sh" </dev/null >"$top/second.out" 2>&1 || rc=$?
[ "$rc" -ne 0 ] || fail "the second run ended with 0"
[ "$rc" -ne 124 ] || fail "the second run did not stop"
grep -q "taken" "$top/second.out" || fail "the second run does not say that the port is taken: $(cat "$top/second.out")"
grep -q "^host: the browser view is at" "$top/second.out" && fail "the second run served a page"

kill -0 "$first" 2>/dev/null || fail "the first run ended"
cmp -s "$top/host.ini.before" "$run/host.ini" || fail "the first run's settings changed"
[ "$(stat -c %i "$run/host.ini")" = "$inode" ] || fail "the first run's settings file was replaced"
size=$(wc -c <"$top/network.log.before")
head -c "$size" "$run/network.log" | cmp -s - "$top/network.log.before" ||
    fail "the first run's network log was cut or written over"
if command -v curl >/dev/null 2>&1; then
    curl -sf -o /dev/null http://127.0.0.1:8809/api/state || fail "the first run's page does not answer"
fi

if [ "$failures" -ne 0 ]; then
    echo "--- first run"
    cat "$top/first.out"
    echo "--- second run"
    cat "$top/second.out"
    exit 1
fi
echo "the second run stopped and left the first alone"
