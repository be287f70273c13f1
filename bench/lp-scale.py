#!/usr/bin/python3
"""How the LP solve time grows with the model: the generated families of
../shared/data/lp-scale (transportation problems and multicommodity flows on
a grid, deterministic in their size K) solved by torvek_cl with default
parameters at one thread (Threads=1), and by CLP's dual simplex
(`clp FILE -dualsimplex`) on the same files when clp is on the PATH.

Per model and solver: user CPU seconds of the whole process (reading the file
included; the machine may be shared, so user time rather than wall time),
iterations, milliseconds per iteration, peak resident memory of the process,
and the objective checked against the optimum of the family's README
(relative 1e-6). With --repeat N each solver runs N times and the run with
the least user time is shown. At the end: the shifted geometric mean (shift
1 s) of the time ratios ours / CLP over mcf20, mcf28, mcf40, mcf56,
transport200, transport400 and transport800 (those of them that ran), and
the models on which ours was slower than CLP.

The MPS files are written by the family's gen.py into a scratch folder
(default: lp-scale/ in the build folder) and reused by later runs. Without
--torvek the release configuration is configured and built first (build
folder TVK_BENCH_DIR, default build-bench; TVK_JOBS parallel jobs).

Usage: bench/lp-scale.py [--repeat N] [--torvek PATH] [--scratch DIR]
                         [--timeout SECONDS] [--no-clp] [MODEL ...]
MODEL names instances of the README table (mcf10 ... mcf56, transport100 ...
transport800; default all of them; mcf56 takes long). The exit status is 1
when one of our objectives misses the optimum or a run of ours fails.
CLP (coinor-clp) is a peer only, never a dependency.
"""

import argparse
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
FAMILIES = os.path.join(ROOT, "..", "shared", "data", "lp-scale")
MEAN_MODELS = ["mcf20", "mcf28", "mcf40", "mcf56", "transport200", "transport400", "transport800"]
SHIFT = 1.0
AGREE = 1e-6


def readtable(folder):
    """The README's instances in table order: name -> (family, K, optimum)."""
    table = {}
    row = re.compile(r"^\|\s*(\w+)\s*\|\s*`\./gen\.py (\w+) (\d+) \S+`\s*\|.*\|\s*([-+0-9.eE]+)\s*\|\s*$")
    with open(os.path.join(folder, "README.md")) as f:
        for line in f:
            m = row.match(line)
            if m:
                table[m.group(1)] = (m.group(2), int(m.group(3)), float(m.group(4)))
    return table


def buildtorvek():
    build = os.environ.get("TVK_BENCH_DIR", os.path.join(ROOT, "build-bench"))
    jobs = os.environ.get("TVK_JOBS", "4")
    quiet = {"stdout": subprocess.DEVNULL}
    subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"], check=True, **quiet)
    subprocess.run(["cmake", "--build", build, "-j", jobs, "--target", "torvek_cl"], check=True, **quiet)
    return os.path.join(build, "torvek_cl"), build


def generate(folder, scratch, name, family, k):
    path = os.path.join(scratch, name + ".mps")
    if not os.path.exists(path):
        part = path + ".part"
        subprocess.run([sys.executable, os.path.join(folder, "gen.py"), family, str(k), part], check=True)
        os.replace(part, path)
    return path


class Run:
    def __init__(self):
        self.user = None      # user CPU seconds of the process
        self.wall = None
        self.rss = None       # peak resident memory, MB
        self.iters = None
        self.obj = None
        self.state = "failed"  # "ok", "wrong", "failed", "timeout", or a status word of the log


def execute(cmd, timeout):
    """Runs cmd with its output in a temporary file; returns (output, user
    seconds, wall seconds, peak MB, exit code or None on a timeout)."""
    with tempfile.TemporaryFile() as log:
        start = time.monotonic()
        proc = subprocess.Popen(cmd, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        timedout = False
        while True:
            # wait4 gives the rusage of this one child: its user time and peak memory.
            pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
            if pid:
                break
            if timeout and time.monotonic() - start > timeout and not timedout:
                os.killpg(proc.pid, signal.SIGKILL)
                timedout = True
            time.sleep(0.01)
        proc.returncode = os.waitstatus_to_exitcode(status)
        wall = time.monotonic() - start
        log.seek(0)
        out = log.read().decode("utf-8", "replace")
    return out, usage.ru_utime, wall, usage.ru_maxrss / 1024.0, None if timedout else proc.returncode


def parse_torvek(out, run):
    solved = re.findall(r"^Solved in (\d+) iterations", out, re.M)
    barrier = re.findall(r"^Barrier solved model in (\d+) iterations", out, re.M)
    if solved:
        run.iters = int(solved[-1])
    elif barrier:
        run.iters = int(barrier[-1])
    m = re.search(r"^Optimal objective\s+(\S+)", out, re.M)
    if m:
        run.obj = float(m.group(1))
        run.state = "ok"
        return
    for word, pattern in (("infeasible", r"^(Infeasible|Model is infeasible)"), ("unbounded", r"^(Unbounded|Model is unbounded)"),
                          ("limit", r"limit reached"), ("interrupted", r"^Solve interrupted")):
        if re.search(pattern, out, re.M | re.I):
            run.state = word
            return


def parse_clp(out, run):
    m = re.search(r"^Optimal objective\s+(\S+)\s+-\s+(\d+) iterations", out, re.M)
    if m:
        run.obj = float(m.group(1))
        run.iters = int(m.group(2))
        run.state = "ok"
        return
    m = re.search(r"^(Primal infeasible|Dual infeasible|Stopped)\b.*?(\d+) iterations", out, re.M)
    if m:
        run.state = m.group(1).split()[0].lower()
        run.iters = int(m.group(2))


def solve(cmd, parse, optimum, repeat, timeout):
    best = None
    for _ in range(repeat):
        run = Run()
        out, run.user, run.wall, run.rss, code = execute(cmd, timeout)
        if code is None:
            run.state = "timeout"
        elif code != 0:
            run.state = "failed"
        else:
            parse(out, run)
            if run.state == "ok" and abs(run.obj - optimum) > AGREE * max(1.0, abs(optimum)):
                run.state = "wrong"
        if best is None or (run.state == "ok" and (best.state != "ok" or run.user < best.user)):
            best = run
        if run.state in ("timeout", "failed"):
            break
    return best


def cells(run):
    if run is None:
        return ["-"] * 5
    per = "%.3f" % (1000.0 * run.user / run.iters) if run.iters else "-"
    obj = "%.9g" % run.obj if run.obj is not None else "-"
    mark = " ok" if run.state == "ok" else " " + run.state.upper()
    return ["%.3f" % run.user, str(run.iters) if run.iters is not None else "-", per, "%.0f" % run.rss, obj + mark]


def main():
    ap = argparse.ArgumentParser(description="Scaled LP families against CLP's dual simplex, one thread.")
    ap.add_argument("models", nargs="*", help="instances of the README table (default: all)")
    ap.add_argument("--repeat", type=int, default=1, help="runs per solver and model; the fastest is shown")
    ap.add_argument("--torvek", help="torvek_cl to run (default: build the release configuration)")
    ap.add_argument("--scratch", help="folder for the generated MPS files (default: BUILD/lp-scale)")
    ap.add_argument("--timeout", type=float, default=3600.0, help="seconds per run before it is stopped")
    ap.add_argument("--no-clp", action="store_true", help="leave CLP out even when it is installed")
    ap.add_argument("--families", default=FAMILIES, help="the folder of gen.py and its README")
    args = ap.parse_args()

    table = readtable(args.families)
    names = args.models or list(table)
    unknown = [n for n in names if n not in table]
    if unknown:
        ap.error("unknown model(s) %s; the README lists %s" % (" ".join(unknown), " ".join(table)))
    if args.torvek:
        torvek, build = args.torvek, os.path.dirname(os.path.abspath(args.torvek))
    else:
        torvek, build = buildtorvek()
    scratch = args.scratch or os.path.join(build, "lp-scale")
    os.makedirs(scratch, exist_ok=True)
    clp = None if args.no_clp else shutil.which("clp")

    print("Scaled LP families, default parameters, Threads=1; user CPU seconds of the whole process (reading")
    print("included), fastest of %d run(s); ms/it = milliseconds per iteration; MB = peak resident memory" % args.repeat)
    print("ours: %s%s" % (torvek, "; CLP: clp FILE -dualsimplex" if clp else "; CLP not installed or left out"))
    head = ["model", "sec", "iter", "ms/it", "MB", "objective"]
    sub = "%8s %7s %7s %6s %-19s"
    fmt = "%-13s | " + sub
    line = fmt % tuple(head)
    if clp:
        line += " | " + (sub % tuple(head[1:])) + " | %7s" % "ratio"
    print(line)
    results = {}
    failed = False
    for name in names:
        family, k, optimum = table[name]
        path = generate(args.families, scratch, name, family, k)
        ours = solve([torvek, "Threads=1", path], parse_torvek, optimum, args.repeat, args.timeout)
        failed |= ours.state != "ok"
        peer = solve([clp, path, "-dualsimplex"], parse_clp, optimum, args.repeat, args.timeout) if clp else None
        results[name] = (ours, peer)
        line = fmt % tuple([name] + cells(ours))
        if peer is not None:
            line += " | " + (sub % tuple(cells(peer)))
            if ours.state == "ok" and peer.state == "ok":
                line += " | %7.2f" % (ours.user / peer.user if peer.user > 0 else float("inf"))
                if ours.user > peer.user:
                    line += "  ours slower"
            else:
                line += " | %7s" % "-"
        print(line, flush=True)

    if clp:
        logs = []
        for name in MEAN_MODELS:
            ours, peer = results.get(name, (None, None))
            if ours and peer and ours.state == "ok" and peer.state == "ok":
                logs.append(math.log((ours.user + SHIFT) / (peer.user + SHIFT)))
        used = [n for n in MEAN_MODELS if n in results and results[n][0].state == "ok" and results[n][1].state == "ok"]
        if logs:
            print("shifted geometric mean (shift %g s) of ours / CLP user seconds over %s: %.3f"
                  % (SHIFT, ", ".join(used), math.exp(sum(logs) / len(logs))))
        else:
            print("shifted geometric mean: none of %s ran on both" % ", ".join(MEAN_MODELS))
        slower = [n for n, (o, p) in results.items() if o.state == "ok" and p and p.state == "ok" and o.user > p.user]
        print("ours slower than CLP on: %s" % (", ".join(slower) if slower else "none"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
