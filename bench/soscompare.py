#!/usr/bin/python3
"""SOS1, SOS2 and piecewise-linear MIP comparison of torvek_cl against CBC.

Generates, from a fixed seed, a few dozen small MIPs of five families:
  sos1     choice models: per item a set of levels y_il in [0, u_il], at most
           one level used (SOS1 on the item's levels), knapsack rows and a few
           general integers in them
  sos1neg  the same with some members bounded below by a negative number, so
           that "zero" is an interior point of the member's range
  pwlcvx   convex piecewise-linear costs f_j(x_j) written as SOS2 in the
           lambda form (sum lambda = 1, x = sum p_k lambda_k, cost =
           sum f(p_k) lambda_k), with linking rows over the x_j and integers
  pwlncv   the same with non-convex costs, where the SOS2 sets matter
  pwlobj   the pwlcvx/pwlncv models with the costs given to torvek_cl as a
           piecewise-linear objective (LP file, PWLObj section); CBC solves the
           explicit SOS2 lambda form of the same model
The SOS models go to both solvers as one MPS file with an SOS section (CBC
reads the SOS section of MPS files and branches on the sets).  torvek_cl runs
each model under every PreSOS1Encoding and PreSOS2Encoding value (-1..3, the
other one at its default) with otherwise default parameters; CBC runs with
ratioGap 0 and allowableGap 0 so that its value is a reference optimum.
On small models the SOS supports are enumerated as well (every choice of the
nonzero member window of every set, the others fixed at zero, solved by CBC
without SOS), which gives a third value that does not depend on either
solver's SOS handling.

Usage: bench/soscompare.py [--torvek build-bench/torvek_cl] [--cbc cbc]
                           [--keep DIR] [--seed N] [--only REGEX] [--nobrute]
CBC (coinor-cbc) is a black-box peer only.
"""

import argparse
import itertools
import math
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

INF = math.inf
AGREE = 1e-6     # relative objective agreement counted in the summary
CBCSEC = 10      # CBC time limit per solve (it stalls on negative-bounded SOS members)
BRUTEMAX = 300   # largest number of SOS supports enumerated per model


class Model:
    def __init__(self, name, family):
        self.name, self.family = name, family
        self.vars, self.lb, self.ub, self.isint = [], {}, {}, {}
        self.obj = {}
        self.rows = []     # (name, {var: coef}, sense 'L'/'G'/'E', rhs)
        self.sos = []      # (type, [(var, weight)])
        self.pwl = {}      # var -> [(x, y)] for the PWL-objective form
        self.pwlof = None  # the lambda-form model CBC solves instead

    def var(self, name, lb=0.0, ub=INF, integer=False, cost=0.0):
        self.vars.append(name)
        self.lb[name], self.ub[name], self.isint[name] = lb, ub, integer
        if cost:
            self.obj[name] = cost
        return name

    def row(self, lin, sense, rhs):
        self.rows.append(("r%d" % len(self.rows), dict(lin), sense, rhs))

    def size(self):
        nz = sum(len(r[1]) for r in self.rows)
        return "%dx%d/%d" % (len(self.rows), len(self.vars), nz)


def num(c):
    return repr(float(c))


# ---------------------------------------------------------------------------
# Files.

def mnum(c):
    t = "%.10g" % c
    if len(t) > 12:
        t = "%.6g" % c
    assert float(t) == c or abs(float(t) - c) <= 1e-9 * max(1.0, abs(c)), t
    return t


def card(f, a="", b="", c="", d="", e="", g=""):
    """One fixed-format MPS line (fields at columns 2, 5, 15, 25, 40, 50);
    CBC's reader takes the SOS section reliably only in this layout."""
    line = " %-2s %-8s  %-8s  %-12s   %-8s  %-12s" % (a, b, c, d, e, g)
    f.write(line.rstrip() + "\n")


def writemps(m, path, withsos=True, fixzero=()):
    fz = set(fixzero)
    with open(path, "w") as f:
        f.write("NAME          %s\nROWS\n" % m.name)
        card(f, "N", "obj")
        for name, _, sense, _ in m.rows:
            card(f, sense, name)
        f.write("COLUMNS\n")
        cols = {v: [] for v in m.vars}
        for v, c in m.obj.items():
            cols[v].append(("obj", c))
        for name, lin, _, _ in m.rows:
            for v, c in lin.items():
                cols[v].append((name, c))
        inint = False
        for k, v in enumerate(m.vars):
            if m.isint[v] != inint:
                card(f, "", "M%d" % k, "'MARKER'", "", "'INTORG'" if m.isint[v] else "'INTEND'")
                inint = m.isint[v]
            if not cols[v]:
                card(f, "", v, "obj", "0")
            for r, c in cols[v]:
                card(f, "", v, r, mnum(c))
        if inint:
            card(f, "", "MEND", "'MARKER'", "", "'INTEND'")
        f.write("RHS\n")
        for name, _, _, rhs in m.rows:
            if rhs:
                card(f, "", "RHS", name, mnum(rhs))
        f.write("BOUNDS\n")
        for v in m.vars:
            lb, ub = m.lb[v], m.ub[v]
            if v in fz:
                card(f, "FX", "BND", v, "0")
                continue
            if lb == -INF:
                card(f, "MI", "BND", v)
            elif lb != 0.0:
                card(f, "LO", "BND", v, mnum(lb))
            if ub != INF:
                card(f, "UP", "BND", v, mnum(ub))
        if withsos and m.sos:
            f.write("SOS\n")
            for k, (t, mem) in enumerate(m.sos):
                card(f, "S%d" % t, "SOS", "s%d" % k, "1")
                for v, w in mem:
                    card(f, "", v, mnum(w))
        f.write("ENDATA\n")


def lpterms(lin):
    out = []
    for v, c in lin.items():
        out.append("%s %s %s" % ("-" if c < 0 else "+", num(abs(c)), v))
    return " ".join(out) if out else "0 %s" % next(iter(lin), "x")


def writelp(m, path):
    with open(path, "w") as f:
        f.write("Minimize\n obj: %s\nSubject To\n" % (lpterms(m.obj) if m.obj else "0 " + m.vars[0]))
        for name, lin, sense, rhs in m.rows:
            f.write(" %s: %s %s %s\n" % (name, lpterms(lin), {"L": "<=", "G": ">=", "E": "="}[sense], num(rhs)))
        f.write("Bounds\n")
        for v in m.vars:
            lb, ub = m.lb[v], m.ub[v]
            f.write(" %s <= %s <= %s\n" % ("-inf" if lb == -INF else num(lb), v, "inf" if ub == INF else num(ub)))
        ints = [v for v in m.vars if m.isint[v]]
        if ints:
            f.write("General\n %s\n" % " ".join(ints))
        if m.pwl:
            f.write("PWLObj\n")
            for v, pts in m.pwl.items():
                f.write(" %s: %s\n" % (v, " ".join("(%s, %s)" % (num(x), num(y)) for x, y in pts)))
        f.write("End\n")


# ---------------------------------------------------------------------------
# Generators.

def sos1model(rng, idx, items, levels, neg):
    m = Model("%s%02d" % ("sos1neg" if neg else "sos1", idx), "sos1neg" if neg else "sos1")
    ws = [[], []]
    for i in range(items):
        mem = []
        for l in range(levels):
            u = rng.choice([1.0, 2.0, 3.0, 5.0])
            lb = -rng.choice([1.0, 2.0]) if neg and rng.random() < 0.4 else 0.0
            # value per unit grows with the level; negative members may pay
            # for going below zero
            cost = -(l + 1) * rng.uniform(1.0, 3.0)
            if lb < 0 and rng.random() < 0.5:
                cost = -cost
            v = m.var("y%d_%d" % (i, l), lb, u, integer=rng.random() < 0.3, cost=round(cost, 3))
            mem.append((v, float(l + 1)))
            ws[0].append((v, rng.randint(1, 9)))
            ws[1].append((v, rng.randint(1, 9)))
        m.sos.append((1, mem))
    for k in range(2):
        z = m.var("z%d" % k, 0.0, rng.randint(2, 6), integer=True, cost=-rng.randint(1, 4))
        lin = dict(ws[k])
        lin[z] = rng.randint(2, 7)
        m.row(lin, "L", float(rng.randint(6 * items, 12 * items)))
    return m


def pwlpoints(rng, npts, convex):
    xs = sorted(rng.sample(range(0, 4 * npts), npts))
    xs = [float(x) for x in xs]
    if convex:
        slopes = sorted(rng.uniform(-4, 6) for _ in range(npts - 1))
    else:
        slopes = [rng.uniform(-5, 5) for _ in range(npts - 1)]
    ys = [rng.uniform(-3, 3)]
    for k in range(npts - 1):
        ys.append(ys[-1] + slopes[k] * (xs[k + 1] - xs[k]))
    return list(zip(xs, [round(y, 4) for y in ys]))


def pwlmodels(rng, idx, nx, npts, convex):
    fam = "pwlcvx" if convex else "pwlncv"
    lam = Model("%s%02d" % (fam, idx), fam)
    obj = Model("pwlobj%s%02d" % ("c" if convex else "n", idx), "pwlobj")
    curves = [pwlpoints(rng, npts, convex) for _ in range(nx)]
    for j, pts in enumerate(curves):
        lo, hi = pts[0][0], pts[-1][0]
        for m in (lam, obj):
            m.var("x%d" % j, lo, hi)
        obj.pwl["x%d" % j] = pts
        ls = [lam.var("l%d_%d" % (j, k), 0.0, INF, cost=pts[k][1]) for k in range(npts)]
        lam.row({l: 1.0 for l in ls}, "E", 1.0)
        link = {l: pts[k][0] for k, l in enumerate(ls)}
        link["x%d" % j] = -1.0
        lam.row(link, "E", 0.0)
        lam.sos.append((2, [(l, float(k + 1)) for k, l in enumerate(ls)]))
    # linking rows over the x and two general integers
    zc = [rng.randint(1, 5) for _ in range(2)]
    for m in (lam, obj):
        for k in range(2):
            m.var("z%d" % k, 0.0, 4.0, integer=True, cost=zc[k])
    lo = sum(p[0][0] for p in curves)
    hi = sum(p[-1][0] for p in curves)
    demand = round(lo + rng.uniform(0.3, 0.7) * (hi - lo), 1)
    cap = [(rng.sample(range(nx), max(2, nx // 2)), rng.uniform(0.5, 0.9)) for _ in range(2)]
    for m in (lam, obj):
        d = {"x%d" % j: 1.0 for j in range(nx)}
        d["z0"] = 3.0
        m.row(d, "G", demand)
        for k, (js, frac) in enumerate(cap):
            c = {"x%d" % j: 1.0 for j in js}
            c["z1"] = -2.0
            m.row(c, "L", round(frac * sum(curves[j][-1][0] for j in js), 1))
    obj.pwlof = lam
    return lam, obj


def models(seed):
    rng = random.Random(seed)
    out = []
    for k in range(8):
        out.append(sos1model(rng, k, rng.randint(2, 4), rng.randint(2, 4), False))
    for k in range(8):
        out.append(sos1model(rng, k, rng.randint(2, 4), rng.randint(2, 4), True))
    objs = []
    for k in range(7):
        for convex in (True, False):
            lam, obj = pwlmodels(rng, k, rng.randint(2, 4), rng.randint(3, 5), convex)
            out.append(lam)
            objs.append(obj)
    return out + objs


# ---------------------------------------------------------------------------
# Solvers.

STATUSES = ((r"^Optimal objective", "OPTIMAL"), (r"^Optimal solution found", "OPTIMAL"),
            (r"^Model is infeasible", "INFEASIBLE"), (r"^Model is unbounded", "UNBOUNDED"),
            (r"^Infeasible or unbounded", "INF_OR_UNBD"), (r"limit reached", "LIMIT"),
            (r"^Numerical trouble", "NUMERIC"))


def tvksolve(exe, path, solfile, params):
    if os.path.exists(solfile):
        os.remove(solfile)
    t0 = time.time()
    p = subprocess.run([exe] + list(params) + ["ResultFile=" + solfile, path], capture_output=True, text=True)
    secs = time.time() - t0
    log = p.stdout + p.stderr
    with open(os.path.splitext(solfile)[0] + ".log", "w") as f:
        f.write(log)
    status = "rc=%d" % p.returncode
    for pat, word in STATUSES:
        if re.search(pat, log, re.M):
            status = word
            break
    obj = None
    if os.path.exists(solfile):
        with open(solfile) as f:
            for line in f:
                if line.startswith("# Objective value ="):
                    obj = float(line.split("=")[1])
    mm = re.search(r"Presolved model has (\d+) SOS constraint", log)
    left = int(mm.group(1)) if mm else (0 if re.search(r"^Presolve", log, re.M) else None)
    return status, obj, left, secs


def cbcsolve(exe, path, solfile):
    if os.path.exists(solfile):
        os.remove(solfile)
    t0 = time.time()
    p = subprocess.run([exe, path, "ratioGap", "0", "allowableGap", "0", "seconds", str(CBCSEC), "solve",
                        "solution", solfile], capture_output=True, text=True)
    secs = time.time() - t0
    status, obj = "rc=%d" % p.returncode, None
    if os.path.exists(solfile):
        with open(solfile) as f:
            head = f.readline()
        mm = re.search(r"objective value\s+(\S+)", head)
        status = head.split(" - ")[0].strip().upper().replace(" ", "_")
        if mm and status == "OPTIMAL":
            obj = float(mm.group(1))
    return status, obj, secs


def windows(t, mem):
    """Every support an SOS allows, as the set of members left free (the
    empty support is inside every window)."""
    names = [v for v, _ in sorted(mem, key=lambda e: e[1])]
    w = t
    if len(names) <= w:
        return [names]
    return [names[k:k + w] for k in range(len(names) - w + 1)]


def brute(cbc, m, work):
    """Minimum over all SOS supports, each solved by CBC with the members
    outside the support fixed at zero and no SOS section."""
    choices = [windows(t, mem) for t, mem in m.sos]
    total = 1
    for c in choices:
        total *= len(c)
    if total > BRUTEMAX:
        return None, total
    members = set(v for _, mem in m.sos for v, _ in mem)
    best = INF
    path = os.path.join(work, m.name + "_fix.mps")
    for pick in itertools.product(*choices):
        free = set(v for w in pick for v in w)
        writemps(m, path, withsos=False, fixzero=members - free)
        st, obj, _ = cbcsolve(cbc, path, path + ".sol")
        if obj is not None and obj < best:
            best = obj
    return best, total


def fmt(v, f="%.9g"):
    return "-" if v is None else f % v


def rel(a, b):
    if a is None or b is None:
        return None
    return abs(a - b) / max(1.0, abs(b))


def sgm(ratios, shift=1.0):
    if not ratios:
        return float("nan")
    return math.exp(sum(math.log(r + shift) for r in ratios) / len(ratios)) - shift


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--torvek", default=os.path.join(here, "..", "build-bench", "torvek_cl"))
    ap.add_argument("--cbc", default=shutil.which("cbc") or "cbc")
    ap.add_argument("--keep", default=None, help="keep model, log and solution files in this directory")
    ap.add_argument("--seed", type=int, default=20261231)
    ap.add_argument("--only", default=None)
    ap.add_argument("--nobrute", action="store_true", help="skip the enumeration of SOS supports")
    args = ap.parse_args()
    if not os.access(args.torvek, os.X_OK):
        sys.exit("soscompare: no torvek_cl at %s (cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release "
                 "-DTVK_BENCH=ON && cmake --build build-bench --target torvek_cl)" % args.torvek)
    if not shutil.which(args.cbc):
        sys.exit("soscompare: no cbc (apt-get install -y coinor-cbc)")
    work = args.keep or tempfile.mkdtemp(prefix="soscompare.")
    os.makedirs(work, exist_ok=True)
    ms = [m for m in models(args.seed) if not args.only or re.search(args.only, m.name)]
    print("torvek_cl (defaults but the encoding) against cbc (ratioGap 0, allowableGap 0, seconds %d); seed %d; files in %s"
          % (CBCSEC, args.seed, work))
    print("reldiff = |torvek - cbc| / max(1, |cbc|); enum = minimum over enumerated SOS supports (cbc, no SOS);"
          " sos = SOS in model -> left after presolve; time = torvek_cl / cbc wall seconds")
    hdr = "%-10s %-10s %-5s %15s %15s %15s %9s %-24s %-7s %12s"
    print(hdr % ("model", "size", "enc", "torvek obj", "cbc obj", "enum obj", "reldiff", "status torvek/cbc", "sos", "time"))
    runs = agree = binding = eruns = eagree = 0
    bad, ratios = [], []
    for m in ms:
        cbcm = m.pwlof or m
        cpath = os.path.join(work, cbcm.name + ".mps")
        if not os.path.exists(cpath):
            writemps(cbcm, cpath)
        if m.pwl:
            tpath = os.path.join(work, m.name + ".lp")
            writelp(m, tpath)
        else:
            tpath = cpath
        cst, cobj, csec = cbcsolve(args.cbc, cpath, os.path.join(work, cbcm.name + "_cbc.sol"))
        eobj = None
        if not args.nobrute:
            eobj, _ = brute(args.cbc, cbcm, work)
            if eobj == INF:
                eobj = None
        nsos = len(m.sos)
        rpath = os.path.join(work, cbcm.name + "_nosos.mps")
        writemps(cbcm, rpath, withsos=False)
        robj = cbcsolve(args.cbc, rpath, rpath + ".sol")[1]
        if robj is not None and cobj is not None and rel(robj, cobj) > AGREE:
            binding += 1
            print("  %s: the SOS sets bind (cbc without them: %.9g)" % (m.name, robj))
        for which in (1, 2):
            for enc in (-1, 0, 1, 2, 3):
                if enc == -1 and which == 2:
                    continue   # both at -1 is the default run, listed once
                params = ["PreSOS%dEncoding=%d" % (which, enc)] if enc != -1 else []
                tag = "d" if enc == -1 else "%d:%d" % (which, enc)
                sol = os.path.join(work, "%s_%s.sol" % (m.name, tag.replace(":", "_")))
                tst, tobj, left, tsec = tvksolve(args.torvek, tpath, sol, params)
                rd = rel(tobj, cobj)
                ok = tst == "OPTIMAL" and rd is not None and rd <= AGREE
                runs += 1
                agree += ok
                if not ok:
                    bad.append((m.name, tag, tst, tobj, cst, cobj, eobj, sol))
                if eobj is not None:
                    eruns += 1
                    eagree += tst == "OPTIMAL" and rel(tobj, eobj) <= AGREE
                if csec > 0:
                    ratios.append(tsec / csec)
                print(hdr % (m.name, m.size(), tag, fmt(tobj), fmt(cobj), fmt(eobj), fmt(rd, "%.1e"),
                             tst + "/" + cst, "%d->%s" % (nsos, fmt(left, "%d")), "%.2f/%.2f" % (tsec, csec)))
        if eobj is not None and cobj is not None and rel(cobj, eobj) > AGREE:
            print("  note: cbc %.9g differs from the enumerated optimum %.9g" % (cobj, eobj))
    print()
    print("%d of %d torvek runs within %g relative of cbc with status OPTIMAL" % (agree, runs, AGREE))
    print("%d of %d torvek runs within %g relative of the enumerated optimum with status OPTIMAL"
          % (eagree, eruns, AGREE))
    print("%d of %d models have SOS sets that bind (cbc without the SOS section finds a lower objective)"
          % (binding, len(ms)))
    print("shifted geometric mean (shift 1) of the time ratio torvek/cbc: %.2f" % sgm(ratios))
    for name, tag, tst, tobj, cst, cobj, eobj, sol in bad:
        print("disagreement: %s enc %s torvek %s %s, cbc %s %s, enum %s (log %s)"
              % (name, tag, tst, fmt(tobj), cst, fmt(cobj), fmt(eobj), os.path.splitext(sol)[0] + ".log"))
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
