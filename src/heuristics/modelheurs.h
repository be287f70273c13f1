// The heuristics of the search built on the model's structure (binaries,
// hints, QUBO, partitions, products and functions), the
// sub-model heuristics (int2bin, infeasibility improvement)
// and the NoRel heuristic, which the scheduler and root processing
// call: each returns 0 or an error code, and where it takes an
// objective pointer writes there the objective of the best point it
// submitted (1e100 none). Those without one are counted as runs only.
#pragma once

namespace tvk {

struct MipRelax;
struct MipWork;
struct Model;
struct NodeHandle;
struct RandState;
struct WorkerContext;
struct WorkTimer;
struct WorkCounter;

// Code 44: a point of least infeasibility improved toward feasibility.
int infimproveheur(NodeHandle *node, WorkerContext *worker, RandState *rand, double *objout, WorkCounter *counter,
                   double budget);
// Code 34 (runs only).
int int2binheur(NodeHandle *node, WorkerContext *worker, WorkCounter *counter, double budget);
// The NoRel heuristic on the record's relaxation model (timer 27, no
// statistics).
int norelheur(MipWork *mip, Model *relaxmodel, WorkCounter *counter);

}  // namespace tvk
