#!/usr/bin/env python3
"""Writes a market-share model in LP format: m rows over n binaries with
coefficients drawn from a fixed-seed linear congruential generator, each
row an equation sum_j a_ij x_j + s_i - t_i = b_i with b_i = floor(sum_j
a_ij / 2), minimising the sum of the slacks s_i + t_i.

The generator is the one of tests/mipsets/markshare.h, so that the file and
the model the tests build in memory are the same.

usage: genmarkshare.py ROWS COLS SEED > model.lp
"""
import sys


def coefficients(m, n, seed):
    state = seed & 0xFFFFFFFF
    rows = []
    for _ in range(m):
        row = []
        for _ in range(n):
            state = (1664525 * state + 1013904223) & 0xFFFFFFFF
            row.append((state >> 16) % 100)
        rows.append(row)
    return rows


def main():
    m, n, seed = (int(a) for a in sys.argv[1:4])
    a = coefficients(m, n, seed)
    out = ["Minimize", " obj: " + " + ".join(f"s{i} + t{i}" for i in range(m)), "Subject To"]
    for i, row in enumerate(a):
        terms = " + ".join(f"{v} x{j}" for j, v in enumerate(row) if v != 0)
        out.append(f" r{i}: {terms} + s{i} - t{i} = {sum(row) // 2}")
    out.append("Binaries")
    out.append(" " + " ".join(f"x{j}" for j in range(n)))
    out.append("End")
    print("\n".join(out))


if __name__ == "__main__":
    main()
