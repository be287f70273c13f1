// The fix-list heuristics: each builds an ordered list of columns and
// targets from the node's relaxation solution and hands it to
// fix-and-propagate, which fixes with propagation and completes the point
// by a sub-MIP tagged with the heuristic's code. Every member sets *objout
// (may be null) to the objective submitted, 1e100 none, and returns 0
// (also when it did not run), 10001, or the result of fix-and-propagate.
#pragma once

#include <cstdint>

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

// The ordered lists these heuristics hand to fix-and-propagate, written to
// arrays of the caller with room for one entry per column (the root-range
// list: two per column, with a sense per entry). *count is -1 when the
// heuristic does not run on this node (its skip rules, among them the
// at-bound share and the root-range list length), else the list length.
// 0 or 10001.
int fixroundedlist(NodeHandle *node, int32_t *cols, double *targets, int *count, WorkCounter *counter);
int fixcontinuouslist(NodeHandle *node, int32_t *cols, double *targets, int *count, WorkCounter *counter);
int fixintegrallist(NodeHandle *node, int32_t *cols, double *targets, int *count, WorkCounter *counter);
// unfixed (may be null) receives the number of integer columns whose global
// bounds differ.
int fixatboundlist(NodeHandle *node, int32_t *cols, double *targets, int *count, int *unfixed,
                   WorkCounter *counter);
int fixestimatelist(NodeHandle *node, int32_t *cols, double *targets, int *count, WorkCounter *counter);
int fixrootrangelist(NodeHandle *node, int32_t *cols, char *senses, double *targets, int *count,
                     WorkCounter *counter);
int fixvaluelist(NodeHandle *node, int value, int32_t *cols, double *targets, int *count, WorkCounter *counter);

}  // namespace tvk
