// The fix-list heuristics: each builds an ordered list of columns and
// targets from the node's relaxation solution and hands it to
// fix-and-propagate, which fixes with propagation and completes the point
// by a sub-MIP tagged with the heuristic's code. Every member sets *objout
// (may be null) to the objective submitted, 1e100 none, and returns 0
// (also when it did not run), 10001, or the result of fix-and-propagate.
#pragma once

namespace tvk {

struct NodeHandle;
struct WorkerContext;
struct WorkCounter;

// Code 8: fractional columns nearest an integer first, then integral
// columns by reduced cost, then zero SOS members.
int fixroundedheur(NodeHandle *node, WorkerContext *worker, double *objout, WorkCounter *counter, double fixfrac,
                   double budget);
// Code 9: continuous columns by reduced cost at their relaxation values.
int fixcontinuousheur(NodeHandle *node, WorkerContext *worker, double *objout, WorkCounter *counter,
                      double fixfrac);
// Code 12: integral columns by reduced cost; completes only when
// propagation fixed most of the model.
int fixintegralheur(NodeHandle *node, WorkerContext *worker, double *objout, WorkCounter *counter, double fixfrac);
// Code 12, second form: every integer column whose relaxation value lies
// at a global bound, when at least half of the unfixed ones do.
int fixatboundheur(NodeHandle *node, WorkerContext *worker, double *objout, WorkCounter *counter);
// Code 14: fractional candidates rounded by their pseudo-cost estimates.
int fixestimateheur(NodeHandle *node, WorkerContext *worker, double *objout, WorkCounter *counter, double fixfrac);
// Code 37: bounds from the ranges of the root relaxation values.
int fixrootrangeheur(NodeHandle *node, WorkerContext *worker, double *objout, WorkCounter *counter);
// Code 55: binaries to one value (1 when value is nonzero, else 0).
int fixvalueheur(NodeHandle *node, WorkerContext *worker, int value, double *objout, WorkCounter *counter,
                 double fixfrac, double budget);

}  // namespace tvk
