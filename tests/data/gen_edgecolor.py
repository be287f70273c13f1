#!/usr/bin/env python3
"""Writes the edge-colouring models of the presolve tests (free MPS).

Each model colours the edges of a graph with four colours and minimises
the number of colours used: x_e_k = 1 when edge e takes colour k, y_k = 1
when colour k is used; one row per edge (its colours sum to 1) and one
row per node and colour (the node's edges of that colour at most y_k).
Columns: the four colours of each edge in edge order, then y_1..y_4. Rows:
the edge rows, then the node rows node by node, colour by colour.

The graphs are disjoint unions of small cubic pieces, the first piece
deciding where a search from the first node starts:
  petersen   the ten-node graph that needs four colours, then cubes
  cubesfirst cubes (bipartite, no odd cycle), the four-colour graph last
  prism      the five-sided prism (three colours do), then cubes, then the
             four-colour graph
  decoy      a near-cubic piece with one five-cycle whose neighbourhood is
             not the four-colour shape, then the four-colour graph, cubes

Run from this folder: python3 gen_edgecolor.py
"""


def petersen():
    outer = [(i, (i + 1) % 5) for i in range(5)]
    spokes = [(i, i + 5) for i in range(5)]
    inner = [(5 + i, 5 + (i + 2) % 5) for i in range(5)]
    return 10, outer + spokes + inner


def cube():
    edges = []
    for a in range(8):
        for bit in (1, 2, 4):
            b = a ^ bit
            if a < b:
                edges.append((a, b))
    return 8, edges


def prism():
    ring = [(i, (i + 1) % 5) for i in range(5)]
    return 10, ring + [(i, i + 5) for i in range(5)] + [(5 + a, 5 + b) for a, b in ring]


def decoy():
    # Five-cycle c0..c4 (0-4), spoke ends s0..s4 (5-9), three more nodes
    # t0..t2 (10-12); one edge among the spoke ends.
    c = list(range(5))
    s = [5 + i for i in range(5)]
    t0, t1, t2 = 10, 11, 12
    edges = [(c[i], c[(i + 1) % 5]) for i in range(5)] + [(c[i], s[i]) for i in range(5)]
    edges += [(s[0], s[1]), (s[0], t0), (s[1], t1), (s[2], t0), (s[2], t1), (s[3], t0), (s[3], t2), (s[4], t1),
              (s[4], t2)]
    return 13, edges


def union(pieces):
    nodes, edges = 0, []
    for count, piece in pieces:
        edges += [(a + nodes, b + nodes) for a, b in piece]
        nodes += count
    return nodes, edges


def write(name, nodes, edges):
    lines = ["NAME " + name, "ROWS", " N obj"]
    lines += [" E e%d" % e for e in range(len(edges))]
    lines += [" L v%d_%d" % (v, k) for v in range(nodes) for k in range(4)]
    lines.append("COLUMNS")
    lines.append(" M1 'MARKER' 'INTORG'")
    for e, (a, b) in enumerate(edges):
        for k in range(4):
            lines.append(" x%d_%d e%d 1 v%d_%d 1" % (e, k, e, a, k))
            lines.append(" x%d_%d v%d_%d 1" % (e, k, b, k))
    for k in range(4):
        lines.append(" y%d obj 1" % k)
        for v in range(nodes):
            lines.append(" y%d v%d_%d -1" % (k, v, k))
    lines.append(" M2 'MARKER' 'INTEND'")
    lines.append("RHS")
    lines += [" rhs e%d 1" % e for e in range(len(edges))]
    lines.append("BOUNDS")
    for e in range(len(edges)):
        for k in range(4):
            lines.append(" BV bnd x%d_%d" % (e, k))
    lines += [" BV bnd y%d" % k for k in range(4)]
    lines.append("ENDATA")
    with open("edgecolor_%s.mps" % name, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    cubes = [cube()] * 11
    write("petersen", *union([petersen()] + cubes))
    write("cubesfirst", *union(cubes + [petersen()]))
    write("prism", *union([prism()] + cubes[:10] + [petersen()]))
    write("decoy", *union([decoy(), petersen()] + cubes[:10]))


if __name__ == "__main__":
    main()
