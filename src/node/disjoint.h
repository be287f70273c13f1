// Dominated children of an integer branching: when moving the branching
// column from one child's range into the other's can never hurt the rows,
// the SOS or the objective, the first child is released (or restricted to
// the points where that move is blocked).
#pragma once

namespace tvk {

struct MipRelax;
struct MipWork;
struct NodeHandle;
struct WorkCounter;

// Whether the record may drop dominated children: TORV_PAR_DISJOINT and
// DualReductions on, a linear model (no quadratic, bilinear or nonlinear
// constraints, no quadratic objective) and no solution pool search.
bool branchdomallowed(MipWork *mip);

// Binary column j of the parent node, in no SOS, whose rows are all
// redundant or implication rows (x_j at one value forces the other columns
// of the row to their minimal-activity bounds): releases a child slot of
// children (0 down, 1 up) or adds one bound to a child. bounded: the child
// that received a bound, else -1. 0 or 10001.
int binarybranchdom(NodeHandle *parent, int j, NodeHandle *children[2], MipRelax *relax, WorkCounter *counter,
                    int *bounded);

// Non-continuous column j of the parent branched at value x: from the locks
// of j (objective, SOS, rows that can stop it from moving) releases a child
// or restricts it. only: the one child it may change (-1 either); a child
// that an earlier rule restricted in favour of the other must not have the
// other restricted in turn. 0 or an error of the bound-change routines.
int lockbranchdom(NodeHandle *parent, int j, NodeHandle *children[2], MipRelax *relax, WorkCounter *counter,
                  double x, int only);

// Both rules on the two children of a column branching of j at x, under the
// conditions of branchdomallowed, at a parent without orbital fixing. 0 or
// an error code.
int branchdominance(NodeHandle *parent, int j, NodeHandle *children[2], MipRelax *relax, WorkCounter *counter,
                    double x);

}  // namespace tvk
