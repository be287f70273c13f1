// RINS neighbourhoods around the incumbent: three heuristics that order
// the columns by how far the node relaxation (or the solution pool) is
// from the incumbent, target the incumbent's or the relaxation's values,
// and hand the list to fix-and-propagate, which fixes a share of it and
// solves the rest as a sub-MIP.
#pragma once

#include <cstdint>

namespace tvk {

struct NodeHandle;
struct WorkerContext;
struct WorkCounter;
struct RandState;

// Reference point of the RINS heuristics at a node: the incumbent, else the
// record's stored guide point; null when there is neither.
const double *rinsreference(NodeHandle *node);

// Columns where the node relaxation agrees with the incumbent first (by
// reduced-cost magnitude), then the others by growing disagreement.
// mode 0 (code 23): fraction fixfrac, the agreeing block always fixed;
// mode 1 (code 23): the record's adaptive fraction; mode 2 (code 25): the
// adaptive fraction, the order randomly perturbed, integer targets from
// the incumbent. adjust (may be null) receives the outcome rule of the
// sub-MIP; objout (may be null) the objective the sub-MIP reported (1e100
// none). worker may be null. 0, 10001 or the result of fixandpropagate.
int rinsfixheur(NodeHandle *node, WorkerContext *worker, RandState *rand, int mode, int32_t *adjust,
                double *objout, WorkCounter *counter, double fixfrac, double budget);

// Integer columns ordered by random weights on agreement with the node
// relaxation, reduced cost, and agreement with the second pool solution
// (code 24, the record's adaptive fraction).
int rinsweightheur(NodeHandle *node, WorkerContext *worker, RandState *rand, int32_t *adjust, double *objout,
                   WorkCounter *counter, double budget);

// Columns ordered by how far the mean of up to five pool solutions is
// from the incumbent, most distant first, targets at the incumbent (code
// 26, the record's adaptive fraction). Needs three pool solutions.
int rinspoolheur(NodeHandle *node, WorkerContext *worker, RandState *rand, double *objout, WorkCounter *counter,
                 double budget);

// The ordered lists the fixing and the pool RINS hand to fix-and-propagate:
// columns and targets (arrays of the caller with room for every column),
// their count (0 without a reference point or, for the pool list, with
// fewer than three pool solutions) and, of the fixing list, the entries
// always fixed (mode 0: the agreement block; else 0). 0 or 10001.
int rinsfixlist(NodeHandle *node, RandState *rand, int mode, int32_t *cols, double *targets, int *count,
                int *nforce, WorkCounter *counter);
int rinspoollist(NodeHandle *node, RandState *rand, int32_t *cols, double *targets, int *count,
                 WorkCounter *counter);

}  // namespace tvk
