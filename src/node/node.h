// Search nodes, the domain store and the pseudo-cost sets as the MIP
// working record uses them. The records themselves belong to node
// processing; the working record only holds pointers to them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "node/pcost.h"

namespace tvk {

struct Env;
struct Model;
struct MipWork;
struct NodeSet;
struct PseudoCostSet;
struct WorkerContext;
struct WorkCounter;
struct SideEffects;
struct AdaptCons;
struct NodeData;
struct NodeLpResult;

// Node status codes.
enum NodeStatus : int32_t {
  NODE_OPEN = 0,
  NODE_INTFEAS = 1,    // relaxation optimal, no integer infeasibility
  NODE_BRANCH = 2,     // relaxation optimal with integer infeasibilities
  NODE_POSTPONED = 3,  // no usable relaxation result
  NODE_INFEASIBLE = 4,
  NODE_CUTOFF = 5,
  NODE_INFORUNBD = 6,
  NODE_INTERRUPTED = 7,
  NODE_REJECTED = 8,
  NODE_EXPLODED = 9,
  NODE_REQUEUED = 10,
  NODE_UNBOUNDED = 11,
};

// One bound change: '<' a new upper bound, '>' a new lower bound, '=' both.
struct BoundChange {
  char sense;
  int32_t col;
  double value;
};

// A search node: its own bound changes, stored behind the record in one
// block (nchg changes, then nfix0 and nfix1 column indices). The block is
// reallocated when changes are appended, so holders keep the handle's
// address where it can move.
struct alignas(8) NodeHandle {
  double number;
  double sequence;
  NodeHandle *parent;
  NodeData *data;
  int16_t worker;
  int16_t refs;
  int32_t nfix0;  // columns whose upper bound becomes 0
  int32_t nfix1;  // columns whose lower bound becomes 1
  int32_t nchg;   // general changes
};

inline BoundChange *nodechgs(NodeHandle *h) { return reinterpret_cast<BoundChange *>(h + 1); }
inline const BoundChange *nodechgs(const NodeHandle *h) { return reinterpret_cast<const BoundChange *>(h + 1); }
inline int32_t *nodefix0(NodeHandle *h) { return reinterpret_cast<int32_t *>(nodechgs(h) + h->nchg); }
inline const int32_t *nodefix0(const NodeHandle *h) {
  return reinterpret_cast<const int32_t *>(nodechgs(h) + h->nchg);
}
inline int32_t *nodefix1(NodeHandle *h) { return nodefix0(h) + h->nfix0; }
inline const int32_t *nodefix1(const NodeHandle *h) { return nodefix0(h) + h->nfix0; }
// Bytes of a handle block with the given counts.
inline size_t nodeblocksize(int64_t nchg, int64_t nfix) {
  return sizeof(NodeHandle) + static_cast<size_t>(nchg) * sizeof(BoundChange) + static_cast<size_t>(nfix) * 4;
}

// The data of a node while it is worked on or still needed by children.
struct NodeData {
  MipWork *mip;
  NodeLpResult *lpresult;
  double lpobj;
  double bound;
  double estimate;
  int32_t status;
  int32_t depth;
  int32_t divedepth;
  int32_t branchcol;
  double branchval;
  char branchdir;
  uint8_t hugevalue;
  uint8_t cutsallowed;
  uint8_t symmode;
  uint8_t rootprocessed;  // 1 once root processing has taken the node as its root
  // 1 while probing at the node may lift pool cuts and build probing cuts:
  // set when the node is created (taken up for processing); the node
  // processing may clear it.
  uint8_t probeflag;
  uint8_t worker0;        // 1 while worker 0 (the search's own thread) processes the node
  int32_t *orbits;
  double selkey;
  void *extra;  // optional array freed at release levels 2 and below
  int32_t deferflag;
  int32_t inherited;  // copied unchanged from the parent
  int32_t releaselevel;
  int32_t children;
  int32_t pendingchildren;
  double parentlpobj;
  double *lb;  // local bounds, ub = lb + columns; null: the global bounds hold
  double *ub;
  int32_t nfixed;
  // The basis: full status arrays (colstat over the columns, rowstat over
  // basisrows rows behind it) or packed bits, never both.
  int32_t basisrows;
  int32_t *colstat;
  int32_t *rowstat;
  double *rownorms;  // dual norms of the rows, 1e100 unknown
  uint32_t *packedbasis;
  SideEffects *sideeffects;
  // Copy children made for this node's chain because a node without a
  // usable relaxation result had nothing to branch on (branchnode).
  int32_t requeues;
  // 1: solve this node's relaxation with another LP method than usual (set
  // by branchnode on the last copy before the node is dropped).
  int32_t altlpmethod;
  // 1 once the bandit RINS ran at this node (the node processing records
  // the node and iteration counts of the run from it).
  int32_t banditmark;
  // Set by the RINS fixing heuristic, one flag per mode (0, 1, 2); node
  // processing turns a set flag into the top record's counts of that mode.
  int32_t rinsmarks[3];
};

// The relaxation result of a node.
struct NodeLpResult {
  double itercount, bariters, pdhgiters;
  double *x;  // one block: x (columns), slack (rows), rc (columns), pi (rows)
  double *slack;
  double *rc;
  double *pi;
  int32_t lpstatus;
  int32_t nfrac, nsosviol, nbilinviol, nnlviol;
  int32_t *fraclist, *sosviollist, *bilinviollist, *nlviollist;
  uint8_t estvalid;
  double *downest, *upest;
  // The infeasibility proof of an infeasible relaxation: the basic
  // variable it was read from (-1: no proof), its entries over the
  // relaxation's columns and rows, the direction (+1 or -1) in which
  // direction * (proof . x) <= direction * rhs holds, the violation of that
  // row over the node's bounds and the largest rank of the cut rows it uses.
  int32_t proofrow;
  int32_t prooflen;
  char proofsense;
  double proofrhs;
  double proofnorm;  // the violation
  double *proofvals;
  int32_t proofrank;
  uint8_t newincumbent;
  int32_t furtherindex;
  void *furtherarray;
};

// A pending list of bound changes.
struct BoundChangeList {
  int32_t *cols;
  double *values;
  char *senses;
  int32_t count;
  int32_t capacity;
};

// The relaxation record: one LP model of the relaxation bound to the MIP
// record that owns it.
struct MipRelax {
  MipWork *mip;
  Model *lpmodel;
  int32_t coldmethod;  // LP method without a starting basis
  int32_t coldconc;    // its ConcurrentMethod, -1 none
  int32_t warmmethod;  // LP method from a basis
  int32_t warmconc;
  double loadednode;   // number of the node whose bounds the LP holds, -1 none
  double lastnode;     // number of the node whose relaxation the LP last solved, -1 none
  AdaptCons *adaptrows;
  // Infeasibility-cut separations in a row that found no cut; the
  // separation stops for good once there were more than 30.
  int32_t infcutidle;
  // Views of the LP solution handed to the record's queries (one block,
  // owned; freed with the LP model).
  void *viewbuf;
};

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
// Trims a node to a release level (0 frees it) and walks its ancestors,
// freeing those no child needs any more; set (may be null) follows the
// node count and memory. Fails only at level 6.
int releasenode(Env *env, NodeHandle *node, NodeSet *set, int level);
// Sets a node's status; the active record's root becoming infeasible or
// cut off ends the search.
void setnodestatus(Env *env, NodeHandle *node, int status);
int getnodefacts(Env *env, const NodeHandle *node, NodeFacts *out);
// Clears the new-incumbent mark of the node's relaxation result.
void clearnewincumbentmark(Env *env, NodeHandle *node);
// Resets the pending-children mark of a node taken into a list and frees
// its parent's local bounds once the last child needing them is taken.
int releaseparentbounds(Env *env, NodeHandle *node);
// Ends the processing of a node (log flag: print its line).
int finishnode(MipWork *mip, WorkerContext *worker, NodeHandle *node, int log);

// The bound-strengthening work record and buffer of a worker.
void freebsrecord(Env *env, void **record);

// ---- Node records -------------------------------------------------------------

// Frees the parts of one node that the release level does not keep.
void trimnode(Env *env, NodeHandle *node, int level);
// 1 when the node must be branched.
int nodeneedsbranch(NodeHandle *node);
const double *getnodelb(NodeHandle *node);
const double *getnodeub(NodeHandle *node);
// Bytes charged for the node.
uint64_t getnodesize(const NodeHandle *node);
// Makes (or resets) the node's relaxation result.
int newnodelpresult(NodeHandle *node);
// Frees the arrays of the node's relaxation result.
void clearnodelpresult(Env *env, NodeHandle *node);
NodeHandle *getancestor(NodeHandle *node, int depth);
double nodeestimate(NodeHandle *node);
// 1 when the node is the root node of its record (a node without a parent
// need not be one: nodes read back from files have none).
int isrecordroot(const NodeHandle *node);
// Number of columns and rows of the node's record's model.
int nodecols(const NodeHandle *node);
int noderows(const NodeHandle *node);

// ---- Bound changes ------------------------------------------------------------

int newboundchglist(Env *env, BoundChangeList **list);
void clearboundchglist(BoundChangeList *list);
void freeboundchglist(Env *env, BoundChangeList **list);
int appendboundchglist(Env *env, BoundChangeList *list, int n, const int32_t *cols, const double *values,
                       const char *senses);
// Tightens the local bounds and appends the changes to a pending list of
// the caller (made on first use).
int addboundchgs(NodeHandle *node, BoundChangeList **list, int n, const int32_t *cols, const double *values,
                 const char *senses, int nofilter, WorkCounter *counter);
// Tightens the local bounds and appends the changes to the node at once.
int addbranchchgs(NodeHandle **node, MipRelax *relax, int n, const int32_t *cols, const double *values,
                  const char *senses, int nofilter, WorkCounter *counter);
int flushboundchgs(NodeHandle **node, MipRelax *relax, BoundChangeList *list, WorkCounter *counter);
int appendnodeboundchgs(NodeHandle **node, MipRelax *relax, int n, const int32_t *cols, const double *values,
                        const char *senses, WorkCounter *counter);
void tightenlocalbounds(NodeData *data, int n, const int32_t *cols, const double *values, const char *senses,
                        WorkCounter *counter);
void applynodeboundchgs(const NodeHandle *node, double *lb, double *ub, WorkCounter *counter);
int buildnodebounds(NodeHandle *node, MipRelax *relax, WorkCounter *counter);
void clipbymodelbounds(Model *model, double *lb, double *ub, WorkCounter *counter);
void tightennodetoglobal(NodeHandle *node, int *count);
// The reference bounds of the node's changes: its parent's local bounds
// when the parent has node data with them, else the global bounds.
void getrefbounds(NodeHandle *node, const double **lb, const double **ub);
int loadnodeboundchgs(NodeHandle *node, MipRelax *relax, const double *lb, const double *ub, WorkCounter *counter);
// Whether a local bound change of a column (sense '<' upper, '>' lower) is
// worth making against the reference bounds lb, ub and the LP point x: it
// reaches x, or it leaves at most the share TORV_PAR_LOCALBDTHR (at least
// 0.95 for a special column) of the reference domain. adaptstarts:
// per-column starts of the entries of the record's adaptive rows (null:
// none); a column with such entries always takes the change.
int acceptlocalbdchg(Env *env, const int64_t *adaptstarts, const double *lb, const double *ub, const double *x,
                     int col, char sense, int special, double value);

// ---- Node basis ---------------------------------------------------------------

int packnodebasis(NodeHandle *node);
int unpacknodebasis(NodeHandle *node, MipRelax *relax, WorkCounter *counter);
int copynodebasis(NodeHandle *child, MipRelax *relax, NodeHandle *parent);
int extendnodebasis(NodeHandle *node, Model *model);
// The packed stream of n column codes and m row codes (words must hold
// ceil((2n + m) / 32) entries), and its inverse.
void packbasisbits(int n, int m, const int32_t *colstat, const int32_t *rowstat, uint32_t *words);
void unpackbasisbits(int n, int m, const uint32_t *words, int32_t *colstat, int32_t *rowstat);
inline int64_t basiswords(int64_t n, int64_t m) { return (2 * n + m + 31) / 32; }

// ---- Relaxation record --------------------------------------------------------

// The method codes of a relaxation; flags: 1 pure QCP, 2 QP, 4 the MIP
// model has discrete parts. Sizes are those of the MIP model.
struct RelaxMethodInputs {
  int flags;
  int method, nodemethod, concurrentmethod, threads;
  int64_t nonzeros;
  int rows, cols;
};
void chooserelaxmethods(const RelaxMethodInputs &in, MipRelax *relax);
int createrelax(MipWork *mip, int mode, MipRelax **relax, int flag, WorkCounter *counter);
void freerelax(Env *env, MipRelax **relax);

// ---- Node relaxation outcome --------------------------------------------------

// Classifies the node by its relaxation result and sets its status.
int solvenodelp(NodeHandle *node, NodeLpResult *result, MipRelax *relax, WorkCounter *counter);
// Solves the node's relaxation again, keeping its iteration counts.
int resolvenodelp(NodeHandle **node, MipRelax *relax, WorkerContext *worker, WorkCounter *counter);
// Presolves the node's subproblem (the record's model within the node's
// bounds): infeasible gives status 4, fully decided submits its point and
// gives status 5, otherwise a child record of the node's record is made on
// the presolved model. 0 or an error code.
int solvenodebypresolve(NodeHandle *node, WorkerContext *worker, WorkCounter *counter);
// Logs a warning for every row whose stored slack differs from the slack of
// the node's stored point by more than 1e-4. 0 or 10001.
int checknodeslacks(NodeHandle *node, MipRelax *relax);

}  // namespace tvk
