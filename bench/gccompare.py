#!/usr/bin/python3
"""General-constraint models of tests/data/gc against CBC.

Every model NAME.lp there holds one general constraint (MAX, MIN, ABS, AND,
OR, INDICATOR, piecewise-linear, NORM, or a function approximated by pieces)
and has a hand-written MIP form NAME.mip.lp beside it that writes the same
relation with binaries and big-M rows. torvek_cl solves the model with its
default parameters, CBC solves the MIP form, and both objectives are
compared with the hand-solved optimum of optima.tsv.

Usage: bench/gccompare.py [--torvek build-bench/torvek_cl] [--cbc cbc]
CBC (coinor-cbc) is a black-box peer only.
"""

import argparse
import os
import sys
import tempfile

from soscompare import cbcsolve, tvksolve

AGREE = 1e-6
HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "tests", "data", "gc")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--torvek", default=os.path.join(HERE, "..", "build-bench", "torvek_cl"))
    ap.add_argument("--cbc", default="cbc")
    args = ap.parse_args()
    table = []
    with open(os.path.join(DATA, "optima.tsv")) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                name, value = line.split()[:2]
                table.append((name, float(value)))
    agree = 0
    work = tempfile.mkdtemp(prefix="gccompare")
    print("%-9s %-12s %-16s %-16s %s" % ("model", "hand", "torvek", "cbc (MIP form)", "agree"))
    for name, hand in table:
        st, obj, _, _ = tvksolve(args.torvek, os.path.join(DATA, name + ".lp"), os.path.join(work, name + ".sol"), [])
        cst, cobj, _ = cbcsolve(args.cbc, os.path.join(DATA, name + ".mip.lp"), os.path.join(work, name + ".cbc"))
        tol = AGREE * (1 + abs(hand))
        ok = obj is not None and cobj is not None and abs(obj - hand) <= tol and abs(cobj - hand) <= tol
        agree += ok
        show = lambda s, v: "%.8g" % v if v is not None else s
        print("%-9s %-12.8g %-16s %-16s %s" % (name, hand, show(st, obj), show(cst, cobj), "yes" if ok else "NO"))
    print("%d of %d agree within %g" % (agree, len(table), AGREE))
    return 0 if agree == len(table) else 1


if __name__ == "__main__":
    sys.exit(main())
