#!/usr/bin/env python3
"""The idle callback inside corvane-host, frame by frame, in a busy sky.

Runs corvane-host with --frame-stats against corvane-test-server on a
loopback address of this run's own, in three scenes: the main window open
and no connection; connected with 1000 server pilots reporting every 5 s;
connected with a full ATC list. Prints the figures as Google Benchmark JSON
(times in microseconds), which scripts/bench.sh reads.

usage: host_frames.py BIN_DIR DATA_DIR [--seconds S] [--warm-up S] [--pilots N]
                      [--scenes offline,pilots,atc]
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

PILOTS = 1000
CONTROLLERS = 300
WARM_UP = 60


def own_address():
    # Apart from the tests' fixed and per-process addresses (127.0.0.x and
    # 127.128.0.0 and up).
    n = os.getpid() % 60000
    return "127.77.%d.%d" % (n // 254, n % 254 + 1)


def data_folder(work, data, address):
    folder = os.path.join(work, "data")
    os.mkdir(folder)
    for name in os.listdir(data):
        if name != "cvConnect.win":
            os.symlink(os.path.join(data, name), os.path.join(folder, name))
    with open(os.path.join(folder, "cvConnect.win"), "w") as f:
        f.write('window "Connect"\npopup ipMN item ip01 "%s"\n' % address)
        f.write("field csgn\nfield user\nfield pwd_ password\nfield fnam\nfield lnam\nfield base\n")
        f.write('button okBn text "Connect"\nbutton cncl text "Cancel"\n')
    return folder


LOGON = ["menu", "select cvAC list 0", "click cvAC slBn", "choose cvMN mp__ mp20",
         "choose cvMN cnmn conn", "set-text cvCN csgn BENCH1", "set-text cvCN user 1000",
         "set-text cvCN pwd_ pw", "set-text cvCN fnam A", "set-text cvCN lnam B",
         "choose cvCN ipMN 0", "click cvCN okBn"]


def run_host(bin_dir, data, work, name, commands):
    stats = os.path.join(work, name + ".frames")
    script = os.path.join(work, name + ".script")
    with open(script, "w") as f:
        f.write("\n".join(commands + ["quit"]) + "\n")
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, name + "-config"))
    out = subprocess.run(
        [os.path.join(bin_dir, "corvane-host"), "--plugin", os.path.join(bin_dir, "libcorvane.so"),
         "--data", data, "--settings", os.path.join(work, name + ".ini"), "--work",
         os.path.join(work, name + "-work"), "--script", script, "--frame-stats", stats],
        env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600).stdout
    with open(stats) as f:
        head = [next(f) for _ in range(2)]
    return out, head


def figures(head):
    summary, resident = head
    found = {}
    for part, key in (("idle", "idle"), ("host operations", "ops"), ("plug-in alone", "plugin")):
        m = re.search(r"(?:; )%s median ([\d.]+) p90 ([\d.]+) p99 ([\d.]+) worst ([\d.]+)" % part, summary)
        if m:
            found[key] = [float(x) for x in m.groups()]
    m = re.search(r"frames (\d+)", summary)
    found["frames"] = int(m.group(1)) if m else 0
    m = re.search(r"resident (\d+) kB, peak (\d+) kB", resident)
    found["resident"] = [int(x) for x in m.groups()] if m else [0, 0]
    return found


def rows(scene, found, extra=None):
    out = []
    labels = (("median", 0), ("p90", 1), ("p99", 2), ("worst", 3))
    for key, what in (("idle", "DLLIdle"), ("ops", "HostOperations"), ("plugin", "PluginAlone")):
        for label, i in labels:
            if key in found:
                row = {"name": "%s/%s/%s" % (what, scene, label), "real_time": found[key][i],
                       "time_unit": "us", "frames": found["frames"]}
                if extra:
                    row.update(extra)
                out.append(row)
    return out


def server(bin_dir, args):
    return subprocess.Popen([os.path.join(bin_dir, "corvane-test-server")] + args, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def wait_listening(proc):
    line = proc.stdout.readline()
    if "listening" not in line:
        raise RuntimeError("corvane-test-server: " + line.strip())


def stop(proc):
    proc.terminate()
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def scene_offline(bin_dir, folder, work, seconds):
    _, head = run_host(bin_dir, folder, work, "idle",
                       ["menu", "run 2", "frame-stats reset", "run %g" % seconds])
    return rows("Offline", figures(head))


def scene_pilots(bin_dir, folder, work, seconds, address):
    load = server(bin_dir, ["--load", str(PILOTS), address])
    try:
        wait_listening(load)
        # The list fills within one report interval; the model requests
        # go out one per sender pass (20 a second), so the answers take
        # nearly a minute: measured after them.
        out, head = run_host(bin_dir, folder, work, "load",
                             LOGON + ["run %g" % WARM_UP, "frame-stats reset", "run %g" % seconds,
                                      "objects"])
    finally:
        stop(load)
    found = figures(head)
    aircraft = len(re.findall(r"^object: ", out, re.M))
    resident = {"name": "ResidentSize/Pilots%d" % PILOTS, "real_time": found["resident"][0] / 1024.0,
                "time_unit": "MB", "peak_MB": found["resident"][1] / 1024.0, "aircraft": aircraft}
    return rows("Pilots%d" % PILOTS, found, {"aircraft": aircraft}) + [resident]


def scene_atc(bin_dir, folder, work, seconds, address):
    plain = server(bin_dir, [address])
    try:
        wait_listening(plain)
        atc = subprocess.Popen(
            [os.path.join(bin_dir, "corvane-host"), "--plugin", os.path.join(bin_dir, "libcorvane.so"),
             "--data", folder, "--settings", os.path.join(work, "atc.ini"), "--work",
             os.path.join(work, "atc-work"), "--frame-stats", os.path.join(work, "atc.frames")],
            env=dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "atc-config")), stdin=subprocess.PIPE,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, text=True)
        for c in LOGON:
            atc.stdin.write(c + "\n")
        atc.stdin.write("run 3\n")
        atc.stdin.flush()
        time.sleep(4)
        # Every controller repeats its position every few seconds, as on
        # the network: the list stays full and each line refreshes one.
        end = time.time() + seconds + 12
        reset = False
        started = time.time()
        while time.time() < end:
            for i in range(CONTROLLERS):
                plain.stdin.write("%%BN%03d_CTR:%d:4:30:5:49.00000:2.50000:0\n" % (i, 18000 + i * 25 % 18000))
            plain.stdin.flush()
            if not reset and time.time() - started > 10:
                atc.stdin.write("frame-stats reset\n")
                atc.stdin.flush()
                reset = True
            atc.stdin.write("run 3\n")
            atc.stdin.flush()
            time.sleep(3)
        atc.stdin.write("quit\n")
        atc.stdin.close()
        atc.wait(timeout=60)
    finally:
        plain.stdin.write("/quit\n")
        plain.stdin.flush()
        stop(plain)
    with open(os.path.join(work, "atc.frames")) as f:
        head = [next(f) for _ in range(2)]
    return rows("AtcList%d" % CONTROLLERS, figures(head))


def main():
    bin_dir, data = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    seconds = 20
    if "--seconds" in sys.argv:
        seconds = float(sys.argv[sys.argv.index("--seconds") + 1])
    global WARM_UP, PILOTS
    if "--warm-up" in sys.argv:
        WARM_UP = float(sys.argv[sys.argv.index("--warm-up") + 1])
    if "--pilots" in sys.argv:
        PILOTS = int(sys.argv[sys.argv.index("--pilots") + 1])
    scenes = "offline,pilots,atc"
    if "--scenes" in sys.argv:
        scenes = sys.argv[sys.argv.index("--scenes") + 1]
    scenes = scenes.split(",")
    address = own_address()
    work = tempfile.mkdtemp(prefix="corvane-host-frames-")
    results = []
    try:
        folder = data_folder(work, data, address)

        if "offline" in scenes:
            results += scene_offline(bin_dir, folder, work, seconds)
        if "pilots" in scenes:
            results += scene_pilots(bin_dir, folder, work, seconds, address)
        if "atc" in scenes:
            results += scene_atc(bin_dir, folder, work, seconds, address)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(json.dumps({"context": {"address": address}, "benchmarks": results}, indent=1))


if __name__ == "__main__":
    main()
