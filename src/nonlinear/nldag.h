// The expression DAG of presolve: every nonlinear constraint of the working
// model as one directed acyclic graph with one node per operation and every
// subexpression stored once. A constraint y (sense) f(x) is a result
// variable (y, sense) on the node computing f; two constraints that pin the
// same node meet in a link between their columns.
//
// Child encoding: an id >= 0 is a node, an id <= -2 is column -id - 2 of
// the working model, -1 is "no node" (a caller's placeholder, never stored
// in the children of a node made by the operations below).
//
// Sharing: four hash tables find an existing node equal to a new one. They
// are not updated when a node's children or parameter change or when it is
// deleted, so a pass that rewrites nodes first frees them
// (nldagfreetables); while they are null every find-or-create makes a new
// node, and nldagresettables makes them anew for the merge of equal nodes.
//
// Every allocating call returns 0 or 10001 (out of memory, or a list that
// would pass 2,000,000,000 entries); after a failure the DAG is consistent
// and unchanged by the failed call (capacities aside). `work` is an optional work counter
// (null: nothing charged), charged in units times the working model's work
// scale or the explicit `unit`.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct HashTable;
struct PresolveModel;

// Node kinds; their numbers are stored in the DAG and index kindcount.
enum NlDagKind : int32_t {
  NLDAG_PLUS = 0,
  NLDAG_MULTIPLY = 1,
  NLDAG_DIVIDE = 2,
  NLDAG_SIN = 3,
  NLDAG_COS = 4,
  NLDAG_TAN = 5,
  NLDAG_POW = 6,       // child ^ param
  NLDAG_EXP = 7,
  NLDAG_LOG = 8,
  NLDAG_LOGISTIC = 9,
  NLDAG_EXPA = 10,     // param ^ child
  NLDAG_LOGA = 11,     // logarithm to the base param
  NLDAG_SIGNPOW = 12,  // sign(child) |child| ^ param
  NLDAG_POWVV = 13,    // child1 ^ child2
};
constexpr int NLDAG_NKINDS = 14;

// Codes of opcodetonldagkind above the node kinds: operations the DAG build
// rewrites into kinds.
enum NlDagBuildCode : int32_t {
  NLDAG_CONSTANT = 14,
  NLDAG_VARIABLE = 15,
  NLDAG_MINUS = 16,
  NLDAG_UMINUS = 17,
  NLDAG_SQUARE = 18,
  NLDAG_SQRT = 19,
  NLDAG_LOG2 = 20,
  NLDAG_LOG10 = 21,
  NLDAG_TANH = 22,
};

// Node states.
enum NlDagState : int32_t {
  NLDAG_LIVE = 0,
  NLDAG_DELETED = 1,  // dropped by the end-of-pass step
  NLDAG_FIXED = 2,    // value fixed (held in param)
};

struct NlDagNode {
  int32_t id;          // index in the DAG's nodes
  int32_t kind;        // NlDagKind
  int32_t *outvars;    // result-variable columns
  signed char *outsense;  // '<', '>' or '=' per result variable
  int32_t nout;
  int32_t outcap;      // 4 at creation
  double lb;           // bounds of the node's value
  double ub;
  double param;        // the kind's constant, 0 where it has none
  int32_t state;       // NlDagState
  int32_t nparents;
  int32_t parentcap;   // 8 at creation
  int32_t *parents;    // one entry per child slot of a parent holding this node
  int32_t *parentpos;  // that slot in the parent's children
  int32_t nchildren;
  int32_t childcap;
  int32_t *children;   // argument order, encoded as above
  int32_t *childpos;   // for a node child: its parent entry's index
  int32_t rootpos;     // index in roots, -1 when never listed
  int32_t fromfunc;    // 1 when made from a function-constraint record
};

struct NlDag {
  int32_t nnodes;      // slots in use; a deleted node keeps its slot
  int32_t nodecap;
  NlDagNode **nodes;
  int32_t nroots;
  int32_t rootcap;
  int32_t *roots;      // the nodes holding result variables
  int32_t nvars;       // columns of the working model known to the DAG
  int32_t nlinks;      // pending links: linkvar (linksense) linkvar2
  int32_t linkcap;
  int32_t *linkvar;
  int32_t *linkvar2;
  char *linksense;
  int32_t *order;      // nodecap entries: every node after its node children
  int32_t norder;
  int32_t ndeleted;
  HashTable *unarytable;   // one child, no parameter
  HashTable *paramtable;   // one child with a parameter
  HashTable *binarytable;  // two children
  HashTable *narytable;    // PLUS and MULTIPLY with another child count
  // Scratch, all zero between uses: node c at c, column j at nodecap + j.
  int32_t *counter;
  int32_t kindcount[NLDAG_NKINDS];  // nodes made and not yet dropped from order
  int32_t zerocol;     // auxiliary column fixed at 0, -1 until made
  int32_t poscol;      // auxiliary column with lower bound 1e-10, -1 until made
};

// ---- Maps and tests (nldagutil.cpp) -----------------------------------------

// Expression opcode of a kind, -1 outside the kinds; LOGA gives LOG2 for
// base 2 and LOG10 for any other base.
int nldagkindtoopcode(int kind, double param);
// Function-constraint type of a kind, -1 when it has none.
int nldagkindtogc(int kind);
// Kind of a function-constraint type (0 .. 19), -1 when it has none.
int gctonldagkind(int type);
// Kind or build code of an opcode (0 .. 19), -1 outside.
int opcodetonldagkind(int opcode);
// Function-constraint type of an opcode (0 .. 19), -1 when it has none.
int opcodetogc(int opcode);
// Name of a kind, null outside 0 .. 13.
const char *nldagkindname(int kind);
bool nldagisfunckind(int kind);
// True for PLUS and MULTIPLY with one child, POW, EXPA and LOGA.
bool nldaghasparam(int kind, int nchildren);
// The sharing table of a kind with that child count; *out is left alone
// outside the kinds.
void nldagtablefor(NlDag *dag, HashTable **out, int kind, int nchildren);
inline bool nldagisvar(int id) { return id < 0; }
inline bool nldaghasout(const NlDagNode *node) { return node->nout > 0; }
// Column bound for a column child, the node's bound for a node child.
double nldagchildlb(const PresolveModel *model, const NlDag *dag, int id);
double nldagchildub(const PresolveModel *model, const NlDag *dag, int id);
// Counts at or beyond this cannot grow any more.
inline bool nldagtoobig(double x) { return x >= 2e9; }
// Hash of a double that equates values within 31 mantissa bits and all
// values of magnitude 1e-13 or less.
uint32_t hashdouble(double x);
// The hash and equality callbacks of the four sharing tables (data is the
// DAG, items are node ids).
int nldaghashunary(void *data, int item, const void *key);
int nldaghashparam(void *data, int item, const void *key);
int nldaghashbinary(void *data, int item, const void *key);
int nldaghashnary(void *data, int item, const void *key);
int nldagdiffunary(void *data, int stored, int item, const void *key);
int nldagdiffparam(void *data, int stored, int item, const void *key);
int nldagdiffbinary(void *data, int stored, int item, const void *key);
int nldagdiffnary(void *data, int stored, int item, const void *key);

// ---- Records, growth and release (nldag.cpp) --------------------------------

// An empty DAG over nvars columns: nodecap node slots and order entries,
// rootcap roots and links, the four tables with 1024 entries and
// nextprime(nodecap) buckets.
int newnldag(Env *env, NlDag **out, int nodecap, int rootcap, int nvars);
// A detached node of the kind: room for 8 parents, childcap children and 4
// result variables, holding (column, sense) when column >= 0.
int nldagnewnode(Env *env, NlDagNode **out, int kind, char sense, int column, int fromfunc, int childcap,
                 double param);
// Room for one more entry in each flagged list that is full.
int nldagnodegrow(Env *env, NlDagNode *node, int parents, int children, int results);
int nldaggrow(Env *env, NlDag *dag, int nodes, int roots, int links);
void freenldagnode(Env *env, NlDagNode **node);
void freenldag(Env *env, NlDag **dag);
// Frees the working model's DAG; nothing for a null model.
void freeprepnldag(Env *env, PresolveModel *model);
void nldagfreetables(Env *env, NlDag *dag);
// New empty tables with entry capacity nnodes and nextprime(nnodes) buckets.
int nldagresettables(Env *env, NlDag *dag);

// ---- Finding and making nodes -----------------------------------------------

// Find-or-create of a detached node through the table (none: always made).
// An equal node found receives the detached node's first result variable
// when hasout. The detached node ends owned by the DAG or freed, on every
// path, and *node is null. The new node is not put in order.
int nldaginsertnode(Env *env, NlDag *dag, NlDagNode **node, HashTable *table, int *outid, int hasout);
// Find-or-create of a one-child node (paramtable with withparam, else
// unarytable); with column >= 0 the constraint (column, sense, node) is
// attached. 3 and nothing made for EXPA with a base <= 0 or NaN.
int nldagunary(Env *env, PresolveModel *model, NlDag *dag, int kind, char sense, int column, int child,
               int withparam, double param, int fromfunc, int *outid, double *work);
int nldagbinary(Env *env, PresolveModel *model, NlDag *dag, int kind, char sense, int column, int child1,
                int child2, int *outid, double *work);
// PLUS or MULTIPLY over count children (nodes or columns). One child: the
// node carries the kind's identity as param and is shared with the
// one-child nodes of its kind.
int nldagnary(Env *env, PresolveModel *model, NlDag *dag, int kind, char sense, int column, const int32_t *children,
              int count, int *outid, double *work);
// factor * child.
int nldagscale(Env *env, PresolveModel *model, NlDag *dag, int child, int *outid, double *work, double factor);

// ---- Result variables and links ---------------------------------------------

int nldagaddoutvar(Env *env, NlDag *dag, NlDagNode *node, int column, char sense);
// Moves the node's result variables to a node target, or turns them into
// links to a column target (target <= -2); the node leaves roots.
int nldagmoveout(Env *env, NlDag *dag, NlDagNode *node, int target, double *work, double unit);
void nldagdropout(NlDag *dag, int nodeid, int position, double *work, double unit);
void nldagunroot(NlDag *dag, NlDagNode *node);

// ---- Parents and children -----------------------------------------------------

int nldagaddparent(Env *env, NlDagNode *node, int parentid);
int nldagaddchild(Env *env, NlDagNode *node, int childid);
void nldagsetpos(NlDagNode *parent, NlDagNode *child, int index, int slot);
// Stores the child in the slot, linked back when it is a node; the old
// child's parent entry must have been dropped already. A caller that must
// stay consistent when memory runs out makes room in the new child's
// parents first (nldagnodegrow): then this call cannot fail.
int nldagsetchild(Env *env, NlDag *dag, int nodeid, int newchild, int slot);
void nldagdropparent(NlDag *dag, NlDagNode *parent, int childid, int slot, double *work, double unit);
void nldagswapparents(NlDag *dag, NlDagNode *node, int a, int b, double *work, double unit);
// Every parent of `from` other than `to` takes `to` in from's place.
int nldagmoveparents(Env *env, NlDag *dag, int from, int to, double *work, double unit);
// The node's result variables and parents go to the target node, which
// takes the node's bounds.
int nldagreplacenode(Env *env, NlDag *dag, NlDagNode *node, int target, double *work, double unit);

// ---- End of a pass and columns ----------------------------------------------

// With changes >= 1: takes the new order when given, deletes the live nodes
// left without parents and result variables (whole chains in one walk) and
// drops every node that is not live from order. Returns 0.
int nldagendpass(Env *env, NlDag *dag, const int32_t *neworder, int length, int changes, const char *label,
                 double *work, double unit);
// The auxiliary column fixed at 0 / with lower bound 1e-10, made once.
int nldagzerocol(Env *env, PresolveModel *model, NlDag *dag, int *column);
int nldagposcol(Env *env, PresolveModel *model, NlDag *dag, int *column);
// Sets / clears the nonlinear flag of every column a node in order uses.
void nldagmarkcols(const NlDag *dag, int32_t *colflags, double *work, double unit);
void nldagunmarkcols(const NlDag *dag, int32_t *colflags, double *work, double unit);

}  // namespace tvk
