#!/usr/bin/env python3
"""Writes multi-item lot-sizing models with production in batches (free MPS).

Items i share a machine over periods t. Item i is made in whole batches of
cap_i units: x_i_t <= cap_i z_i_t with z_i_t integer, stock s_i_t >= 0 and
s_i_{t-1} + x_i_t - s_i_t = d_i_t; the machine runs at most H batch hours a
period (sum_i h_i z_i_t <= H). Batches cost more in some periods than in
others, so that the relaxation builds stock ahead of the dear periods: the
flow rows of several periods then aggregate into rows that share their
batch columns and differ in their demand, the shape mixing cuts draw on.
The data come from a fixed linear congruential generator, so the files
repeat exactly.

Run from this folder: python3 gen_lotsizing.py [items periods seed [name]]
(default: 6 items, 12 periods, seed 4, written as lotsizing_6x12.mps).
"""

import sys


class Rand:
    def __init__(self, seed):
        self.s = seed * 2654435761 % 2**32 or 1

    def next(self):
        self.s = (1103515245 * self.s + 12345) % 2**31
        return self.s

    def inrange(self, lo, hi):
        return lo + self.next() % (hi - lo + 1)


def model(items, periods, seed):
    r = Rand(seed)
    cap = [r.inrange(5, 15) for _ in range(items)]
    hours = [r.inrange(1, 3) for _ in range(items)]
    dear = [r.inrange(1, 4) for _ in range(periods)]
    demand = [[r.inrange(0, 2 * cap[i]) + 0.5 * r.inrange(0, 1) for _ in range(periods)] for i in range(items)]
    # Making each period's demand in whole batches of its own, early enough,
    # fits when every prefix of periods has the hours: the model is
    # feasible, and the limit stays tight, so that stock is built ahead.
    batches = [sum(hours[i] * -(-demand[i][t] // cap[i]) for i in range(items)) for t in range(periods)]
    limit = int(1.1 * sum(batches) / periods) + 1
    prefix = 0
    for t in range(periods):
        prefix += batches[t]
        limit = max(limit, -(-int(prefix) // (t + 1)))
    return cap, hours, dear, demand, limit


def write(path, name, items, periods, seed):
    cap, hours, dear, demand, limit = model(items, periods, seed)
    rows = ["NAME " + name, "ROWS", " N obj"]
    for i in range(items):
        for t in range(periods):
            rows.append(" E f%d_%d" % (i, t))
            rows.append(" L b%d_%d" % (i, t))
    rows += [" L m%d" % t for t in range(periods)]
    cols = ["COLUMNS"]
    for i in range(items):
        for t in range(periods):
            cols.append(" x%d_%d f%d_%d 1 b%d_%d 1" % (i, t, i, t, i, t))
            cols.append(" s%d_%d obj 1 f%d_%d -1" % (i, t, i, t))
            if t + 1 < periods:
                cols.append(" s%d_%d f%d_%d 1" % (i, t, i, t + 1))
    cols.append(" M1 'MARKER' 'INTORG'")
    for i in range(items):
        for t in range(periods):
            cols.append(" z%d_%d obj %d b%d_%d %d" % (i, t, 10 * dear[t] * hours[i], i, t, -cap[i]))
            cols.append(" z%d_%d m%d %d" % (i, t, t, hours[i]))
    cols.append(" M2 'MARKER' 'INTEND'")
    rhs = ["RHS"]
    for i in range(items):
        for t in range(periods):
            if demand[i][t]:
                rhs.append(" rhs f%d_%d %g" % (i, t, demand[i][t]))
    rhs += [" rhs m%d %d" % (t, limit) for t in range(periods)]
    bounds = ["BOUNDS"]
    for i in range(items):
        for t in range(periods):
            bounds.append(" UP bnd z%d_%d %d" % (i, t, 4))
    with open(path, "w") as f:
        f.write("\n".join(rows + cols + rhs + bounds + ["ENDATA"]) + "\n")


def main():
    items, periods, seed = 6, 12, 4
    if len(sys.argv) >= 4:
        items, periods, seed = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    name = sys.argv[4] if len(sys.argv) >= 5 else "lotsizing_%dx%d" % (items, periods)
    write(name + ".mps", name, items, periods, seed)


if __name__ == "__main__":
    main()
