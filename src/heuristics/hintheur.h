// The heuristics of the variable hints (code 17): values the user expects
// a good solution to take (attribute VarHintVal, 1e101 where none is
// given), kept by the MIP record in presolved space with their priorities
// (VarHintPri). One heuristic narrows the integer columns toward the hints
// in stages with re-solves of the relaxation and a closing sub-MIP; the
// other hands the same ordered targets to fix-and-propagate.
#pragma once

#include <cstdint>

namespace tvk {

struct NodeData;
struct NodeHandle;
struct RandState;
struct WorkerContext;
struct WorkCounter;

// The columns to fix and their targets from the node data's relaxation
// result (x and reduced costs) and the bounds lb, ub: first the hinted
// columns by decreasing priority, within a priority the ones whose
// relaxation value lies nearest to the hint relative to the domain width;
// then the unhinted integer columns, the most nearly integral first.
// Columns fixed in [lb, ub] are left out. A hinted column's target is its
// hint (rounded unless the column is continuous), an unhinted column's the
// rounded relaxation value; every target lies in [lb, ub]. cols and
// targets hold one entry per column. 0 or 10001.
int hintorder(const NodeData *data, RandState *rand, const double *lb, const double *ub, int *count, int32_t *cols,
              double *targets, WorkCounter *counter);

// Fix-and-propagate toward the ordered targets, fixing 80% of the free
// columns on the final root call and 90% otherwise. Needs the node's
// relaxation result.
int hintfixheur(NodeHandle *node, WorkerContext *worker, RandState *rand, int rootfinal, double *objout,
                WorkCounter *counter);

// The staged dive toward the hints from the node's bounds.
int hintheur(NodeHandle *node, WorkerContext *worker, RandState *rand, double *objout, WorkCounter *counter);

// Both report through *objout (may be null) the best objective they
// submitted, 1e100 none, and return 0, 10001 or a callee's error.

}  // namespace tvk
