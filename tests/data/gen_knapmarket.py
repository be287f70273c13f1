#!/usr/bin/env python3
"""Writes the single-row knapsack and the four-row market-split models of
the presolve tests into tests/data/knapmarket/ (fixed MPS), seeded so that
the files repeat. The optima and verdicts in knapmarket/optima.tsv were
found once with an independent MIP solver (cbc FILE -solve) and are kept
with the files; rerun with --solve to recompute them."""
import os
import random
import re
import subprocess
import sys

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "knapmarket")


def writemps(path, name, rows, cols):
    """rows: [(name, sense 'L'/'E', rhs)]; cols: [(name, obj, {row: a}, lb, ub)], all integer."""
    out = ["NAME          %s" % name, "ROWS", " N  OBJ"]
    for r, s, _ in rows:
        out.append(" %s  %s" % (s, r))
    out.append("COLUMNS")
    out.append("    MARKER                 'MARKER'                 'INTORG'")
    for c, obj, coefs, _, _ in cols:
        if obj != 0:
            out.append("    %-8s  %-8s  %12s" % (c, "OBJ", obj))
        for r, a in coefs.items():
            out.append("    %-8s  %-8s  %12s" % (c, r, a))
    out.append("    MARKER                 'MARKER'                 'INTEND'")
    out.append("RHS")
    for r, _, b in rows:
        out.append("    RHS       %-8s  %12s" % (r, b))
    out.append("BOUNDS")
    for c, _, _, lb, ub in cols:
        if lb != 0:
            out.append(" LO BND       %-8s  %12s" % (c, lb))
        out.append(" UP BND       %-8s  %12s" % (c, ub))
    out.append("ENDATA")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def knapsacks(rng):
    files = []
    for k in range(20):
        n = rng.randint(50, 200)
        kind = k % 4  # 0 binary '<', 1 bounded '<', 2 '<' with negative entries, 3 '='
        cols, lhsmax = [], 0
        for j in range(n):
            a = rng.randint(1, 60)
            ub = 1 if kind == 0 else rng.randint(1, 4)
            profit = a + rng.randint(-10, 10)
            if kind == 2 and j % 7 == 0:
                a, profit = -a, rng.randint(-5, 5)
            if kind == 3:
                profit = rng.randint(1, 40)
            cols.append(("x%d" % j, -profit, {"cap": a}, 0, ub))
            lhsmax += max(a, 0) * ub
        sense = "E" if kind == 3 else "L"
        rhs = lhsmax // rng.randint(3, 5)
        name = "knap%02d" % k
        writemps(os.path.join(HERE, name + ".mps"), name, [("cap", sense, rhs)], cols)
        files.append(name)
    return files


def markets(rng):
    files = []
    m, n = 4, 31
    for k in range(6):
        top = 20 if k % 2 == 0 else 99
        A = [[rng.randint(0, top) for _ in range(n)] for _ in range(m)]
        if k % 2 == 0:  # a planted solution
            x = [rng.randint(0, 1) for _ in range(n)]
            b = [sum(A[i][j] * x[j] for j in range(n)) for i in range(m)]
        else:  # the classical half sums
            b = [sum(A[i]) // 2 for i in range(m)]
        rows = [("r%d" % i, "E", b[i]) for i in range(m)]
        cols = [("x%d" % j, 0, {"r%d" % i: A[i][j] for i in range(m) if A[i][j]}, 0, 1) for j in range(n)]
        name = "market%d" % k
        writemps(os.path.join(HERE, name + ".mps"), name, rows, cols)
        files.append(name)
    return files


def solve(name):
    out = subprocess.run(["cbc", os.path.join(HERE, name + ".mps"), "-solve"], capture_output=True, text=True).stdout
    if re.search(r"proven infeasible|Problem is infeasible", out):
        return "infeasible"
    mo = re.search(r"Objective value:\s+(\S+)", out)
    return "%.10g" % float(mo.group(1)) if mo else "unknown"


def main():
    os.makedirs(HERE, exist_ok=True)
    rng = random.Random(20261230)
    names = knapsacks(rng) + markets(rng)
    if "--solve" in sys.argv:
        with open(os.path.join(HERE, "optima.tsv"), "w") as f:
            for name in names:
                f.write("%s\t%s\n" % (name, solve(name)))


if __name__ == "__main__":
    main()
