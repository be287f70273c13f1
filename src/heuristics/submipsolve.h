// Solving a box of column bounds of a MIP as a sub-MIP: the one service
// through which the heuristics explore a box, the solve step shared with
// the resume of a suspended sub-MIP, the incumbent callback of the
// sub-MIP, and the suspended sub-solves a worker keeps between rounds.
#pragma once

#include <cstdint>

#include "heuristics/boxlp.h"
#include "torvek_c.h"

namespace tvk {

struct Env;
struct Model;
struct MipRelax;
struct MipWork;
struct NodeHandle;
struct WorkCounter;
struct WorkerContext;

// Solves the box lb, ub over the columns of the node's MIP for the
// heuristic code: as one LP when nothing discrete is left, else as a
// sub-MIP in up to max(5, floor(100 Heuristics)) rounds, handing every
// improving point to the search under code. A box already solved by a
// heuristic (same fixed values) is not solved again. addcuts 1 adds the
// pool's relaxation cuts as rows, 0 does not, -1 decides. Outputs
// (each optional): bestobj the best objective submitted (1e100 none),
// status (0 nothing run, 1 suspended, 2 solved, 3 infeasible, 6 cut off,
// 8 too large, 9 limit, 12 numerical trouble, else the sub-MIP's Status),
// nodecount (-1 until a solve starts, then the sub-MIP's nodes), objbound.
// Returns 0, 10001 or 10011; every other error of the inner steps ends the
// attempt quietly with 0.
int solvesubmip(int code, NodeHandle *node, WorkerContext *worker, const double *lb, const double *ub, int addcuts,
                int restricted, double *bestobj, double budget, int *status, double *nodecount, double *objbound,
                WorkCounter *counter);

// Optimizes a built sub-MIP of mip's model and submits what it finds
// (columns the sub-MIP removed take fixedvalues). *preempted (optional)
// becomes 1 when the solve stopped at its soft work limit and may be
// kept for a later round. 0 or an error code.
int solvebuiltsubmip(int code, MipWork *mip, Model *model, WorkerContext *worker, int restricted, int nlppath,
                     Model *submodel, const int32_t *colmap, const double *fixedvalues, NodeHandle *node,
                     double *bestobj, int *status, double *nodecount, double *objbound, int *preempted,
                     WorkCounter *counter);

// The callback of a sub-MIP: polls the host, and checks and submits each
// new incumbent of the sub-MIP at once; usrdata is the solve's context.
int submipincumbentcb(TVKmodel *model, void *cbdata, int where, void *usrdata);

// Whether a heuristic of mip runs on the search's own thread, the only one
// from which the host's callback may be reached: no parallel round, and the
// main worker or none.
bool onmainthread(MipWork *mip, WorkerContext *worker);

// Continue the worker's suspended sub-MIP or box LP at node, at most once
// per worker round; a suspended solve that a better cutoff made pointless
// is dropped unsolved. 0 or the error of the resumed solve (the slot is
// then left as it was).
int resumesubmip(Env *env, NodeHandle *node, WorkerContext *worker, WorkCounter *counter);
int resumeboxlp(Env *env, NodeHandle *node, WorkerContext *worker, WorkCounter *counter);
// Empty the worker's sub-MIP slot, respectively its box-LP slot; a null
// worker is ignored.
void freesubmipmodel(Env *env, WorkerContext *worker);
void freesubmipsearch(Env *env, WorkerContext *worker);

}  // namespace tvk
