// Cuts found by a one-node MIP solve of a copy of the problem: the copy's
// root cut loop works on the node's point and its cuts are taken over.
#pragma once

namespace tvk {

struct Env;
struct MipRelax;
struct NodeHandle;
struct WorkerContext;
struct WorkCounter;

// The search's model over the global bounds with the node's reduced costs
// as objective and one slack column per inequality row that has a nonzero
// dual, solved for one node; its cuts violated at x (slacks replaced by
// their rows) are queued with addsepcut and counted in *ncuts, and its
// solution is offered to the search. 0, 10001 or the first error of a
// model, attribute or solve call (the copy is freed on every way out).
// The environment of either copy (relaxation 1: the relaxation's, 0: the
// model's) for its one-node solve: no presolve, heuristics or dual
// reductions, three cut passes, a seed of the node, and a work limit of
// the counter's work plus a share of the search's work plus 1e8; the
// copy keeps the search's other cut settings. 0 or an error code.
int setsubmipcutparams(Env *senv, Env *env, NodeHandle *node, WorkCounter *counter, int relaxation);

// Whether a sub-MIP cut of the given sense is violated enough at the
// node's point to be taken over (viol: activity less right-hand side).
bool submipcutviolated(char sense, double viol);

int sepsubmipcuts(NodeHandle *node, WorkerContext *worker, const double *x, int *ncuts, WorkCounter *counter);

// The node relaxation without its rows of zero dual, made a MIP and solved
// for one node at the root; its cuts over the model's columns are queued
// one rank above the relaxation's cuts, for the next selection to take
// whatever their violation, and counted. Same statuses.
int seprelaxsubmipcuts(NodeHandle *node, MipRelax *relax, const double *x, int *ncuts, WorkCounter *counter);

}  // namespace tvk
