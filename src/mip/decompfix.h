// Fixing LP-optimal blocks of a solved relaxation: closed sets of rows and
// columns that touch no integer-infeasible or violated part of the
// relaxation and on which the relaxation's duals prove its values optimal
// are fixed at those values as global bounds.
#pragma once

namespace tvk {

struct DecompRows;
struct Env;
struct Model;
struct MipRelax;
struct MipWork;
struct NodeHandle;
struct WorkerContext;
struct WorkCounter;

// Fixes the LP-optimal closed blocks of the relaxation solved at node.
// point: n column values, then one slack (right-hand side minus activity)
// per row of the relaxation; dual: n reduced costs, then one dual per row
// (reduced cost = cost + sum of coefficient x dual, minimisation form).
// Without lp everything comes from the MIP model and the vectors are in
// its terms; with lp the rows, senses, objective and matrix come from lp
// and the vectors are in its scaled space. w null stands for the main
// worker. The fixings become global bounds once the point with them holds
// for the whole model; many of them ask for a restart. 0, 10001 or the
// error of a callee.
int fixbydecomp(NodeHandle *node, WorkerContext *w, Model *lp, const double *point, const double *dual,
                WorkCounter *counter);

// The call after a relaxation was solved at node (root or search node):
// the node's own solution, in the MIP model's terms when the relaxation
// holds only the model's rows, else in the relaxation's scaled space with
// its LP model. Nothing happens unless the relaxation is optimal with duals
// and the search runs on the main worker or sequentially.
int fixbydecompnode(NodeHandle *node, WorkerContext *w, MipRelax *relax, WorkCounter *counter);

// Frees the row copy that the block fixing keeps on a MIP record and clears
// the pointer; null does nothing.
void freedecomprows(Env *env, DecompRows **rows);

}  // namespace tvk
