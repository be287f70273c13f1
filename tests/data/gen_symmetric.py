#!/usr/bin/env python3
"""Writes symmetric MIP models for measuring symmetry handling (free MPS).

Bin packing with k identical bins and distinct item sizes: y_b = 1 when bin
b is used (cost 1), x_i_b = 1 when item i goes to bin b; one row per item
(its bins sum to 1) and one capacity row per bin (sum of sizes <= cap y_b).
The k bins are interchangeable, so the columns form n + 1 orbits of k.

Graph colouring with k colours on a random graph: w_c = 1 when colour c is
used (cost 1), x_v_c = 1 when node v takes colour c; one row per node and
one row x_u_c + x_v_c <= w_c per edge and colour. The colours are
interchangeable.

Run: python3 gen_symmetric.py OUTDIR (writes the models named below).
"""
import os
import random
import sys


def writemps(name, rows, cols, obj, ints, path):
    colrows = {c: [] for c in cols}
    for rn, sense, rhs, coefs in rows:
        for c, v in coefs.items():
            colrows[c].append((rn, v))
    with open(path, "w") as f:
        f.write(f"NAME {name}\nROWS\n N obj\n")
        for rn, sense, rhs, coefs in rows:
            f.write(f" {sense} {rn}\n")
        f.write("COLUMNS\n    MARKER 'MARKER' 'INTORG'\n")
        for c in cols:
            if obj.get(c, 0):
                f.write(f"    {c} obj {obj[c]}\n")
            for rn, v in colrows[c]:
                f.write(f"    {c} {rn} {v}\n")
        f.write("    MARKER 'MARKER' 'INTEND'\nRHS\n")
        for rn, sense, rhs, coefs in rows:
            if rhs:
                f.write(f"    rhs {rn} {rhs}\n")
        f.write("BOUNDS\n")
        for c in cols:
            f.write(f" UP bnd {c} 1\n")
        f.write("ENDATA\n")


def binpacking(name, sizes, k, cap, path):
    n = len(sizes)
    cols = [f"y{b}" for b in range(k)] + [f"x{i}_{b}" for i in range(n) for b in range(k)]
    obj = {f"y{b}": 1 for b in range(k)}
    rows = [(f"a{i}", "E", 1, {f"x{i}_{b}": 1 for b in range(k)}) for i in range(n)]
    for b in range(k):
        coefs = {f"x{i}_{b}": sizes[i] for i in range(n)}
        coefs[f"y{b}"] = -cap
        rows.append((f"c{b}", "L", 0, coefs))
    writemps(name, rows, cols, obj, set(cols), path)


def colouring(name, nv, k, p, seed, path):
    rnd = random.Random(seed)
    edges = [(u, v) for u in range(nv) for v in range(u + 1, nv) if rnd.random() < p]
    cols = [f"w{c}" for c in range(k)] + [f"x{v}_{c}" for v in range(nv) for c in range(k)]
    obj = {f"w{c}": 1 for c in range(k)}
    rows = [(f"a{v}", "E", 1, {f"x{v}_{c}": 1 for c in range(k)}) for v in range(nv)]
    for u, v in edges:
        for c in range(k):
            rows.append((f"e{u}_{v}_{c}", "L", 0, {f"x{u}_{c}": 1, f"x{v}_{c}": 1, f"w{c}": -1}))
    writemps(name, rows, cols, obj, set(cols), path)


def distinct(n, lo, hi, seed):
    rnd = random.Random(seed)
    return sorted(set(rnd.randrange(lo, hi) for _ in range(n)))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    for n, k, seed in ((12, 6, 1), (16, 8, 2)):
        sizes = random.Random(seed).sample(range(100 // 6, 100 // 2), n)
        binpacking(f"binpack_n{n}_k{k}", sizes, k, 100, os.path.join(out, f"binpack_n{n}_k{k}.mps"))
    for seed in (31, 32, 34):
        binpacking(f"bpbig_{seed}", distinct(40, 20, 90, seed), 16, 150, os.path.join(out, f"bpbig_{seed}.mps"))
    for nv, k, p, seed in ((14, 5, 0.35, 3), (18, 6, 0.3, 4), (22, 6, 0.3, 5), (20, 6, 0.3, 11), (24, 7, 0.3, 12),
                           (20, 7, 0.4, 13)):
        name = f"colour_v{nv}_k{k}_s{seed}"
        colouring(name, nv, k, p, seed, os.path.join(out, name + ".mps"))


if __name__ == "__main__":
    main()
