// Heuristics that solve a changed copy of the working MIP model as a whole
// MIP under a node limit to find a first feasible point: MinRel (code 31)
// minimises the total slack of every row, the zero-objective heuristic
// (code 29) looks for any point of the node's box.
#pragma once

namespace tvk {

struct NodeHandle;
struct ProblemData;
struct WorkCounter;
struct WorkerContext;

// Code 31; *infeasible becomes 1 when it proved the model infeasible (the
// copy's bound on the total slack exceeds 1e-4). It reads MinRelNodes,
// which the caller may set for the call. *objout is the objective of the
// point it submitted, 1e100 none. A zero-slack point that misses the
// working model's tolerances becomes the search's guide point instead.
int minrelheur(NodeHandle *node, WorkerContext *worker, int *infeasible, double *objout, WorkCounter *counter,
               double budget);

// Code 29: mode 0 optimises nothing, mode 1 prices the relaxation's
// reduced costs (QPs at the root). The copy holds the node's local
// bounds, so *infeasible becomes 1 only for the root node: elsewhere an
// infeasible copy only shows that the node holds no point. At the root of
// a search with threads to spare, a small copy that found nothing goes to
// the worker's sub-MIP slot, whose resume continues its search later.
int zeroobjheur(NodeHandle *node, WorkerContext *worker, int *infeasible, double *objout, int mode,
                WorkCounter *counter, double budget);

// The size of a problem for the sub-model size tests: rows plus ten for
// every quadratic, bilinear and nonlinear constraint, and nonzeros plus
// the weighted entries of those constraints.
void modelsizemeasure(const ProblemData *pd, double *rows, double *nonzeros);

}  // namespace tvk
