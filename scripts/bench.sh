#!/bin/sh
# Runs the benchmarks and writes bench/RESULTS.md: each figure beside its
# target and the machine it was measured on.
set -eu
cd "$(dirname "$0")/.."
# Only what the benchmarks run, two jobs at a time: the machine is shared.
./scripts/setup.sh >/dev/null
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "${BENCH_JOBS:-2}" --target corvane corvane-host corvane-test-server string_bench \
    fields_bench frame_bench traffic_bench voice_bench peer_bench ingest_bench flightgear_bench >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for b in string_bench fields_bench frame_bench traffic_bench; do
    echo "bench: $b"
    ./build/bin/$b --benchmark_format=json --benchmark_min_time=0.2 >"$out/$b.json" 2>/dev/null
done
for extra in ./build/bin/voice_bench ./build/bin/mesh_bench ./build/bin/peer_bench \
    ./build/bin/ingest_bench ./build/bin/flightgear_bench; do
    [ -x "$extra" ] || continue
    echo "bench: $(basename "$extra")"
    "$extra" --benchmark_format=json >"$out/$(basename "$extra").json" 2>/dev/null || true
done
# The idle callback inside corvane-host against the load generator on a
# loopback address: about two minutes, most of it the sky filling up.
echo "bench: host_frames"
python3 bench/host_frames.py build/bin data >"$out/host_frames.json" || echo "bench: host_frames failed"
# Ten corvane-host programs in one peer session on loopback addresses: about
# a minute.
echo "bench: mesh_cpu"
python3 bench/mesh_cpu.py build/bin data >"$out/mesh_cpu.json" || echo "bench: mesh_cpu failed"
# The sections measured by hand (each under a "## " heading, after the
# table) stay as they are.
sed -n '/^## /,$p' bench/RESULTS.md >"$out/by_hand.md" 2>/dev/null || true
python3 - "$out" >"$out/RESULTS.md" <<'PY'
import glob, json, os, platform, sys
targets = {
    "DLLIdle/Pilots1000/median": "<= 20 us",
    "DLLIdle/Pilots1000/worst": "<= 200 us",
    "DLLIdle/AtcList300/median": "<= 20 us",
    "DLLIdle/AtcList300/worst": "<= 200 us",
    "DLLIdle/Offline/median": "<= 20 us",
    "ResidentSize/Pilots1000": "<= 30 MB",
    "BM_FrameWithThousandPilotsReporting": "median <= 20 us per frame",
    "BM_HandleATNewPilot/1000": "adding the 1000th pilot <= 50 us",
    "BM_SplitPositionReport": "about 1 us",
    "BM_IdleFrameOffline": "about 20 ns",
    "BM_PeerStateLatency/iterations:3000/manual_time p99_us": "< 1000 us",
    "BM_IngestBacklogAge/pilots:100/iterations:1 age_p99_frames": "<= 2 frames",
    "BM_IngestBacklogAge/pilots:100/iterations:1 age_max_frames": "<= 2 frames",
    "BM_IngestBacklogAge/pilots:500/iterations:1 age_p99_frames": "<= 2 frames",
    "BM_IngestBacklogAge/pilots:500/iterations:1 age_max_frames": "<= 2 frames",
    "BM_IngestBacklogAge/pilots:1000/iterations:1 age_p99_frames": "<= 2 frames",
    "BM_IngestBacklogAge/pilots:1000/iterations:1 age_max_frames": "<= 2 frames",
    "MeshCpuPerMember/10/mean": "< 2 % of a core",
    "MeshCpuPerMember/10/worst": "< 2 % of a core",
    "BM_PeerPositionErrorStraight/first_wait_ms:1/iterations:1 advanced_max_m": "< 0.5 m",
    "BM_PeerPositionErrorStraight/first_wait_ms:33/iterations:1 advanced_max_m": "< 0.5 m",
    "BM_PeerPositionErrorRateOneTurn/first_wait_ms:1/iterations:1 advanced_max_m": "< 5 m",
    "BM_PeerPositionErrorRateOneTurn/first_wait_ms:33/iterations:1 advanced_max_m": "< 5 m",
}
# Figures a benchmark reports as counters, by the unit their name ends in.
counter_units = {"_us": "us", "_m": "m", "_frames": "frames", "_pct": "%", "_per_s": "/s"}
rows = []
for path in sorted(glob.glob(os.path.join(sys.argv[1], "*.json"))):
    try:
        data = json.load(open(path))
    except ValueError:
        continue
    for b in data.get("benchmarks", []):
        if "real_time" not in b:
            continue
        unit = b.get("time_unit", "ns")
        name = b["name"]
        if "aircraft" in b:
            name += " (%d aircraft)" % b["aircraft"]
        rows.append((os.path.basename(path)[:-5], name, "%.1f %s" % (b["real_time"], unit),
                     targets.get(b["name"], "")))
        for key, value in b.items():
            for suffix, shown in counter_units.items():
                if key.endswith(suffix) and isinstance(value, (int, float)):
                    rows.append((os.path.basename(path)[:-5], "%s %s" % (b["name"], key),
                                 "%.2f %s" % (value, shown), targets.get("%s %s" % (b["name"], key), "")))
                    break
cpu = "unknown"
try:
    for line in open("/proc/cpuinfo"):
        if line.startswith("model name"):
            cpu = line.split(":", 1)[1].strip()
            break
except OSError:
    pass
print("# Benchmark results\n")
print("Machine: %s, %d cores, %s; load average %.1f when written." % (
    cpu, os.cpu_count() or 0, platform.platform(), os.getloadavg()[0]))
print("The machine is shared: figures taken while others build are noisy, worst cases most of all.\n")
print("host_frames: corvane-host --frame-stats at 30 frames a second; DLLIdle is the whole idle callback,")
print("HostOperations the part of it inside host operations (their clock reads included), PluginAlone the")
print("rest. Pilots1000: 1000 pilots of corvane-test-server --load, each reporting every 5 s, measured")
print("after their aircraft and models are in; AtcList300: 300 controllers repeating every 3 s.\n")
print("peer_bench: an 80-byte state message from SendTo to the other member's handler (127.61.0.1 to")
print(".2), one in flight; then a member flying at 250 kt, sending every 150 ms, drawn by the player")
print("list at 30 frames a second and compared each frame with its true path: advanced (the straight-line")
print("advance and the host moving the aircraft by its velocity) against drawing the last received")
print("position. first_wait_ms: how long the member's first message waited for its frame; the clock")
print("alignment keeps that wait, so the advance falls behind by as much. mesh_cpu: ten corvane-host")
print("programs in one session, CPU time of each over 30 s of wall time.\n")
print("ingest_bench: position reports from a loopback server through the plug-in's session to their")
print("handler, frames at 30 a second in real time; age: from the server's send to the handler, in frames.")
print("BacklogAge: N pilots each reporting every 5 s for 25 s; Burst: 20000 reports sent at once.\n")
print("| program | benchmark | time | target |")
print("|---|---|---|---|")
for r in rows:
    print("| %s | %s | %s | %s |" % r)
PY
if [ -s "$out/by_hand.md" ]; then
    echo >>"$out/RESULTS.md"
    cat "$out/by_hand.md" >>"$out/RESULTS.md"
fi
cp "$out/RESULTS.md" bench/RESULTS.md
echo "bench: wrote bench/RESULTS.md"
