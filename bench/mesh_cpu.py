#!/usr/bin/env python3
"""CPU time of each member of a peer session of corvane-host programs.

Starts MEMBERS corvane-host programs, each on a loopback address of this
run's own, one hosting and the others joining it, all sending their state
every 150 ms. Once every member shows every other's aircraft, measures each
program's CPU time (user and system, from /proc/PID/stat) over SECONDS of
wall time. Prints Google Benchmark JSON, which scripts/bench.sh reads.

usage: mesh_cpu.py BIN_DIR DATA_DIR [--members N] [--seconds S]
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from host_frames import data_folder, stop

MEMBERS = 10
SECONDS = 30
JOIN_WAIT = 30


def own_addresses(n):
    # Apart from the tests' addresses and host_frames.py's 127.77.x.y.
    base = os.getpid() % 200
    return ["127.78.%d.%d" % (base, i + 1) for i in range(n)]


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are the 14th and 15th fields; the split dropped two.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Member:
    def __init__(self, bin_dir, data, work, index, address):
        self.name = "MESH%02d" % index
        self.address = address
        self.log = os.path.join(work, self.name + ".out")
        settings = os.path.join(work, self.name + ".ini")
        with open(settings, "w") as f:
            f.write("[Corvane]\nCallsign=%s\n" % self.name)
        self.proc = subprocess.Popen(
            [os.path.join(bin_dir, "corvane-host"), "--plugin", os.path.join(bin_dir, "libcorvane.so"),
             "--data", data, "--settings", settings, "--work", os.path.join(work, self.name + "-work"),
             "--peer-address", address],
            env=dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, self.name + "-config")),
            stdin=subprocess.PIPE, stdout=open(self.log, "w"), stderr=subprocess.STDOUT, text=True)
        self.send("menu", "select cvAC list 0", "click cvAC slBn")

    def send(self, *commands):
        for c in commands:
            self.proc.stdin.write(c + "\n")
        self.proc.stdin.flush()

    def output(self):
        with open(self.log) as f:
            return f.read()

    def count(self, regex):
        return len(re.findall(regex, self.output(), re.M))


def wait_until(done, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if done():
            return True
        time.sleep(0.2)
    return done()


def main():
    bin_dir, data = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    members, seconds = MEMBERS, SECONDS
    if "--members" in sys.argv:
        members = int(sys.argv[sys.argv.index("--members") + 1])
    if "--seconds" in sys.argv:
        seconds = float(sys.argv[sys.argv.index("--seconds") + 1])
    addresses = own_addresses(members)
    work = tempfile.mkdtemp(prefix="corvane-mesh-cpu-")
    group = []
    results = []
    context = {}
    try:
        folder = data_folder(work, data, addresses[0])
        group = [Member(bin_dir, folder, work, i, a) for i, a in enumerate(addresses)]
        host = group[0]
        host.send("choose cvMN P2Pm hSes", "run 1")
        if not wait_until(lambda: host.count(r"MESH : host session created on YOUR COMPUTER"), JOIN_WAIT):
            raise RuntimeError("the first member did not host")
        for m in group[1:]:
            m.send("choose cvMN P2Pm sHos", "set-text cvPS IpEd " + host.address, "click cvPS cTSe")
        # Every member runs frames in real time from here to the end.
        for m in group:
            m.send("run %d" % (JOIN_WAIT + seconds + 30))
        joined = wait_until(
            lambda: all(m.count(r"MESH : Pilot MESH\d+ joined the session") >= members - 1 for m in group),
            JOIN_WAIT)
        # Settled: the joins' own work is over before the window opens.
        time.sleep(2)
        start = [cpu_seconds(m.proc.pid) for m in group]
        began = time.monotonic()
        time.sleep(seconds)
        wall = time.monotonic() - began
        used = [cpu_seconds(m.proc.pid) - s for m, s in zip(group, start)]
        shares = [100.0 * u / wall for u in used]
        seen = min(m.count(r"MESH : Pilot MESH\d+ joined the session") for m in group)
        context = {"members": members, "seconds": wall, "all_joined": joined, "fewest_others_seen": seen}
        results.append({"name": "MeshCpuPerMember/%d/mean" % members, "real_time": sum(shares) / len(shares),
                        "time_unit": "% of a core", "fewest_others_seen": seen, "all_joined": int(joined)})
        results.append({"name": "MeshCpuPerMember/%d/worst" % members, "real_time": max(shares),
                        "time_unit": "% of a core", "fewest_others_seen": seen, "all_joined": int(joined)})
    finally:
        for m in group:
            try:
                m.send("quit")
                m.proc.stdin.close()
            except (BrokenPipeError, ValueError):
                pass
        for m in group:
            stop(m.proc)
        shutil.rmtree(work, ignore_errors=True)
    print(json.dumps({"context": context, "benchmarks": results}, indent=1))


if __name__ == "__main__":
    main()
