#!/usr/bin/env python3
"""Start to chart: from launching `quorvanta PATH` to the first frame of the
finished chart, on a warm cache, with a fresh instance and handed over to a
running one, split into the application's own moments. Run by hand, on an X
display with a window manager, e.g.

    QV_WINDOW_MANAGER=openbox scripts/with-xvfb.sh \\
        python3 bench/start_to_chart.py --runs 3 --peers PROGRAM,... /usr /

Each run has its own XDG folders. The application writes its moments to
stderr when QV_TRACE_STARTUP=1 (monotonic seconds, the clock this script
reads too). With --peers, other disk-usage programs on PATH are timed on the
same folders to their first complete result: the moment their process last
used the processor before staying idle for --idle seconds (read from
/proc/PID/stat, 10 ms ticks), with the window titles seen on the way, since
they tell nothing of their moments themselves. Figures are medians; each
line carries the load average read before its runs.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TRACE = "quorvanta-trace "
PHASES = [
    ("start-up", None, "scan-started"),
    ("scan", "scan-started", "scan-finished"),
    ("settling", "scan-finished", "slide-started"),
    ("slide", "slide-started", "slide-ended"),
    ("blossom", "slide-ended", "blossom-ended"),
    ("paint", "blossom-ended", "chart-painted"),
]


def now():
    return time.clock_gettime(time.CLOCK_MONOTONIC)


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def private_env(work):
    env = dict(os.environ)
    for name in ("CONFIG", "DATA", "CACHE", "STATE"):
        path = os.path.join(work, name.lower())
        os.makedirs(path, exist_ok=True)
        env["XDG_%s_HOME" % name] = path
    run = os.path.join(work, "run")
    os.makedirs(run, mode=0o700, exist_ok=True)
    env["XDG_RUNTIME_DIR"] = run
    env["QV_TRACE_STARTUP"] = "1"
    return env


def moments(log, since):
    """The first time of each moment at or after since."""
    found = {}
    try:
        with open(log, errors="replace") as f:
            for line in f:
                if not line.startswith(TRACE):
                    continue
                _, stamp, name = line.split(None, 2)
                t = float(stamp)
                name = name.strip()
                if t >= since and name not in found:
                    found[name] = t
    except FileNotFoundError:
        pass
    return found


def wait_for(log, since, name, process, timeout):
    deadline = now() + timeout
    while now() < deadline:
        found = moments(log, since)
        if name in found:
            return found
        if process.poll() is not None:
            raise RuntimeError("the application ended (see %s)" % log)
        time.sleep(0.01)
    raise RuntimeError("no %s within %d s (see %s)" % (name, timeout, log))


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def split(t0, found):
    figures = {}
    for phase, start, end in PHASES:
        a = t0 if start is None else found.get(start)
        b = found.get(end)
        figures[phase] = (b - a) if a is not None and b is not None else float("nan")
    figures["total"] = found["chart-painted"] - t0
    for name in ("main-entered", "window-shown", "arguments-received"):
        figures[name] = found.get(name, float("nan")) - t0
    return figures


def last_busy_before_idle(pid, idle, timeout=60):
    """The last moment the process used the processor before staying idle for
    idle seconds: how the other programs' first complete result is timed."""
    last_ticks, last_busy = -1, now()
    deadline = last_busy + timeout
    while now() < deadline:
        t = now()
        ticks = cpu_ticks(pid)
        if ticks != last_ticks:
            last_ticks, last_busy = ticks, t
        elif t - last_busy >= idle:
            return last_busy
        time.sleep(0.01)
    return float("nan")


def run_ours(app, folder, handed_over, timeout, idle):
    work = tempfile.mkdtemp(prefix="qv-start-chart-")
    log = os.path.join(work, "app.log")
    env = private_env(work)
    try:
        with open(log, "w") as err:
            if not handed_over:
                t0 = now()
                process = subprocess.Popen([app, folder], stdout=subprocess.DEVNULL, stderr=err, env=env)
                found = wait_for(log, t0, "chart-painted", process, timeout)
            else:
                process = subprocess.Popen([app], stdout=subprocess.DEVNULL, stderr=err, env=env)
                wait_for(log, 0, "window-shown", process, timeout)
                time.sleep(1.5)  # the volumes' rows and summaries arrive
                t0 = now()
                client_log = os.path.join(work, "client.log")
                with open(client_log, "w") as client_err:
                    subprocess.run([app, folder], stdout=subprocess.DEVNULL, stderr=client_err, env=env,
                                   check=True, timeout=timeout)
                found = wait_for(log, t0, "chart-painted", process, timeout)
                found.update({"client-" + k: v for k, v in moments(client_log, t0).items()})
            figures = split(t0, found)
            figures["idle"] = last_busy_before_idle(process.pid, idle) - t0
            if handed_over:
                figures["client"] = found.get("client-handed-over", float("nan")) - t0
            stop(process)
        return figures
    finally:
        shutil.rmtree(work, ignore_errors=True)


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def window_titles(pid):
    try:
        ids = subprocess.run(["xdotool", "search", "--pid", str(pid)], capture_output=True, text=True,
                             timeout=2).stdout.split()
    except (subprocess.TimeoutExpired, FileNotFoundError):
        return []
    titles = []
    for wid in ids:
        name = subprocess.run(["xdotool", "getwindowname", wid], capture_output=True, text=True).stdout.strip()
        if name:
            titles.append(name)
    return titles


def run_peer(command, folder, idle, timeout):
    """Seconds from launch to the last busy tick before an idle stretch, and
    the titles seen (with their first time)."""
    work = tempfile.mkdtemp(prefix="qv-start-chart-peer-")
    env = private_env(work)
    env.pop("QV_TRACE_STARTUP")
    try:
        t0 = now()
        process = subprocess.Popen([command, folder], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   env=env, start_new_session=True)
        last_ticks, last_busy, titles, seen_window = -1, t0, [], False
        deadline = t0 + timeout
        polls = 0
        while now() < deadline:
            t = now()
            ticks = cpu_ticks(process.pid)
            if ticks != last_ticks:
                last_ticks, last_busy = ticks, t
            elif seen_window and t - last_busy >= idle:
                break
            polls += 1
            if polls % 5 == 0:
                shown = " | ".join(sorted(window_titles(process.pid)))
                if shown:
                    seen_window = True
                    if not titles or titles[-1][1] != shown:
                        titles.append((t - t0, shown))
            time.sleep(0.01)
        else:
            raise RuntimeError("%s never went idle" % command)
        os.killpg(process.pid, signal.SIGTERM)
        process.wait(5)
        return last_busy - t0, titles
    finally:
        shutil.rmtree(work, ignore_errors=True)


def warm(folder):
    subprocess.run(["du", "-sx", folder], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folders", nargs="*", default=["/usr", "/"])
    parser.add_argument("--app", default=os.path.join(ROOT, "build/app/quorvanta"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--peers", default="", help="comma-separated programs, e.g. filelight,qdirstat")
    parser.add_argument("--idle", type=float, default=1.0)
    parser.add_argument("--timeout", type=float, default=180)
    args = parser.parse_args()
    if "DISPLAY" not in os.environ:
        sys.exit("start_to_chart: no DISPLAY (run it under scripts/with-xvfb.sh)")

    names = [p for p, _, _ in PHASES] + ["total"]
    print("%-6s %-12s %-16s " % ("folder", "program", "load") + " ".join("%9s" % n for n in names))
    for folder in args.folders:
        warm(folder)
        # One unmeasured run so the application's own files are cached too.
        run_ours(args.app, folder, False, args.timeout, args.idle)
        for handed_over in (False, True):
            before = load()
            runs = [run_ours(args.app, folder, handed_over, args.timeout, args.idle) for _ in range(args.runs)]
            median = {n: statistics.median(r[n] for r in runs) for n in names}
            idle_median = statistics.median(r["idle"] for r in runs)
            label = "ours-handed" if handed_over else "ours-fresh"
            print("%-6s %-12s %-16s " % (folder, label, before) + " ".join("%9.3f" % median[n] for n in names))
            print("       %s totals: %s; by the idle rule: %.3f" % (label, ", ".join("%.3f" % r["total"] for r in runs),
                                                               idle_median))
            print("       start-up: main entered %.3f, window shown %.3f, path received %.3f" % tuple(
                statistics.median(r[n] for r in runs) for n in ("main-entered", "window-shown", "arguments-received")))
            if handed_over:
                print("       the launch handed over and ended after %.3f" % statistics.median(r["client"] for r in runs))
            sys.stdout.flush()
        for peer in filter(None, args.peers.split(",")):
            if not shutil.which(peer):
                print("%-6s %-12s not installed" % (folder, peer))
                continue
            before = load()
            results = [run_peer(peer, folder, args.idle, args.timeout) for _ in range(args.runs)]
            times = [r[0] for r in results]
            print("%-6s %-12s %-16s " % (folder, peer, before) + " " * 60 + "%9.3f" % statistics.median(times))
            print("       %s totals: %s" % (peer, ", ".join("%.3f" % t for t in times)))
            print("       %s titles: %s" % (peer, "; ".join("%.2f s %r" % t for t in results[-1][1])))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
