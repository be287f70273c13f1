// The network simplex: recognising an LP whose rows are all equations and
// whose columns each hold one +1 and one -1 (a minimum-cost flow problem:
// rows are nodes, columns arcs from the -1 row to the +1 row, right-hand
// sides net inflows), and its primal simplex on a spanning tree rooted at
// an extra node m, joined to every node by a row arc. The entry
// networksimplex itself is declared with the LP driver's variants.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct LpWork;
struct Model;

// The working record of one network simplex call. Nodes 0 .. m-1 are the
// rows, m the root; arcs 0 .. n-1 the columns, n + k the row arc of node k.
// Reduced cost of arc j: cost[j] + pot[tail[j]] - pot[head[j]].
struct NetworkWork {
  Env *env;
  LpWork *lpwork;  // minimal record carrying log, limit and callback data
  double *work;    // the caller's work counter; null: untimed, nothing counted
  double feastol;
  double opttol;
  int32_t nnodes;  // m
  int32_t narcs;   // n
  int32_t lbshift; // lower bounds were shifted out
  double objconst; // LP constant plus lower bound x cost of every shifted arc
  int32_t sense;   // 1 minimise, -1 maximise (costs held for minimisation)
  int32_t crashpath;  // the shortest-path crash ran
  int32_t *tail;      // n + m
  int32_t *head;      // n + m
  double *cap;        // n + m
  double *cost;       // n + m
  double *supply;     // m + 1, after the shift; the root's is 0
  int32_t *parent;    // m + 1; -1 for the root
  int32_t *firstchild;  // m + 1; -1 none
  int32_t *prevsib;     // m + 1; -1 at the ends
  int32_t *nextsib;     // m + 1
  int32_t *subsize;     // m + 1, subtree sizes (the node itself included)
  int32_t *parentarc;   // m + 1; -1 for the root
  int8_t *orient;       // m + 1: 1 the node is its parent arc's tail, -1 its head
  int8_t *state;        // n + m: 1 at lower bound, -1 at capacity, 0 in the tree
  int32_t pathlen;      // cycle arcs on the first side of the last ratio test
  int32_t vstart;       // first index of the second side's arcs
  int32_t *patharcs;    // m + 1
  int8_t *pathdirs;     // m + 1
  double *flow;         // n + m
  double *pot;          // m + 1; the root's is 0
  int32_t *outbeg;      // m + 2: start of a node's tail arcs in adjarcs; outbeg[m] = 2n
  int32_t *inbeg;       // m + 1: start of its head arcs (they end at outbeg[node + 1])
  int32_t *adjarcs;     // 2n
  int32_t *cand;        // n + m: pricing candidates; crash scratch
  double *candval;      // n + m: their values; crash scratch
  int32_t candend;
  int32_t blocksize;    // B, 0 until set
  int32_t curblock;     // block size of the current sweep
  int32_t candpos;
  double iters;
  double lastcheckiter;
  double objval;        // minimisation form, objconst included
  int32_t nartcost;     // costly row arcs still in the tree
  double pinf;
  double dinf;
  double dinfscale;
  double invnarcs;
  double lastlogwork;
  int32_t *queue;       // m + 1
  int32_t entering;
  int32_t apex;
  int32_t flip;
  int32_t reestimate;   // rebuild dinf in the next full sweep (1 after the path crash, 2 artificials gone)
  int32_t subroot;
  int32_t newparent;
  int32_t leavenode;
  double theta;
  double enterdj;
  double bigcost;       // cost of the row arcs into demand nodes
  double workscale;
  int32_t status;       // 1 while running
};

// Whether the model's LP is a pure network: 0 network, 1 network with a
// nonzero lower bound, 2 network whose supplies do not balance; 3 a row
// that is no equation, 4 a column without finite lower bound, 5 not two
// entries per column, 6 entries other than +1 and -1 of opposite signs,
// 7 no positive right-hand side, 8 no rows, no columns or too many.
// Reads the problem data and FeasibilityTol; changes nothing.
int isnetworklp(Model *model);
// The next entering arc (entering, enterdj); 0 when the active candidates
// hold none.
int netprice(NetworkWork *net);
// Frees the record with its arrays and its minimal LP record (taking that
// off the model when it was installed there) and clears the pointer.
void freenetwork(Env *env, NetworkWork **net);

}  // namespace tvk
