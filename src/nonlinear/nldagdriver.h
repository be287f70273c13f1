// The driver of the expression-DAG presolve: which rewrite passes run, in
// which order and how often, and the two clean-up passes that compact the
// node array and merge nodes that have become equal.
#pragma once

namespace tvk {

struct Env;
struct NlDag;
struct PresolveModel;
struct WorkCounter;

// One simplification cycle: fixings, neutral operations, chains,
// PLUS/MULTIPLY, constant factors into sums, the DIVIDE rewrites and the
// closing fixings, each under its parameter unless force is 1. *counter
// grows by the rewrites made. 0, 10001, 3 (infeasible) or the status of a
// pass.
int simplifynldag(Env *env, PresolveModel *pm, int *counter, int force, WorkCounter *work);
// Renumbers the live nodes of a large DAG that is at least half deleted.
int compactnldag(Env *env, NlDag *dag, double scale, double *work);
// Merges every node equal to an earlier node of the order into that node.
int mergenldagduplicates(Env *env, NlDag *dag, double scale, double *work);

}  // namespace tvk
