// Search nodes, the domain store and the pseudo-cost sets as the MIP
// working record uses them. The records themselves belong to node
// processing; the working record only holds pointers to them.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct MipWork;
struct NodeData;
using NodeHandle = NodeData;
struct NodeSet;
struct PseudoCostSet;
struct WorkerContext;
struct WorkCounter;

// What the working record and the worker contexts read of a node.
struct NodeFacts {
  MipWork *mip;       // owning record
  double bound;       // node bound
  int32_t depth;
  int32_t status;
  int32_t level;      // release level
  int32_t isroot;     // 1 for the root node of its record
  double number2;     // the node's second number
  double relaxobj;    // objective of its relaxation
  int32_t intinf;     // integer infeasibilities of its relaxation result
  int32_t newincumbent;  // its relaxation result found a new incumbent
};

// A new node below parent (null: a root) of the record. 0 or an error code.
int createnode(NodeHandle *parent, MipWork *mip, NodeHandle **node);
// Trims a node to a release level (0 frees it) and drops its references.
void releasenode(Env *env, NodeHandle *node, NodeSet *set, int level);
// Sets a node's status; the top record's root becoming infeasible or cut
// off ends the search.
void setnodestatus(Env *env, NodeHandle *node, int status);
int getnodefacts(Env *env, const NodeHandle *node, NodeFacts *out);
// Clears the new-incumbent mark of the node's relaxation result.
void clearnewincumbentmark(Env *env, NodeHandle *node);
// Resets the pending-children mark of a node taken into a list and frees
// its parent's local bounds once the last child needing them is taken.
int releaseparentbounds(Env *env, NodeHandle *node);
// Moves the entries below tol in magnitude into the right-hand side over
// the bounds (cleansmallcoefs), and scales a row by 1/norm when the norm
// is at least 1 before the same clean-up (scaleandcleanrow).
int cleansmallcoefs(Env *env, int32_t *ind, double *val, int *n, double *rhs, const double *lb, const double *ub,
                    WorkCounter *counter, double tol);
int scaleandcleanrow(Env *env, int32_t *ind, double *val, int *n, double *rhs, const double *lb, const double *ub,
                     WorkCounter *counter, double tol);
// Ends the processing of a node (log flag: print its line).
int finishnode(MipWork *mip, WorkerContext *worker, NodeHandle *node, int log);

// Pseudo-cost sets: a new set (copied from source through map when given).
int createpcostset(MipWork *mip, PseudoCostSet *source, const int32_t *map, PseudoCostSet **out);
void freepcostset(Env *env, PseudoCostSet **set);

// The bound-strengthening work record and buffer of a worker.
void freebsrecord(Env *env, void **record);

}  // namespace tvk
