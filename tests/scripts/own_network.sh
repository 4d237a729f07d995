# Sourced at the start of a script test: runs the script again in a network
# namespace of its own with its loopback up, so that fixed loopback
# addresses and ports meet no other run; skips the test (exit 77) where no
# namespace can be made.
if [ -z "${CORVANE_OWN_NETWORK:-}" ]; then
    if ! unshare -rn true 2>/dev/null; then
        echo "SKIPPED: no network namespace of our own can be made here (unshare -rn)"
        exit 77
    fi
    CORVANE_OWN_NETWORK=1 exec unshare -rn "$0" "$@"
fi
if ! ip link set lo up 2>/dev/null; then
    echo "SKIPPED: the loopback interface of the namespace cannot be brought up"
    exit 77
fi
