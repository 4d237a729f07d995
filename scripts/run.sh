#!/bin/sh
# Builds everything, starts the demo network on 127.0.0.8 and corvane-host
# with its browser view on a settings file of its own that points at it,
# and prints the address to open. Ctrl-C stops all of it.
#
#   ./scripts/run.sh              the browser view on http://127.0.0.1:8809/
#   ./scripts/run.sh --terminal   corvane-host in the terminal only
#   ./scripts/run.sh --flightgear FlightGear at KSFO (installed when missing),
#                                 the demo network around KSFO, and the host
#                                 with its browser view bridged to FlightGear
#
# Further arguments go to corvane-host (see: corvane-host --help); commands
# typed in the terminal reach it in both modes. CORVANE_UI_PORT changes the
# page's port, CORVANE_METAR_PORT the demo weather service's.
set -eu
cd "$(dirname "$0")/.."

mode=ui
if [ "${1:-}" = "--terminal" ]; then
    mode=terminal
    shift
elif [ "${1:-}" = "--flightgear" ]; then
    mode=flightgear
    shift
fi
ui_port="${CORVANE_UI_PORT:-8809}"
metar_port="${CORVANE_METAR_PORT:-8088}"
network=127.0.0.8

run_dir="$PWD/build/run"
mkdir -p "$run_dir"
settings="$run_dir/host.ini"

# One run at a time: a second would meet the first's page port and demo
# network, write over its settings and cut its logs short. The lock is held
# as long as any program of this run is alive.
exec 9>>"$run_dir/run.lock"
if ! flock -n 9; then
    echo "run.sh: another run is going ($(cat "$run_dir/run.what" 2>/dev/null || echo 'just starting')):" \
        "the page port and the demo network are taken; stopping, its files in $run_dir stay as they are" >&2
    exit 1
fi
if [ "$mode" = ui ]; then
    echo "its page on http://127.0.0.1:$ui_port/" >"$run_dir/run.what"
else
    echo "in a terminal" >"$run_dir/run.what"
fi

./scripts/build.sh

# Sets KEY=VALUE in the [Corvane] section, keeping everything else (the
# pilot's identity stays from one run to the next).
set_key() {
    if [ ! -f "$settings" ]; then
        printf '[Corvane]\n' >"$settings"
        chmod 600 "$settings"
    fi
    if grep -q "^$1=" "$settings"; then
        sed -i "s|^$1=.*|$1=$2|" "$settings"
    else
        sed -i "/^\[Corvane\]/a $1=$2" "$settings"
    fi
}
set_key ServerIP 7 # the connect window's entry 127.0.0.8
set_key MetarHost "$network:$metar_port"
set_key MPDistance 40

server=build/bin/corvane-test-server
ready='^listening on'
if [ "$mode" = flightgear ]; then
    ./scripts/setup.sh --flightgear
    # FlightGear in a process group of its own (its D-Bus session, Xvfb
    # when there is no display, fgfs), so that Ctrl-C ends all of it.
    setsid ./scripts/flightgear.sh </dev/null >"$run_dir/flightgear.log" 2>&1 &
    flightgear_pid=$!
    "$server" --demo "$network" --metar-port "$metar_port" --airport KSFO </dev/null >"$run_dir/network.log" 2>&1 &
    server_pid=$!
    stop() {
        kill "$server_pid" 2>/dev/null || true
        kill -TERM "-$flightgear_pid" 2>/dev/null || true
        wait "$server_pid" "$flightgear_pid" 2>/dev/null || true
    }
    trap stop EXIT
    trap 'exit 130' INT TERM
    echo "FlightGear starting at KSFO (log: $run_dir/flightgear.log; its scenery takes a minute or two)"
    echo "demo network on $network around KSFO (log: $run_dir/network.log), settings: $settings"
    echo "open http://127.0.0.1:$ui_port/ in a browser, connect, and fly in FlightGear; Ctrl-C stops everything"
    ./build/bin/corvane-host --settings "$settings" --command "set-position 37.6190 -122.3749 13" \
        --flightgear 127.0.0.1 --ui "$ui_port" "$@"
    exit $?
fi
if grep -q -- "--demo" "$server"; then
    ready='^demo around'
    "$server" --demo "$network" --metar-port "$metar_port" </dev/null >"$run_dir/network.log" 2>&1 &
else
    "$server" "$network" </dev/null >"$run_dir/network.log" 2>&1 &
fi
server_pid=$!

stop() {
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
}
trap stop EXIT
trap 'exit 130' INT TERM

# The host connects to the network at once: a network that cannot listen
# (its address or port taken) stops the run here.
waited=0
until grep -q "$ready" "$run_dir/network.log"; do
    if ! kill -0 "$server_pid" 2>/dev/null || [ "$waited" -ge 100 ]; then
        echo "run.sh: the demo network did not start (log: $run_dir/network.log):" >&2
        cat "$run_dir/network.log" >&2
        exit 1
    fi
    sleep 0.1
    waited=$((waited + 1))
done

# The pilot starts on the ground at the demo's airport, so that its traffic
# is within the distance.
at_demo="set-position 49.0097 2.5479 392"

echo "demo network on $network (log: $run_dir/network.log), settings: $settings"
if [ "$mode" = ui ]; then
    echo "open http://127.0.0.1:$ui_port/ in a browser; Ctrl-C stops everything"
    ./build/bin/corvane-host --settings "$settings" --command "$at_demo" --ui "$ui_port" "$@"
else
    ./build/bin/corvane-host --settings "$settings" --command "$at_demo" "$@"
fi
