// The infeasibility-improvement heuristic (code 44): while the search has
// no incumbent, each worker keeps a point of least violation and tries to
// lower that violation in a neighbourhood of it, solved as the phase-1
// sub-model of NoRel: part of the columns fixed at the point's values,
// the remaining violation as objective. A point of no violation is handed
// to the search. The state (point, violation, fixing fraction) lives in
// the worker context: infbuffer, infbest and infstep.
#pragma once

namespace tvk {

struct NodeHandle;
struct RandState;
struct WorkerContext;
struct WorkCounter;

// The fixing fraction after a neighbourhood solve ended with the given
// model status: raised by 2% after a node, time or work limit, lowered by
// 5% after an optimal or cutoff end and by 10% when infeasible, kept in
// [1e-6, 0.9].
double infimprovestep(double fraction, int status);

// Builds the worker's stored point: the guide (the best candidate the
// search rejected as infeasible), else the rounded root relaxation point,
// else each column's bound nearest to zero; repaired by the Lagrangian
// repair (at most 300 rounds, seed worker index + Seed) and valued by its
// total violation. Nothing for a pure quadratically constrained model
// without bilinear terms. 0, 10001 or the error of a callee.
int infimprovestart(WorkerContext *worker, WorkCounter *counter);

// One improvement step at node within the work budget. *objout becomes the
// objective of the point submitted under code 44, 1e100 when none. 0,
// 10001 or the first error of a callee; the neighbourhood model is freed
// on every path.
int infimproveheur(NodeHandle *node, WorkerContext *worker, RandState *rand, double *objout, WorkCounter *counter,
                   double budget);

}  // namespace tvk
