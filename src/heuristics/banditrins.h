// The bandit RINS: columns are fixed at a reference solution in an order
// that follows the model's constraint structure, so that the columns left
// free form connected groups, and the rest is solved as a sub-MIP through
// fix-and-propagate. Six variants of the order exist; the scheduler picks
// one with the UCB1 bandit (heuristics/heurstats.h).
//
// Constraints are numbered rows 0..R-1, then SOS, quadratic constraints,
// product (bilinear) constraints and general function constraints.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct NodeData;
struct NodeHandle;
struct ProblemData;
struct RandState;
struct WorkCounter;
struct WorkerContext;

// Number of fixing orders the bandit chooses from: 3 for a plain linear
// model, 6 when it has SOS, quadratic, product or function constraints.
int banditvariantcount(const ProblemData *pd);

// One run of the bandit RINS (heuristic code 39) at node with fixing order
// variant. banditruns/banditlogsum (both or neither) receive the outcome
// for the adaptation of the bandit fixing fraction. *objout is the
// objective submitted, 1e100 when none. 0, 10001, or the error of the
// ordering or of fix-and-propagate.
int rinsheur(NodeHandle *node, WorkerContext *worker, RandState *randstate, int variant, int32_t *banditruns,
             double *banditlogsum, double *objout, WorkCounter *counter, double budget);

// Fills outcols (room for every column) with the fixing order of the
// variant around refpoint; *outcount its length. 0 or 10001.
int rinscore(Env *env, NodeHandle *node, const double *refpoint, RandState *randstate, int variant, int *outcount,
             int32_t *outcols, WorkCounter *counter);

// Appends to the *outcount columns of outcols the eligible columns of the
// first m constraints of the list, constraint by constraint, each
// constraint's new columns shuffled. flag 1 takes every column of a row,
// 0 only its integer columns. 0 or 10001.
int rinsconswalk(Env *env, NodeData *nodedata, const double *refpoint, RandState *randstate, int flag, int m,
                 const int32_t *constraints, int *outcount, int32_t *outcols, WorkCounter *counter);

// Rebuilds outcols by fixing the columns at the node relaxation's values
// along the RINS order (the *outcount columns already listed first) and
// listing the fixed columns of each constraint once the fixings satisfy
// it. 0 or 10001.
int rinsrowwalk(Env *env, NodeHandle *node, const double *refpoint, RandState *randstate, int *outcount,
                int32_t *outcols, WorkCounter *counter);

}  // namespace tvk
