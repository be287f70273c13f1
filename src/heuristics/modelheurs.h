// The heuristics of the search built on the model's structure (binaries,
// hints, QUBO, partitions, products and functions) and the sub-model
// heuristics (int2bin, infeasibility improvement, lurking bounds), which
// the scheduler and root processing call: each returns 0 or an error
// code, and where it takes an objective pointer writes there the
// objective of the best point it submitted (1e100 none). Those without one
// are counted as runs only.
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
// Code 38.
int lurkbdheur(NodeHandle *node, double *objout, WorkCounter *counter);
// Code 53 at the root (no worker), and the partition fixing at nodes.
int partitionheur(NodeHandle *node, WorkerContext *worker, double *objout, WorkCounter *counter);
int partitionfixheur(NodeHandle *node, WorkerContext *worker, RandState *rand, double *objout, WorkCounter *counter,
                     double budget);
// Code 43, direction 1 or -1.
int partrelaxfixheur(NodeHandle *node, WorkerContext *worker, int direction, double *objout, WorkCounter *counter);

}  // namespace tvk
