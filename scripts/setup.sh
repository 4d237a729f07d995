#!/bin/sh
# Installs the Debian packages that building and testing need; does nothing
# when they are all present. Runs apt-get update at most once.
#   scripts/setup.sh --flightgear   also FlightGear (about 1.8 GB with its
#                                   data), Xvfb and D-Bus for flying with it
set -eu

FLIGHTGEAR_PACKAGES=""
[ "${1:-}" = "--flightgear" ] && FLIGHTGEAR_PACKAGES="flightgear xvfb dbus"

PACKAGES="$FLIGHTGEAR_PACKAGES cmake g++ make pkg-config libucommon-dev libsodium-dev libgtest-dev libgmock-dev libbenchmark-dev libopus-dev portaudio19-dev libasound2-dev libenet-dev libcpp-httplib-dev nlohmann-json3-dev libcurl4-openssl-dev nftables vde2"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

[ -z "$missing" ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing:$missing"
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
