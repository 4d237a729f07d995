#!/bin/sh
# Runs the benchmarks and writes bench/RESULTS.md: each figure beside its
# target and the machine it was measured on.
set -eu
cd "$(dirname "$0")/.."
./scripts/build.sh >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for b in string_bench fields_bench frame_bench traffic_bench; do
    echo "bench: $b"
    ./build/bin/$b --benchmark_format=json --benchmark_min_time=0.2 >"$out/$b.json" 2>/dev/null
done
for extra in ./build/bin/voice_bench ./build/bin/mesh_bench; do
    [ -x "$extra" ] || continue
    echo "bench: $(basename "$extra")"
    "$extra" --benchmark_format=json >"$out/$(basename "$extra").json" 2>/dev/null || true
done
python3 - "$out" >bench/RESULTS.md <<'PY'
import glob, json, os, platform, sys
targets = {
    "BM_FrameWithThousandPilotsReporting": "median <= 20 us per frame",
    "BM_HandleATNewPilot/1000": "adding the 1000th pilot <= 50 us",
    "BM_SplitPositionReport": "about 1 us",
    "BM_IdleFrameOffline": "about 20 ns",
}
rows = []
for path in sorted(glob.glob(os.path.join(sys.argv[1], "*.json"))):
    try:
        data = json.load(open(path))
    except ValueError:
        continue
    for b in data.get("benchmarks", []):
        unit = b.get("time_unit", "ns")
        rows.append((os.path.basename(path)[:-5], b["name"], "%.1f %s" % (b["real_time"], unit),
                     targets.get(b["name"], "")))
cpu = "unknown"
try:
    for line in open("/proc/cpuinfo"):
        if line.startswith("model name"):
            cpu = line.split(":", 1)[1].strip()
            break
except OSError:
    pass
print("# Benchmark results\n")
print("Machine: %s, %d cores, %s.\n" % (cpu, os.cpu_count() or 0, platform.platform()))
print("| program | benchmark | time | target |")
print("|---|---|---|---|")
for r in rows:
    print("| %s | %s | %s | %s |" % r)
PY
echo "bench: wrote bench/RESULTS.md"
