#!/usr/bin/python3
"""Convex QCQP/SOCP accuracy comparison of torvek_cl against cvxopt.

Generates, from a fixed seed, a few dozen convex models of five families:
  qcqp  x'Q_i x + a_i'x <= b_i with random PSD Q_i = M_i'M_i, linear rows,
        linear objective; the first Q is nonsingular, so the model is bounded
  soc3  Fermat-Weber points: u^2 + v^2 <= t^2 (t >= 0), u, v tied to x, y
  socn  ||A_i x + b_i|| <= c_i'x + d_i written as sum y^2 - t^2 <= 0 with
        y = A_i x + b_i, t = c_i'x + d_i (t >= 0); the objective comes from a
        strictly feasible dual point, so the model is bounded
  rot   sum x^2 <= g y z (y, z >= 0), some with a fixed z
  hyp   x y >= r (x, y >= 0), pairs and chains
Each model is written as an LP file with quadratic constraints, solved by
torvek_cl with default parameters (presolve on) and by cvxopt's conelp on the
equivalent second-order cone program (abstol/reltol/feastol 1e-10).  The
torvek point is read back from its solution file and checked against every
row and bound of the model as written.

Usage: bench/qcpcompare.py [--torvek build-bench/torvek_cl] [--keep DIR]
                           [--seed N] [--only REGEX]
cvxopt comes from Debian's python3-cvxopt (run with /usr/bin/python3); it is
used as a black-box reference only.
"""

import argparse
import math
import os
import random
import re
import subprocess
import sys
import tempfile
import time

try:
    from cvxopt import matrix, solvers, spmatrix
except ImportError:
    sys.exit("qcpcompare: needs python3-cvxopt (apt-get install -y python3-cvxopt; run with /usr/bin/python3)")

INF = math.inf
AGREE = 1e-6   # relative objective agreement counted in the summary
FEAS = 1e-6    # largest violation accepted for the torvek point


class Model:
    """A model kept in two forms: rows and bounds as the LP file states them,
    and the second-order cones cvxopt solves instead of the quadratic rows.
    An affine expression is (dict var->coef, constant)."""

    def __init__(self, name, family, size, known=None):
        self.name, self.family, self.size, self.known = name, family, size, known
        self.vars, self.lb, self.ub = [], {}, {}
        self.obj = {}
        self.rows = []    # (name, lin, quad {(v, w): coef}, sense 'L'/'G'/'E', rhs)
        self.cones = []   # [head, member, ...]: head >= ||members||

    def var(self, name, lb=0.0, ub=INF):
        self.vars.append(name)
        self.lb[name], self.ub[name] = lb, ub
        return name

    def row(self, lin, sense, rhs, quad=None):
        name = "%s%d" % ("q" if quad else "r", len(self.rows))
        self.rows.append((name, dict(lin), dict(quad or {}), sense, rhs))

    def cone(self, head, members):
        self.cones.append([head] + list(members))


# ---------------------------------------------------------------------------
# LP file output.

def num(c):
    return repr(float(c))


def terms(lin):
    out = []
    for v, c in lin.items():
        if c != 0.0:
            out.append("%s %s %s" % ("-" if c < 0 else "+", num(abs(c)), v))
    return out


def quadterms(quad):
    out = []
    for (v, w), c in quad.items():
        if c != 0.0:
            prod = "%s ^ 2" % v if v == w else "%s * %s" % (v, w)
            out.append("%s %s %s" % ("-" if c < 0 else "+", num(abs(c)), prod))
    return out


def wrap(parts, indent="   "):
    lines, cur = [], []
    for p in parts:
        cur.append(p)
        if len(cur) == 6:
            lines.append(" ".join(cur))
            cur = []
    if cur:
        lines.append(" ".join(cur))
    return ("\n" + indent).join(lines)


def writelp(m, path):
    sense = {"L": "<=", "G": ">=", "E": "="}
    out = ["\\ %s: %s, %s" % (m.name, m.family, m.size), "Minimize",
           " %s: %s" % (m.name, wrap(terms(m.obj)) or "0 %s" % m.vars[0]), "Subject To"]
    for name, lin, quad, s, rhs in m.rows:
        parts = terms(lin)
        q = quadterms(quad)
        if q:
            parts += (["+"] if parts else []) + ["[", q[0].lstrip("+ ")] + q[1:] + ["]"]
        out.append(" %s: %s %s %s" % (name, wrap(parts), sense[s], num(rhs)))
    out.append("Bounds")
    for v in m.vars:
        lo, up = m.lb[v], m.ub[v]
        if lo == up:
            out.append(" %s = %s" % (v, num(lo)))
        elif lo == -INF and up == INF:
            out.append(" %s free" % v)
        elif lo == -INF:
            out.append(" -inf <= %s <= %s" % (v, num(up)))
        elif up == INF:
            out.append(" %s >= %s" % (v, num(lo)))
        else:
            out.append(" %s <= %s <= %s" % (num(lo), v, num(up)))
    out.append("End")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


# ---------------------------------------------------------------------------
# Feasibility of a point against the model as written.

def activity(lin, quad, x):
    a = sum(c * x[v] for v, c in lin.items())
    return a + sum(c * x[v] * x[w] for (v, w), c in quad.items())


def violation(m, x):
    """Largest absolute violation of a row or bound, and where it is."""
    worst, where = 0.0, "-"
    for v in m.vars:
        d = max(m.lb[v] - x[v], x[v] - m.ub[v], 0.0)
        if d > worst:
            worst, where = d, "bound " + v
    for name, lin, quad, s, rhs in m.rows:
        a = activity(lin, quad, x)
        d = {"L": a - rhs, "G": rhs - a, "E": abs(a - rhs)}[s]
        if d > worst:
            worst, where = d, name
    return worst, where


def objective(m, x):
    return sum(c * x[v] for v, c in m.obj.items())


# ---------------------------------------------------------------------------
# The generators.  Sizes are stated in each model's size column.

def gauss(rng, scale=1.0):
    return round(rng.gauss(0.0, scale), 3)


def matvec(M, x):
    return [sum(a * b for a, b in zip(row, x)) for row in M]


def qcqp(rng, idx, n, nq, nlin):
    m = Model("qcqp%02d" % idx, "qcqp", "n=%d q=%d lin=%d" % (n, nq, nlin))
    x = [m.var("x%d" % j, -INF, INF) for j in range(n)]
    x0 = [rng.uniform(-1, 1) for _ in range(n)]
    for j in rng.sample(range(n), n // 3):     # some boxed variables around x0
        m.lb[x[j]], m.ub[x[j]] = -2.0, 2.0
    for i in range(nq):
        k = n if i == 0 else rng.randint(1, n)   # rank of Q_i; Q_0 nonsingular
        M = [[gauss(rng, 1.0 / math.sqrt(n)) for _ in range(n)] for _ in range(k)]
        if i == 0:
            for j in range(n):
                M[j][j] += 1.0 if M[j][j] >= 0 else -1.0
        a = [gauss(rng) for _ in range(n)]
        Mx0 = matvec(M, x0)
        b = round(sum(t * t for t in Mx0) + sum(p * q for p, q in zip(a, x0)) + rng.uniform(0.5, 2.0), 3)
        quad = {}
        for p in range(n):
            for q in range(p, n):
                qpq = sum(M[r][p] * M[r][q] for r in range(k))
                if abs(qpq) > 0.0:
                    quad[(x[p], x[q])] = qpq if p == q else 2.0 * qpq
        lin = {x[j]: a[j] for j in range(n)}
        m.row(lin, "L", b, quad)
        # ||Mx||^2 <= s, s = b - a'x  <=>  ||(Mx, (1 - s)/2)|| <= (1 + s)/2
        half = {x[j]: -a[j] / 2 for j in range(n)}
        members = [({x[j]: M[r][j] for j in range(n)}, 0.0) for r in range(k)]
        members.append(({x[j]: a[j] / 2 for j in range(n)}, (1 - b) / 2))
        m.cone((half, (1 + b) / 2), members)
    for i in range(nlin):
        g = [gauss(rng) for _ in range(n)]
        gx0 = sum(p * q for p, q in zip(g, x0))
        if i == 0 and nlin > 2:
            m.row({x[j]: g[j] for j in range(n)}, "E", gx0)
        elif i % 2:
            m.row({x[j]: g[j] for j in range(n)}, "G", round(gx0 - rng.uniform(0.1, 1.0), 3))
        else:
            m.row({x[j]: g[j] for j in range(n)}, "L", round(gx0 + rng.uniform(0.1, 1.0), 3))
    m.obj = {x[j]: gauss(rng) for j in range(n)}
    return m


def soc3(rng, idx, npts, bounded_xy):
    m = Model("soc3_%02d" % idx, "soc3", "points=%d" % npts)
    x, y = m.var("x", -INF, INF), m.var("y", -INF, INF)
    if bounded_xy:
        m.lb[x], m.ub[x] = -0.5, 0.5
    for i in range(npts):
        px, py, w = round(rng.uniform(-5, 5), 2), round(rng.uniform(-5, 5), 2), round(rng.uniform(0.5, 2), 2)
        u, v, t = m.var("u%d" % i, -INF, INF), m.var("v%d" % i, -INF, INF), m.var("t%d" % i)
        m.row({u: 1.0, x: -1.0}, "E", -px)
        m.row({v: 1.0, y: -1.0}, "E", -py)
        m.row({}, "L", 0.0, {(u, u): 1.0, (v, v): 1.0, (t, t): -1.0})
        m.cone(({t: 1.0}, 0.0), [({u: 1.0}, 0.0), ({v: 1.0}, 0.0)])
        m.obj[t] = w
    return m


def soc3hand():
    # min t s.t. x^2 + y^2 <= t^2, x + y >= 1: t = 1/sqrt(2) at x = y = 1/2.
    m = Model("soc3_hand", "soc3", "n=3", known=1 / math.sqrt(2))
    x, y, t = m.var("x", -INF, INF), m.var("y", -INF, INF), m.var("t")
    m.row({x: 1.0, y: 1.0}, "G", 1.0)
    m.row({}, "L", 0.0, {(x, x): 1.0, (y, y): 1.0, (t, t): -1.0})
    m.cone(({t: 1.0}, 0.0), [({x: 1.0}, 0.0), ({y: 1.0}, 0.0)])
    m.obj = {t: 1.0}
    return m


def socn(rng, idx, n, ncones, k):
    m = Model("socn%02d" % idx, "socn", "n=%d cones=%d dim=%d" % (n, ncones, k + 1))
    x = [m.var("x%d" % j, -INF, INF) for j in range(n)]
    x0 = [rng.uniform(-1, 1) for _ in range(n)]
    c = [0.0] * n
    for i in range(ncones):
        A = [[gauss(rng) for _ in range(n)] for _ in range(k)]
        b = [gauss(rng) for _ in range(k)]
        cc = [gauss(rng) for _ in range(n)]
        r = [p + q for p, q in zip(matvec(A, x0), b)]
        d = round(math.sqrt(sum(t * t for t in r)) - sum(p * q for p, q in zip(cc, x0)) + rng.uniform(0.5, 2), 3)
        y = [m.var("y%d_%d" % (i, h), -INF, INF) for h in range(k)]
        t = m.var("t%d" % i)
        for h in range(k):
            lin = {x[j]: -A[h][j] for j in range(n)}
            lin[y[h]] = 1.0
            m.row(lin, "E", b[h])
        lin = {x[j]: -cc[j] for j in range(n)}
        lin[t] = 1.0
        m.row(lin, "E", d)
        quad = {(yy, yy): 1.0 for yy in y}
        quad[(t, t)] = -1.0
        m.row({}, "L", 0.0, quad)
        m.cone(({t: 1.0}, 0.0), [({yy: 1.0}, 0.0) for yy in y])
        # dual point z, w > ||z||: c = sum A'z + w cc keeps the primal bounded
        z = [rng.uniform(-1, 1) for _ in range(k)]
        w = math.sqrt(sum(t * t for t in z)) + rng.uniform(0.1, 1.0)
        for j in range(n):
            c[j] += sum(A[h][j] * z[h] for h in range(k)) + w * cc[j]
    m.obj = {x[j]: round(c[j], 4) for j in range(n)}
    return m


def rot(rng, idx, ncones, k, fixz=False):
    m = Model("rot%02d" % idx, "rot", "cones=%d members=%d%s" % (ncones, k, " fixed-z" if fixz else ""))
    allx, x0 = [], []
    for i in range(ncones):
        g = rng.choice([1.0, 2.0, round(rng.uniform(0.5, 3), 2)])
        xs = [m.var("x%d_%d" % (i, h), -INF, INF) for h in range(k)]
        y = m.var("y%d" % i)
        z = m.var("z%d" % i)
        if fixz:
            zv = round(rng.uniform(0.5, 2), 2)
            m.lb[z] = m.ub[z] = zv
        quad = {(xx, xx): 1.0 for xx in xs}
        quad[(y, z)] = -g
        m.row({}, "L", 0.0, quad)
        # ||x||^2 <= g y z  <=>  ||(2x, g y - z)|| <= g y + z
        m.cone(({y: g, z: 1.0}, 0.0), [({xx: 2.0}, 0.0) for xx in xs] + [({y: g, z: -1.0}, 0.0)])
        al, be = round(rng.uniform(0.5, 2), 2), round(rng.uniform(0.5, 2), 2)
        m.obj[y] = al
        if not fixz:
            m.obj[z] = be
        # |c'x| <= ||c|| sqrt(g y z) and al y + be z >= 2 sqrt(al be y z): with
        # ||c|| < 2 sqrt(al be / g) the objective is bounded below.
        cap = 0.5 * math.sqrt(al * be / g)
        for xx in xs:
            m.obj[xx] = round(rng.uniform(-cap, cap) / math.sqrt(k), 3)
        allx += xs
        x0 += [rng.uniform(-1, 1) for _ in xs]
    nlin = max(1, len(allx) // 2)
    for _ in range(nlin):
        g = {v: gauss(rng) for v in rng.sample(allx, min(len(allx), 3))}
        gx0 = sum(c * x0[allx.index(v)] for v, c in g.items())
        m.row(g, "G", round(gx0 - rng.uniform(0.0, 0.5), 3))
    return m


def rothand():
    # min y + z s.t. x^2 <= y z, x >= 1: y = z = x = 1, objective 2.
    m = Model("rot_hand", "rot", "n=3", known=2.0)
    x, y, z = m.var("x", 1.0), m.var("y"), m.var("z")
    m.row({}, "L", 0.0, {(x, x): 1.0, (y, z): -1.0})
    m.cone(({y: 1.0, z: 1.0}, 0.0), [({x: 2.0}, 0.0), ({y: 1.0, z: -1.0}, 0.0)])
    m.obj = {y: 1.0, z: 1.0}
    return m


def hyp(rng, idx, npairs, chain=False, budget=False):
    what = "chain" if chain else "pairs"
    m = Model("hyp%02d" % idx, "hyp", "%s=%d%s" % (what, npairs, " budget" if budget else ""))
    if chain:
        xs = [m.var("x%d" % i) for i in range(npairs + 1)]
        pairs = [(xs[i], xs[i + 1]) for i in range(npairs)]
        for v in xs:
            m.obj[v] = round(rng.uniform(0.5, 2), 2)
    else:
        pairs = []
        for i in range(npairs):
            a, b = m.var("x%d" % i), m.var("y%d" % i)
            pairs.append((a, b))
            m.obj[a], m.obj[b] = round(rng.uniform(0.5, 2), 2), round(rng.uniform(0.5, 2), 2)
    for a, b in pairs:
        r = round(rng.uniform(0.5, 4), 2)
        g = rng.choice([1.0, 1.0, 2.0, 0.5])
        m.row({}, "G", r, {(a, b): g})
        # g a b >= r  <=>  ||(2 sqrt(r/g), a - b)|| <= a + b
        m.cone(({a: 1.0, b: 1.0}, 0.0), [({}, 2 * math.sqrt(r / g)), ({a: 1.0, b: -1.0}, 0.0)])
    if budget:
        # caps on the x side push the products onto y: sum x_i <= B
        firsts = [a for a, _ in pairs]
        m.row({a: 1.0 for a in firsts}, "L", round(0.5 * len(firsts), 2))
    return m


def hyphand():
    # min 2 x + 3 y s.t. x y >= 6: 2 sqrt(2 * 3 * 6) = 12 at x = 3, y = 2.
    m = Model("hyp_hand", "hyp", "n=2", known=12.0)
    x, y = m.var("x"), m.var("y")
    m.row({}, "G", 6.0, {(x, y): 1.0})
    m.cone(({x: 1.0, y: 1.0}, 0.0), [({}, 2 * math.sqrt(6.0)), ({x: 1.0, y: -1.0}, 0.0)])
    m.obj = {x: 2.0, y: 3.0}
    return m


def models(seed):
    rng = random.Random(seed)
    out = []
    for i, (n, nq, nlin) in enumerate([(3, 1, 0), (4, 1, 1), (5, 2, 2), (8, 3, 2), (10, 3, 4),
                                        (15, 4, 5), (20, 5, 6), (30, 6, 8), (40, 8, 10)]):
        out.append(qcqp(rng, i, n, nq, nlin))
    out.append(soc3hand())
    for i, (npts, bxy) in enumerate([(3, False), (5, False), (10, False), (20, False), (50, False),
                                      (6, True)]):
        out.append(soc3(rng, i, npts, bxy))
    for i, (n, nc, k) in enumerate([(3, 2, 2), (5, 3, 4), (8, 4, 5), (10, 5, 8), (20, 8, 10),
                                     (30, 10, 15), (50, 12, 20), (15, 20, 3)]):
        out.append(socn(rng, i, n, nc, k))
    out.append(rothand())
    for i, (nc, k, fz) in enumerate([(1, 1, False), (2, 1, False), (3, 2, False), (5, 3, False),
                                      (8, 4, False), (10, 5, False), (20, 3, False), (30, 6, False),
                                      (3, 1, True), (6, 3, True)]):
        out.append(rot(rng, i, nc, k, fz))
    out.append(hyphand())
    for i, (npairs, chain, budget) in enumerate([(1, False, False), (2, False, False), (3, False, True),
                                                  (5, False, False), (10, False, True), (20, False, False),
                                                  (40, False, True), (4, True, False), (15, True, False)]):
        out.append(hyp(rng, i, npairs, chain, budget))
    return out


# ---------------------------------------------------------------------------
# cvxopt: min c'x  s.t.  G x + s = h, s in R+^l x Q^k1 x ...,  A x = b.

def cvxsolve(m):
    col = {v: j for j, v in enumerate(m.vars)}
    n = len(m.vars)
    Gi, Gj, Gv, h = [], [], [], []
    Ai, Aj, Av, b = [], [], [], []

    def grow(lin, rhs):
        r = len(h)
        for v, c in lin.items():
            if c != 0.0:
                Gi.append(r), Gj.append(col[v]), Gv.append(float(c))
        h.append(float(rhs))

    for name, lin, quad, s, rhs in m.rows:
        if quad:
            continue
        if s == "E":
            r = len(b)
            for v, c in lin.items():
                Ai.append(r), Aj.append(col[v]), Av.append(float(c))
            b.append(float(rhs))
        elif s == "L":
            grow(lin, rhs)
        else:
            grow({v: -c for v, c in lin.items()}, -rhs)
    for v in m.vars:
        if m.lb[v] == m.ub[v]:
            Ai.append(len(b)), Aj.append(col[v]), Av.append(1.0)
            b.append(float(m.lb[v]))
            continue
        if m.lb[v] > -INF:
            grow({v: -1.0}, -m.lb[v])
        if m.ub[v] < INF:
            grow({v: 1.0}, m.ub[v])
    nl = len(h)
    qdims = []
    for cone in m.cones:
        qdims.append(len(cone))
        for lin, const in cone:   # s = h - G x = lin'x + const
            grow({v: -c for v, c in lin.items()}, const)
    c = matrix([float(m.obj.get(v, 0.0)) for v in m.vars])
    G = spmatrix(Gv, Gi, Gj, (len(h), n))
    A = spmatrix(Av, Ai, Aj, (len(b), n))
    # The 1e-10 tolerances sometimes run cvxopt into a failed scaling update
    # (an exception) near the optimum; it is then re-run with looser ones,
    # and the status shows the tolerance that was used.
    t0 = time.time()
    for tol in (1e-10, 1e-9, 1e-8):
        opts = {"abstol": tol, "reltol": tol, "feastol": tol, "show_progress": False, "maxiters": 200}
        solvers.options.update(opts)
        try:
            sol = solvers.conelp(c, G, matrix(h), {"l": nl, "q": qdims, "s": []}, A,
                                 matrix(b, (len(b), 1), "d"), options=opts)
            break
        except (ValueError, ArithmeticError):
            sol = None
    if sol is None:
        return "exception", None, None, time.time() - t0
    status = sol["status"] if tol == 1e-10 else "%s@%g" % (sol["status"], tol)
    secs = time.time() - t0
    x = None
    if sol["x"] is not None:
        x = {v: sol["x"][col[v]] for v in m.vars}
    return status, sol["primal objective"], x, secs


# ---------------------------------------------------------------------------
# torvek_cl.

def tvksolve(exe, m, lpfile, solfile, params=()):
    if os.path.exists(solfile):
        os.remove(solfile)
    t0 = time.time()
    p = subprocess.run([exe] + list(params) + ["ResultFile=" + solfile, lpfile], capture_output=True, text=True)
    secs = time.time() - t0
    log = p.stdout + p.stderr
    with open(os.path.splitext(solfile)[0] + ".log", "w") as f:
        f.write(log)
    mm = re.search(r"Presolved model has (\d+) second-order cone constraint", log)
    cones = int(mm.group(1)) if mm else None
    qleft = re.search(r"Presolved model has (\d+) quadratic constraint", log)
    status = "rc=%d" % p.returncode
    for pat, word in ((r"^Optimal objective", "OPTIMAL"), (r"^Sub-optimal termination", "SUBOPTIMAL"),
                      (r"^Numerical trouble", "NUMERIC"), (r"^Model is infeasible", "INFEASIBLE"),
                      (r"^Model is unbounded", "UNBOUNDED"), (r"^Infeasible or unbounded", "INF_OR_UNBD"),
                      (r"limit reached", "LIMIT")):
        if re.search(pat, log, re.M):
            status = word
            break
    obj, x = None, None
    if os.path.exists(solfile):
        x = {}
        with open(solfile) as f:
            for line in f:
                if line.startswith("# Objective value ="):
                    obj = float(line.split("=")[1])
                elif line.strip() and not line.startswith("#"):
                    name, val = line.split()
                    x[name] = float(val)
        if set(x) != set(m.vars):
            status += " (solution file lists %d of %d variables)" % (len(set(x) & set(m.vars)), len(m.vars))
            x = None
    return status, obj, x, cones, qleft.group(1) if qleft else None, secs, log


# ---------------------------------------------------------------------------
# Read-back: torvek_cl writes the model it read as an MPS file (QCMATRIX for
# the quadratic rows); the file is compared with the model as generated, so
# that a fault of the LP reader or the MPS writer shows apart from the solve.

def readmps(path):
    rows, order, obj = {}, [], {}
    lb, ub, cols = {}, {}, []
    section, qrow = None, None
    with open(path) as f:
        for line in f:
            if not line.strip() or line.startswith("*"):
                continue
            if not line[0].isspace():
                w = line.split()
                section = w[0]
                qrow = w[1] if section == "QCMATRIX" else None
                continue
            w = line.split()
            if section == "ROWS":
                if w[0] == "N":
                    objname = w[1]
                else:
                    rows[w[1]] = [w[0], {}, {}, 0.0]
                    order.append(w[1])
            elif section == "COLUMNS":
                if "'MARKER'" in w:
                    continue
                if w[0] not in lb:
                    cols.append(w[0])
                    lb[w[0]], ub[w[0]] = 0.0, INF
                for k in range(1, len(w) - 1, 2):
                    if w[k] == objname:
                        obj[w[0]] = float(w[k + 1])
                    else:
                        rows[w[k]][1][w[0]] = float(w[k + 1])
            elif section == "RHS":
                for k in range(1, len(w) - 1, 2):
                    if w[k] in rows:
                        rows[w[k]][3] = float(w[k + 1])
            elif section == "BOUNDS":
                kind, v = w[0], w[2]
                val = float(w[3]) if len(w) > 3 else None
                if kind == "LO":
                    lb[v] = val
                elif kind == "UP":
                    ub[v] = val
                elif kind == "FX":
                    lb[v] = ub[v] = val
                elif kind == "FR":
                    lb[v], ub[v] = -INF, INF
                elif kind == "MI":
                    lb[v] = -INF
                elif kind == "PL":
                    ub[v] = INF
                else:
                    return None, "bound type " + kind
            elif section == "QCMATRIX":
                a, b, val = w[0], w[1], float(w[2])
                key = (a, b) if cols.index(a) <= cols.index(b) else (b, a)
                q = rows[qrow][2]
                q[key] = q.get(key, 0.0) + val
            else:
                return None, "section " + section
    return (rows, obj, lb, ub), None


def comparemodel(m, back):
    """Largest relative coefficient difference, and where it is."""
    rows, obj, lb, ub = back
    worst = [0.0, "-"]

    def diff(a, b, where):
        if a == b:
            return
        d = INF if math.isinf(a) or math.isinf(b) else abs(a - b) / max(1.0, abs(a))
        if d > worst[0]:
            worst[0], worst[1] = d, where

    def dicts(a, b, where):
        for k in set(a) | set(b):
            diff(a.get(k, 0.0), b.get(k, 0.0), "%s %s" % (where, k))

    dicts(m.obj, obj, "objective")
    for v in m.vars:
        diff(m.lb[v], lb.get(v, 0.0), "lb " + v)
        diff(m.ub[v], ub.get(v, INF), "ub " + v)
    sense = {"L": "L", "G": "G", "E": "E"}
    for name, lin, quad, s, rhs in m.rows:
        if name not in rows:
            return INF, "row %s missing" % name
        bs, blin, bquad, brhs = rows[name]
        if bs != sense[s]:
            return INF, "sense of " + name
        dicts(lin, blin, name)
        dicts(quad, bquad, name)
        diff(rhs, brhs, "rhs " + name)
    if len(rows) != len(m.rows):
        return INF, "%d rows written for %d" % (len(rows), len(m.rows))
    return worst[0], worst[1]


def readback(exe, m, lpfile):
    mps = lpfile[:-3] + ".mps"
    if os.path.exists(mps):
        os.remove(mps)
    subprocess.run([exe, "BarIterLimit=0", "ResultFile=" + mps, lpfile], capture_output=True, text=True)
    if not os.path.exists(mps):
        return INF, "no MPS file written", None
    back, err = readmps(mps)
    if err:
        return INF, err, mps
    d, where = comparemodel(m, back)
    return d, where, mps


def fmt(v, f):
    return f % v if v is not None else "-"


def sgm(ratios, shift=1.0):
    return math.exp(sum(math.log(r + shift) for r in ratios) / len(ratios)) - shift


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--torvek", default=os.path.join(here, "..", "build-bench", "torvek_cl"))
    ap.add_argument("--keep", help="directory for the model, log and solution files (default: a temporary one)")
    ap.add_argument("--seed", type=int, default=20261231)
    ap.add_argument("--only", help="regex on model names")
    ap.add_argument("--set", action="append", default=[], metavar="Name=value",
                    help="a torvek_cl parameter for the solves (repeatable; default: none, the defaults)")
    args = ap.parse_args()
    if not os.access(args.torvek, os.X_OK):
        sys.exit("qcpcompare: no torvek_cl at %s (cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release "
                 "-DTVK_BENCH=ON && cmake --build build-bench --target torvek_cl)" % args.torvek)
    work = args.keep or tempfile.mkdtemp(prefix="qcpcompare.")
    os.makedirs(work, exist_ok=True)
    ms = [m for m in models(args.seed) if not args.only or re.search(args.only, m.name)]
    print("torvek_cl %s against cvxopt conelp (tolerances 1e-10); seed %d; files in %s"
          % (" ".join(args.set) if args.set else "defaults (presolve on)", args.seed, work))
    print("reldiff = |torvek - cvxopt| / max(1, |cvxopt|); viol = largest absolute row or bound violation"
          " of the point from the solution file; time = torvek_cl process wall time / cvxopt conelp time")
    hdr = "%-10s %-26s %17s %17s %8s %5s %8s %8s %7s  %-10s %-14s"
    print(hdr % ("model", "size", "torvek obj", "cvxopt obj", "reldiff", "cones", "tvk viol", "cvx viol",
                 "t ratio", "status", "cvxopt"))
    agree, feasible, readok, bad, ratios, byfamily = 0, 0, 0, [], [], {}
    for m in ms:
        lp = os.path.join(work, m.name + ".lp")
        sol = os.path.join(work, m.name + ".sol")
        writelp(m, lp)
        tst, tobj, tx, cones, qleft, tsec, log = tvksolve(args.torvek, m, lp, sol, args.set)
        rd, rwhere, mps = readback(args.torvek, m, lp)
        mobj = None
        if mps:
            mobj = tvksolve(args.torvek, m, mps, os.path.join(work, m.name + "_mps.sol"), args.set)[1]
        cst, cobj, cx, csec = cvxsolve(m)
        rel = abs(tobj - cobj) / max(1.0, abs(cobj)) if tobj is not None and cobj is not None else None
        tv, where = violation(m, tx) if tx else (None, None)
        cv, _ = violation(m, cx) if cx else (None, None)
        ok = tst == "OPTIMAL" and rel is not None and rel <= AGREE
        fe = tv is not None and tv <= FEAS
        agree += ok
        fam = byfamily.setdefault(m.family, [0, 0, 0])
        fam[0] += 1
        fam[1] += ok
        fam[2] += fe
        feasible += fe
        ratios.append(tsec / max(csec, 1e-6))
        note = []
        if m.known is not None and cobj is not None and abs(cobj - m.known) > 1e-7 * max(1, abs(m.known)):
            note.append("cvxopt misses the hand value %.10g" % m.known)
        if m.known is not None and tobj is not None:
            note.append("hand %.10g" % m.known)
        if tv is not None and not fe:
            note.append("violated at " + where)
        if qleft:
            note.append("%s quadratic rows left" % qleft)
        if rd > 0.0:
            note.append("read-back differs by %.1e at %s" % (rd, rwhere))
        if tobj is not None and abs(objective(m, tx) - tobj) > 1e-9 * max(1.0, abs(tobj)) if tx else False:
            note.append("solution file objective %.10e is not c'x = %.10e" % (tobj, objective(m, tx)))
        if tobj is not None and mobj != tobj:
            note.append("from the MPS file: %s" % fmt(mobj, "%.10e"))
        if not ok or not fe:
            bad.append(m.name)
        readok += rd == 0.0 and mobj == tobj

        print(hdr % (m.name, m.size, fmt(tobj, "%.10e"), fmt(cobj, "%.10e"), fmt(rel, "%.1e"),
                     fmt(cones, "%d"), fmt(tv, "%.1e"), fmt(cv, "%.1e"), "%.2f" % ratios[-1], tst, cst)
              + ("  " + "; ".join(note) if note else ""))
    print()
    print("%d of %d models within %g relative of cvxopt with status OPTIMAL; %d of %d torvek points feasible "
          "within %g" % (agree, len(ms), AGREE, feasible, len(ms), FEAS))
    print("by family (agree / feasible / models): " +
          ", ".join("%s %d/%d/%d" % (f, v[1], v[2], v[0]) for f, v in byfamily.items()))
    print("%d of %d models read back exactly (LP file -> MPS file) and solved to the same objective from the MPS file"
          % (readok, len(ms)))
    print("shifted geometric mean (shift 1) of the time ratio torvek/cvxopt: %.2f" % sgm(ratios))
    if bad:
        print("to look at: " + " ".join(bad))
    return 0 if not bad else 1


if __name__ == "__main__":
    sys.exit(main())
