#!/usr/bin/env python3
"""Compares the project's full scan with du, gdu, ncdu and the limit probe.

Makes (once) a synthetic tree with the shared mktree.py, builds the limit probe,
then runs every scanner on the same warm tree as an unprivileged user, round
after round in turn, and prints the medians and the ratios to the probe.
Timings on shared machines vary from run to run: compare the ratios of one run.

    bench/scan_compare.py [--files 1000000] [--threads 1,2,4,8] [--rounds 5] [--peers]

For each thread count it runs the probe and bench_scan in turn and prints
whole-process wall and CPU time, peak memory, their ratios to the probe at the
same thread count, and the heap the tree keeps per item.

Needs: a build (./test.sh or cmake --build build), python3, g++ and
liburing-dev for the probe, and the Debian packages gdu and ncdu for those two
peers (a missing peer is left out and named). Run as root it drops to the
user "nobody" for every measured run; otherwise it runs as the calling user.
"""
import argparse
import json
import os
import pwd
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def find_tools():
    env = os.environ.get("QV_TOOLS")
    candidates = [env] if env else []
    candidates += [os.path.join(ROOT, "..", "shared", "tools"),
                   os.path.join(ROOT, "..", "..", "shared", "tools")]
    for c in candidates:
        if c and os.path.isfile(os.path.join(c, "mktree.py")):
            return os.path.abspath(c)
    sys.exit("cannot find the shared tools (mktree.py); set QV_TOOLS")


def drop_privileges():
    """preexec_fn for measured runs: become 'nobody' when running as root."""
    if os.geteuid() != 0:
        return None
    nobody = pwd.getpwnam("nobody")

    def demote():
        os.setgroups([])
        os.setgid(nobody.pw_gid)
        os.setuid(nobody.pw_uid)
    return demote


def environment(demote):
    """The demoted runs get the home of 'nobody' (ncdu reads its configuration there)."""
    env = dict(os.environ)
    if demote:
        env["HOME"] = pwd.getpwnam("nobody").pw_dir
    return env


def run(argv, demote, capture=True):
    """Runs argv (no shell); returns (wall seconds, cpu seconds, peak KiB, stdout)."""
    with tempfile.TemporaryFile() as errors:
        start = time.monotonic()
        proc = subprocess.Popen(argv, stdout=subprocess.PIPE if capture else subprocess.DEVNULL,
                                stderr=errors, preexec_fn=demote, env=environment(demote))
        out = proc.stdout.read().decode("utf-8", "replace") if capture else ""
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - start
        proc.returncode = code = os.waitstatus_to_exitcode(status)
        # du exits 1 after reporting the unreadable folders; anything else is a failure.
        if code not in (0, 1) or (code == 1 and argv[0] != "du"):
            errors.seek(0)
            message = errors.read().decode("utf-8", "replace")[:300]
            raise RuntimeError(f"{argv[0]} failed ({code}): {message}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, out


def median(values):
    return statistics.median(values)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--files", type=int, default=1000000)
    ap.add_argument("--threads", default="1,2,4,8",
                    help="comma-separated thread counts, each compared with the probe")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--peers", action="store_true", help="also run du, gdu and ncdu (at the last thread count)")
    ap.add_argument("--dir", default=os.environ.get("QV_BENCH_DIR", "/var/tmp/qv-bench"))
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    args = ap.parse_args()
    thread_counts = [int(t) for t in str(args.threads).split(",") if t]

    tools = find_tools()
    os.makedirs(args.dir, exist_ok=True)
    os.chmod(args.dir, 0o755)
    tree = os.path.join(args.dir, f"tree-{args.files}")
    if not os.path.isdir(tree):
        print(f"making {tree} ...", flush=True)
        subprocess.run([sys.executable, os.path.join(tools, "mktree.py"), tree,
                        "--files", str(args.files), "--seed", "1"], check=True)
    probe = os.path.join(args.dir, "scan-limit-probe")
    source = os.path.join(tools, "scan-limit-probe.cpp")
    if not os.path.exists(probe) or os.path.getmtime(probe) < os.path.getmtime(source):
        subprocess.run(["g++", "-std=c++20", "-O2", "-pthread", "-o", probe, source, "-luring"],
                       check=True)
    ours = os.path.join(args.build, "bench", "bench_scan")
    if not os.path.exists(ours):
        sys.exit(f"{ours} is missing: build the project first")

    # Every run is a whole process: wall time from start to exit as the user
    # waits for it (the scan, the link settling, start-up and exit), CPU time
    # of the process, its peak resident memory.
    scanners = {}
    for t in thread_counts:
        scanners[f"probe -t {t}"] = [probe, "-t", str(t), tree]
        scanners[f"bench_scan --threads {t}"] = [ours, "--threads", str(t), "--json", "--quick", tree]
    if args.peers:
        scanners["du -s"] = ["du", "-s", tree]
        scanners["gdu -n -p -s"] = ["gdu", "-n", "-p", "-s", tree]
        scanners["ncdu -0 -o /dev/null"] = ["ncdu", "-0", "-o", "/dev/null", tree]
        for name in ("gdu", "ncdu"):
            if not shutil.which(name):
                print(f"{name} is not installed: left out (apt-get install {name})")
                scanners = {k: v for k, v in scanners.items() if v[0] != name}

    demote = drop_privileges()
    user = "nobody" if demote else pwd.getpwuid(os.getuid()).pw_name
    load = os.getloadavg()[0]
    print(f"tree {tree}, threads {thread_counts}, {args.rounds} rounds, as {user}, "
          f"load average {load:.1f} at the start", flush=True)
    # The warm-up runs (caches) of bench_scan count the tree: items and heap
    # per item. The timed runs leave that walk out (--quick): it reads the
    # whole tree once more, which the application never does.
    tree_figures = {}
    for name, argv in scanners.items():
        if argv[0] == ours:
            tree_figures[name] = json.loads(run([a for a in argv if a != "--quick"], demote)[3])
        else:
            run(argv, demote, capture=False)

    # Interleaved: each round runs every scanner once, so that a change in the
    # machine's load hits all of them alike.
    results = {name: [] for name in scanners}
    details = {}
    for _ in range(args.rounds):
        for name, argv in scanners.items():
            wall, cpu, rss, out = run(argv, demote)
            results[name].append((wall, cpu, rss))
            if argv[0] == ours:
                details.setdefault(name, []).append(json.loads(out))
    print(f"load average {os.getloadavg()[0]:.1f} at the end")

    def figures(name):
        runs = results[name]
        return (median(r[0] for r in runs), median(r[1] for r in runs), median(r[2] for r in runs) / 1024)

    print(f"\n{'scanner':<26} {'wall s':>7} {'CPU s':>7} {'busy':>5} {'peak MiB':>9}"
          f" {'wall x':>7} {'CPU x':>6} {'peak x':>7} {'B/item':>7} {'beyond':>7}")
    for t in thread_counts:
        pw, pc, pr = figures(f"probe -t {t}")
        for name in (f"probe -t {t}", f"bench_scan --threads {t}"):
            w, c, r = figures(name)
            line = f"{name:<26} {w:7.3f} {c:7.2f} {c / w:5.1f} {r:9.1f}"
            line += f" {w / pw:7.2f} {c / pc:6.2f} {r / pr:7.2f}"
            if name in tree_figures:
                line += f" {tree_figures[name]['heap_bytes_per_item']:7.1f}"
                line += f" {tree_figures[name]['heap_bytes_per_item_beyond_names']:7.1f}"
            print(line)
    for name in scanners:
        if name.startswith(("probe", "bench_scan")):
            continue
        w, c, r = figures(name)
        print(f"{name:<26} {w:7.3f} {c:7.2f} {c / w:5.1f} {r:9.1f}")
    for name, d in details.items():
        keys = ("items", "total_bytes", "wall_seconds", "settle_seconds", "parked_fraction", "branches_started")
        d = [dict(x, items=tree_figures[name]["items"]) for x in d]
        last = d[-1]
        print(f"\n{name} (medians inside the process): " + ", ".join(
            f"{k}={median(x[k] for x in d) if isinstance(last.get(k), float) else last.get(k)}"
            for k in keys if k in last))


if __name__ == "__main__":
    main()
