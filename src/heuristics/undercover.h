// The undercover heuristic (code 51): on a model with product terms or
// function constraints, fixes at their relaxation values enough columns to
// make every product and function constraint linear, taking the columns
// of violated terms first, and solves the sub-MIP that is left.
#pragma once

namespace tvk {

struct MipRelax;
struct NodeHandle;
struct WorkerContext;
struct WorkCounter;

// *objout: the objective of the best point the sub-MIP submitted (1e100
// none). 0, 10001 or a callee's error.
int undercoverheur(NodeHandle *node, WorkerContext *worker, MipRelax *relax, double *objout, WorkCounter *counter,
                   double budget);

}  // namespace tvk
