#!/usr/bin/env python3
"""Writes random cubics with their real roots as computed by numpy.

Each line holds the numerators of a, b, c, d (the coefficients are the
integers divided by 64, so that the text gives them exactly), the number of
real roots and those roots in ascending order. A root counts as real when
numpy's imaginary part is below 1e-12 (1 + |re|); cubics with a root whose
imaginary part lies between that and 1e-5 (1 + |re|), a pair about to merge,
are left out, since their root count is decided within rounding.

Run from this folder: python3 gen_cubics.py (writes cubicroots.txt.gz).
"""

import gzip
import random

import numpy


def main():
    rng = random.Random(31106)
    lines = []
    while len(lines) < 10000:
        a, b, c, d = (rng.randint(-640, 640) for _ in range(4))
        if abs(a) < 4:
            continue
        roots = numpy.roots([a / 64, b / 64, c / 64, d / 64])
        real, unclear = [], False
        for r in roots:
            scale = 1 + abs(r.real)
            if abs(r.imag) < 1e-12 * scale:
                real.append(r.real)
            elif abs(r.imag) < 1e-5 * scale:
                unclear = True
        if unclear:
            continue
        real.sort()
        lines.append(" ".join([str(a), str(b), str(c), str(d), str(len(real))] + ["%.12e" % r for r in real]))
    with gzip.GzipFile("cubicroots.txt.gz", "wb", mtime=0) as f:
        f.write(("\n".join(lines) + "\n").encode())


if __name__ == "__main__":
    main()
