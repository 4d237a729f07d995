#!/bin/sh
# Starts FlightGear as corvane-host --flightgear expects it: at KSFO (the
# only scenery Debian's data ships), with its property server, its web
# server and its multiplayer ports on this machine. In a window when there
# is a display, else under Xvfb; always on a D-Bus session of its own
# (FlightGear stops at start without one).
#
#   scripts/flightgear.sh [--headless] [--callsign CS] [--httpd PORT] [--telnet PORT]
#                         [--mp-in PORT] [--mp-out PORT] [--size WxH] [FGFS OPTION]...
#
# Defaults: callsign FG-PILOT, ports 5400, 5401, 5000 (FlightGear reads other
# aircraft there) and 5001 (it sends its own there), window 1024x768
# (640x480 under Xvfb). Further options go to fgfs as they stand.
set -eu
fgfs=/usr/games/fgfs
callsign=FG-PILOT
httpd=5400
telnet=5401
mp_in=5000
mp_out=5001
size=""
headless=""
[ -n "${DISPLAY:-}" ] || headless=yes
while [ $# -gt 0 ]; do
    case "$1" in
    --headless) headless=yes ;;
    --callsign) callsign=$2; shift ;;
    --httpd) httpd=$2; shift ;;
    --telnet) telnet=$2; shift ;;
    --mp-in) mp_in=$2; shift ;;
    --mp-out) mp_out=$2; shift ;;
    --size) size=$2; shift ;;
    *) break ;;
    esac
    shift
done
for program in "$fgfs" /usr/bin/dbus-run-session; do
    if [ ! -x "$program" ]; then
        echo "flightgear.sh: $program is missing (./scripts/setup.sh --flightgear installs it)" >&2
        exit 77
    fi
done
[ -n "$size" ] || { [ -n "$headless" ] && size=640x480 || size=1024x768; }

set -- --airport=KSFO --callsign="$callsign" --httpd="$httpd" --telnet="$telnet" \
    --multiplay=in,10,127.0.0.1,"$mp_in" --multiplay=out,10,127.0.0.1,"$mp_out" \
    --geometry="$size" --timeofday=noon --disable-real-weather-fetch --disable-terrasync \
    --disable-ai-traffic --disable-splash-screen --ignore-autosave "$@"
if [ -n "$headless" ]; then
    if [ ! -x /usr/bin/xvfb-run ]; then
        echo "flightgear.sh: no display and no xvfb-run (package xvfb)" >&2
        exit 77
    fi
    # Software rendering without sound; a small screen keeps the frames coming.
    exec dbus-run-session -- xvfb-run -a -s "-screen 0 ${size}x24" "$fgfs" --disable-sound "$@"
fi
exec dbus-run-session -- "$fgfs" "$@"
