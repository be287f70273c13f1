#!/usr/bin/env python3
"""Writes the function-constraint models of this folder and their MIP forms.

Each model holds one function constraint y = f(x) approximated by pieces of
one fixed length (FuncPieces=1, FuncNonlinear=0, the default ratio, so the
approximation interpolates f at lo, lo + L, lo + 2L, ... and hi). The MIP
form writes the same interpolant with one weight per breakpoint and one
binary per piece: a weight may be positive only next to the chosen piece.

Run from this folder: python3 gen_funcforms.py
"""

import math

# name, function text, f, lo, hi, piece length, objective sense, objective
# (coefficients of x and y), comment
MODELS = [
    ("exp", "EXP ( x )", math.exp, 0.0, 1.0, 0.25, "Minimize", (-2, 1),
     "y = exp(x) on [0, 1] in pieces of 0.25, min y - 2 x"),
    ("sin", "SIN ( x )", math.sin, 0.0, 6.0, 0.1, "Minimize", (0, 1),
     "y = sin(x) on [0, 6] in pieces of 0.1, min y"),
    ("pow", "POW ( x ^ 3 )", lambda v: v ** 3, -1.0, 2.0, 0.5, "Minimize", (-3, 1),
     "y = x^3 on [-1, 2] in pieces of 0.5, min y - 3 x"),
    ("tan", "TAN ( x )", math.tan, 0.0, 1.2, 0.2, "Maximize", (2, -1),
     "y = tan(x) on [0, 1.2] in pieces of 0.2, max 2 x - y"),
]


def breakpoints(lo, hi, length):
    n = int((hi - lo) / length)
    if lo + n * length < hi - 2e-6:
        n += 1
    count = n + 1 if n > 0 else 2
    xs = [lo + k * length for k in range(count - 1)] + [hi]
    return xs


def term(c, v):
    if c == 0:
        return ""
    return ("+ " if c > 0 else "- ") + "%s %s " % (repr(abs(float(c))), v)


def minus(c, v):
    """The term - c v, written with one sign."""
    return " %s %.17g %s" % ("-" if c >= 0 else "+", abs(c), v)


def objective(cx, cy):
    text = (term(cx, "x") + term(cy, "y")).strip()
    return text[2:] if text.startswith("+ ") else text


def main():
    for name, text, f, lo, hi, length, sense, (cx, cy), comment in MODELS:
        with open(name + ".lp", "w") as out:
            out.write("\\ %s\n%s\n obj: %s\n" % (comment, sense, objective(cx, cy)))
            out.write("Bounds\n %r <= x <= %r\n y free\n" % (lo, hi))
            out.write("General Constraints\n g: ( FuncNonlinear=0 FuncPieces=1 FuncPieceLength=%r ) y = %s\nEnd\n"
                      % (length, text))
        xs = breakpoints(lo, hi, length)
        n = len(xs)
        with open(name + ".mip.lp", "w") as out:
            out.write("\\ %s: weights w_k on the breakpoints, binary b_k per piece\n" % comment)
            out.write("%s\n obj: %s\nSubject To\n" % (sense, objective(cx, cy)))
            out.write(" xs: x" + "".join(minus(xs[k], "w%d" % k) for k in range(n)) + " = 0\n")
            out.write(" ys: y" + "".join(minus(f(xs[k]), "w%d" % k) for k in range(n)) + " = 0\n")
            out.write(" sw:" + "".join(" + w%d" % k for k in range(n)) + " = 1\n")
            out.write(" sb:" + "".join(" + b%d" % k for k in range(1, n)) + " = 1\n")
            for k in range(n):
                near = [p for p in (k, k + 1) if 1 <= p <= n - 1]
                out.write(" a%d: w%d" % (k, k) + "".join(" - b%d" % p for p in near) + " <= 0\n")
            out.write("Bounds\n %r <= x <= %r\n y free\nBinaries\n" % (lo, hi))
            out.write(" " + " ".join("b%d" % k for k in range(1, n)) + "\nEnd\n")


if __name__ == "__main__":
    main()
