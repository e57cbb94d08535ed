#!/usr/bin/env python3
"""Compares the project's full scan with du, gdu, ncdu and the limit probe.

Makes (once) a synthetic tree with the shared mktree.py, builds the limit probe,
then runs every scanner on the same warm tree as an unprivileged user, round
after round in turn, and prints the medians and the ratios to the probe.
Timings on shared machines vary from run to run: compare the ratios of one run.

    bench/scan_compare.py [--files 1000000] [--threads 8] [--rounds 5]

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


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--files", type=int, default=1000000)
    ap.add_argument("--threads", type=int, default=8)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--dir", default=os.environ.get("QV_BENCH_DIR", "/var/tmp/qv-bench"))
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    args = ap.parse_args()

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

    t = str(args.threads)
    scanners = {
        "probe": [probe, "-t", t, tree],
        "quorvanta": [ours, "--threads", t, "--json", tree],
        "du": ["du", "-s", tree],
        "gdu": ["gdu", "-n", "-p", "-s", tree],
        "ncdu": ["ncdu", "-0", "-o", "/dev/null", tree],
    }
    for name in ("gdu", "ncdu"):
        if not shutil.which(name):
            print(f"{name} is not installed: left out (apt-get install {name})")
            del scanners[name]

    demote = drop_privileges()
    user = "nobody" if demote else pwd.getpwuid(os.getuid()).pw_name
    print(f"tree {tree}, {args.threads} threads, {args.rounds} rounds, as {user}", flush=True)
    for argv in scanners.values():  # warm the caches
        run(argv, demote, capture=False)

    results = {name: [] for name in scanners}
    details = {}
    for _ in range(args.rounds):
        for name, argv in scanners.items():
            wall, cpu, rss, out = run(argv, demote)
            results[name].append((wall, cpu, rss))
            if name == "quorvanta":
                details = json.loads(out)
                wall = details["wall_seconds"]  # the scan itself, without process start and exit
                results[name][-1] = (wall, cpu, rss)
            elif name == "probe":
                wall = float(out.split("seconds=")[1].split()[0])
                results[name][-1] = (wall, cpu, rss)

    base = statistics.median(r[0] for r in results["probe"])
    print(f"\n{'scanner':<10} {'wall s':>8} {'x probe':>8} {'cpu s':>8} {'peak MiB':>9}")
    for name, runs in results.items():
        wall = statistics.median(r[0] for r in runs)
        cpu = statistics.median(r[1] for r in runs)
        rss = statistics.median(r[2] for r in runs) / 1024
        print(f"{name:<10} {wall:8.3f} {wall / base:8.2f} {cpu:8.2f} {rss:9.1f}")
    if details:
        print("\nquorvanta (last round): " + ", ".join(f"{k}={v}" for k, v in details.items()))


if __name__ == "__main__":
    main()
