// The search sets of a MIP working record as the record uses them: the
// open-node set, the solution pool, the cut pools, the global bound set
// with its domain store, and the clique tables. The records belong to
// their own files here; the working record holds pointers and reads them
// through the views below.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct MipWork;
struct NodeData;
using NodeHandle = NodeData;
struct NodeSet;
struct SolutionPool;
struct CutPool;
struct BoundSet;
struct CliqueTable;
struct WorkCounter;

// ---- Open-node set ----------------------------------------------------------

struct NodeSetView {
  double openbound;          // smallest bound of the open nodes
  const double *scenbounds;  // per scenario, null when not kept
  int32_t heapcount;         // nodes on the open-node heap
  double secondcount;        // the set's second node counter
  int32_t filecount;         // entries of the node-file heap
  const double *filebounds;  // their node bounds
};

int newnodeset(MipWork *mip);
void freenodeset(Env *env, NodeSet **set);
int addopennode(MipWork *mip, NodeHandle *node);
// Drops every open node whose bound is not below bound.
int prunenodeset(MipWork *mip, double bound);
NodeHandle *pickrandomnode(MipWork *mip);
int viewnodeset(Env *env, const NodeSet *set, NodeSetView *out);
// Raises the open-node bound (scenario < 0) or a scenario's bound to x.
int raisenodesetboundto(Env *env, NodeSet *set, int scenario, double x);

// ---- Solution pool ------------------------------------------------------------

struct PoolView {
  int32_t count;            // stored solutions
  int32_t found;            // accepted-solution counter
  int32_t incumbent;        // incumbent index, -1 none
  const double *incumbentx; // its presolved-space vector
  int32_t incumbentsrc;     // its source code
  const double *entryobj;   // objectives of the stored entries, sorted
  const double *entrynode;  // explored-node count when each was found
  const double *const *entryx;  // their presolved-space vectors
  int32_t scencount;        // scenario entries
  const double *scenobj;    // their objectives
  const double *const *scenx;  // their vectors
  const double *scencutoff; // per-scenario cutoffs
  double bestobj;           // best objective for pruning
  double cutoff;
  double firstnode;         // explored nodes at the first solution
};

int newsolpool(MipWork *mip);
void freesolpool(Env *env, SolutionPool **pool);
int viewsolpool(Env *env, const SolutionPool *pool, PoolView *out);
int setpoolcutoff(Env *env, SolutionPool *pool, double cutoff);
int setpoolbestobj(Env *env, SolutionPool *pool, double value);
// The cutoff the pool derives from its best (or, for pool search, its
// worst kept) objective, and the pool-gap limit around the incumbent.
double cutofffromvalue(MipWork *mip, double value);
double poolgaplimit(MipWork *mip);
int addpoolsol(MipWork *mip, const double *y, const double *x, int length, int source, WorkCounter *counter,
               double objective);
int addmipsol(MipWork *mip, NodeHandle *node, const double *y, int code, int source, int full, int *out,
              WorkCounter *counter);
int isviolsmall(Env *env, double violation, double intviolation);

// ---- Cut pools ----------------------------------------------------------------

struct CutView {
  int32_t count;
  const int32_t *indices;
  const double *values;
  char sense;
  double rhs;
  int32_t type;
  int32_t removed;
};

int newcutpool(MipWork *mip, CutPool **out);
void freecutpool(Env *env, CutPool **pool);
int cutpoolcount(Env *env, const CutPool *pool, int *count);
// Cut k of the pool with its pending scale factor applied.
int getpoolcut(Env *env, CutPool *pool, int k, CutView *out);
int addpoolcut(MipWork *mip, int n, const int32_t *indices, const double *values, char sense, int type, double rhs,
               WorkCounter *counter);
int getcutviol(Env *env, const CutPool *pool, int k, const double *x, double *viol);

// ---- Global bounds --------------------------------------------------------------

struct DomainView {
  const double *lb;  // columns, then rows
  const double *ub;
  int32_t chgcount;  // bound tightenings made
  int32_t infeasible;
};

int newboundset(MipWork *mip, WorkCounter *counter);
void freeboundset(Env *env, BoundSet **set);
int viewdomain(Env *env, const BoundSet *set, DomainView *out);
int setcutoffbd(MipWork *mip, int column, char sense, double value, double bound);
int applycutoffbds(MipWork *mip, WorkCounter *counter);
int fixbyimplbds(MipWork *mip, WorkCounter *counter);
int setupobjcutoffbds(MipWork *mip, WorkCounter *counter);
// Takes the cutoff into the domain store and tightens from the objective.
int objcutoffbounds(MipWork *mip, double cutoff, WorkCounter *counter);
int domainsync(MipWork *mip, WorkCounter *counter);
// Shares the root reduced-cost record with the domain store (null arrays
// clear the links and set its objective base to -1e100).
int setdomainrclinks(MipWork *mip, const double *values, const int32_t *cols, int count, double objbase);

// ---- Clique tables --------------------------------------------------------------

int newcliquetable(CliqueTable **table, MipWork *mip, int count, int64_t capacity);
void freecliquetable(Env *env, CliqueTable **table);
int extractcliques(CliqueTable *table, MipWork *mip, WorkCounter *counter);
// partner[j]: the partner literal of column j (-1 none) and its kind.
int findonoffbins(MipWork *mip, int32_t *partners, int32_t *kinds);

}  // namespace tvk
