// The primal network simplex on a spanning tree rooted at an extra node:
// a start tree of row arcs (costly ones into demand nodes), a crash
// (cheapest path for one supply and one demand, else cheapest arcs into
// the demand nodes), block pricing with a kept candidate list, a ratio test
// that climbs both ends of the entering arc by subtree size, and a tree
// update that re-hangs only the cut-off subtree. The optimal tree comes
// back as a simplex basis for the ordinary simplex to finish.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/limits.h"
#include "env/log.h"
#include "lp/lpwork.h"
#include "lp/simplexlog.h"
#include "lp/solrec.h"
#include "lp/variants.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/heap.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"
#include "simplex/primal.h"
#include "torvek_c.h"
#include "variants/network.h"

namespace tvk {

namespace {

// Bounds at or beyond this are infinite in the problem data.
constexpr double INF_BOUND = 1e30;
// Capacity of an arc without upper bound: never blocks a ratio test, so a
// cycle of such arcs with negative cost shows as a step of this length.
constexpr double INF_CAP = 1e100;

// Adds to the caller's work counter when there is one. netsimplex code uses this count, not the
// clock, to space out its polls, so a new loop that charges nothing delays them.
void charge(NetworkWork *net, double units) {
  if (net->work) *net->work += units;
}

// Zero on a tree arc, because the potentials are set that way. Tail at 4, head at 9 and cost 3
// give -2: one more unit on the arc lowers the objective by 2.
double redcost(const NetworkWork *net, int a) {
  return net->cost[a] + net->pot[net->tail[a]] - net->pot[net->head[a]];
}

// Takes x out of its parent's child list in constant time. The children of x stay below it, and
// parent[x] and the subtree sizes are left for the caller to correct.
void unlinknode(NetworkWork *net, int x) {
  int p = net->parent[x], prev = net->prevsib[x], next = net->nextsib[x];
  if (prev >= 0) net->nextsib[prev] = next;
  else if (p >= 0) net->firstchild[p] = next;
  if (next >= 0) net->prevsib[next] = prev;
  net->prevsib[x] = net->nextsib[x] = -1;
}

// Overwrites both sibling links of x, so a node that still hangs elsewhere must go through
// unlinknode first, or its old neighbours would keep pointing at it.
void linkfirstchild(NetworkWork *net, int x, int p) {
  int first = net->firstchild[p];
  net->nextsib[x] = first;
  net->prevsib[x] = -1;
  if (first >= 0) net->prevsib[first] = x;
  net->firstchild[p] = x;
  net->parent[x] = p;
}

// ---- Records ---------------------------------------------------------------

int allocnetwork(Env *env, int m, int n, NetworkWork **out) {
  *out = nullptr;
  // The zeroed record supplies starting values that later steps build on: starttree adds into
  // nartcost and pinf, and curblock stays 0 until choose makes its first full sweep. One record
  // therefore serves one solve.
  NetworkWork *net = envzalloc<NetworkWork>(env, 1);
  if (!net) return TVK_ERROR_OUT_OF_MEMORY;
  *out = net;
  // The record has already been handed out at this point, so after a failure further down the
  // caller can release the partly filled record through freenetwork.
  net->env = env;
  net->lpwork = envzalloc<LpWork>(env, 1);
  // Arcs 0..n-1 are the columns and arc n+k is the row arc of node k; nodes 0..m-1 are the rows
  // and node m is the root.
  size_t arcs = static_cast<size_t>(n) + m, nodes = static_cast<size_t>(m) + 1;
  net->tail = envalloc<int32_t>(env, arcs);
  net->head = envalloc<int32_t>(env, arcs);
  net->cap = envalloc<double>(env, arcs);
  net->cost = envalloc<double>(env, arcs);
  net->supply = envalloc<double>(env, nodes);
  net->parent = envalloc<int32_t>(env, nodes);
  net->firstchild = envalloc<int32_t>(env, nodes);
  net->prevsib = envalloc<int32_t>(env, nodes);
  net->nextsib = envalloc<int32_t>(env, nodes);
  net->subsize = envalloc<int32_t>(env, nodes);
  net->parentarc = envalloc<int32_t>(env, nodes);
  net->orient = envalloc<int8_t>(env, nodes);
  net->state = envalloc<int8_t>(env, arcs);
  net->patharcs = envalloc<int32_t>(env, nodes);
  net->pathdirs = envzalloc<int8_t>(env, nodes);
  net->flow = envalloc<double>(env, arcs);
  net->pot = envalloc<double>(env, nodes);
  net->outbeg = envalloc<int32_t>(env, nodes + 1);
  net->inbeg = envalloc<int32_t>(env, nodes);
  net->adjarcs = envalloc<int32_t>(env, 2 * static_cast<size_t>(n));
  net->cand = envalloc<int32_t>(env, arcs);
  net->candval = envalloc<double>(env, arcs);
  net->queue = envalloc<int32_t>(env, nodes);
  void *all[] = {net->lpwork,  net->tail,    net->head,       net->cap,     net->cost,     net->supply,
                 net->parent,  net->firstchild, net->prevsib, net->nextsib, net->subsize,  net->parentarc,
                 net->orient,  net->state,   net->patharcs,   net->pathdirs, net->flow,    net->pot,
                 net->outbeg,  net->inbeg,   net->adjarcs,    net->cand,    net->candval,  net->queue};
  for (void *p : all)
    if (!p) return TVK_ERROR_OUT_OF_MEMORY;
  return 0;
}

// ---- Arcs and bounds -------------------------------------------------------

void buildarcs(NetworkWork *net, const ProblemData *pd) {
  int m = net->nnodes, n = net->narcs;
  double s = net->workscale;
  // A column has +1 in the row it enters and -1 in the row it leaves, so a row reads inflow minus
  // outflow. A positive supply value is therefore a demand, a negative one a supply.
  for (int k = 0; k < m; k++) net->supply[k] = pd->rhs[k];
  net->supply[m] = 0.0;
  charge(net, 0.5 * (m + n));
  // Counts per node go into outbeg (tail arcs) and inbeg (head arcs).
  for (int k = 0; k <= m; k++) net->outbeg[k] = net->inbeg[k] = 0;
  net->outbeg[m + 1] = 0;
  for (int j = 0; j < n; j++) {
    int64_t b = pd->vbeg[j];
    net->cost[j] = pd->obj[j];
    bool firstplus = pd->vval[b] > 0;
    net->head[j] = pd->vind[firstplus ? b : b + 1];
    net->tail[j] = pd->vind[firstplus ? b + 1 : b];
    net->outbeg[net->tail[j]]++;
    net->inbeg[net->head[j]]++;
  }
  charge(net, 8.0 * n * s);
  // Both arc lists of a node share adjarcs: arcs out of k lie in outbeg[k]..inbeg[k]-1, arcs into
  // k in inbeg[k]..outbeg[k+1]-1. With 2 arcs out and 1 in, node 0 gets outbeg 0 and inbeg 2, and
  // node 1 starts at 3.
  int pos = 0;
  for (int k = 0; k < m; k++) {
    int out = net->outbeg[k], in = net->inbeg[k];
    net->outbeg[k] = pos;
    net->inbeg[k] = pos + out;
    pos += out + in;
  }
  // The root gets empty lists, and outbeg[m] closes the list of the last row, which is read
  // through outbeg[k + 1].
  net->outbeg[m] = net->outbeg[m + 1] = 2 * n;
  net->inbeg[m] = 2 * n;
  charge(net, 2.0 * m);
  // The candidate list and the queue are borrowed as write positions; neither holds anything yet
  // at this stage of the solve.
  int32_t *outpos = net->cand, *inpos = net->queue;
  for (int k = 0; k < m; k++) outpos[k] = net->outbeg[k], inpos[k] = net->inbeg[k];
  for (int j = 0; j < n; j++) {
    net->adjarcs[outpos[net->tail[j]]++] = j;
    net->adjarcs[inpos[net->head[j]]++] = j;
  }
  charge(net, 6.0 * n * s);
  charge(net, 2.0 * m);
}

double capacity(double ub) { return ub >= INF_BOUND ? INF_CAP : ub; }

// shift: 1 shift the lower bounds out, 0 all are zero, -1 find out.
void shiftbounds(NetworkWork *net, const ProblemData *pd, int shift) {
  int n = net->narcs;
  if (shift < 0) {
    int first = 0;
    while (first < n && pd->lb[first] == 0.0) first++;
    charge(net, first < n ? 0.5 * first : static_cast<double>(n));
    shift = first < n ? 1 : 0;
  }
  // results reads this flag to decide whether the lower bounds must be added back to the flows.
  net->lbshift = shift;
  if (!shift) {
    for (int j = 0; j < n; j++) net->cap[j] = capacity(pd->ub[j]);
    charge(net, 0.5 * n);
    return;
  }
  int shifted = 0;
  for (int j = 0; j < n; j++) {
    double l = pd->lb[j], u = pd->ub[j];
    if (l == 0.0) {
      net->cap[j] = capacity(u);
      continue;
    }
    // The flow now counts from the lower bound. With bounds 2 and 5 the capacity is 3, the tail's
    // demand rises by 2, the head's falls by 2, and twice the cost moves into the constant.
    net->cap[j] = u >= INF_BOUND ? INF_CAP : u - l;
    net->objconst += l * net->cost[j];
    net->supply[net->tail[j]] += l;
    net->supply[net->head[j]] -= l;
    shifted++;
  }
  charge(net, 2.0 * n + 4.0 * shifted * net->workscale);
}

// Every node hangs from the root by its row arc: out of a supply node at
// cost 0, into a demand node at a cost above the cost of any path of real
// arcs, taken by absolute value: a very cheap path from a demand node back
// to a supply node would otherwise make a cycle through the root pay and
// push an unbounded circulation over the row arcs.
void starttree(NetworkWork *net) {
  int m = net->nnodes, n = net->narcs;
  double biggest = 0.0;
  for (int j = 0; j < n; j++) {
    biggest = std::max(biggest, std::fabs(net->cost[j]));
    net->flow[j] = 0.0;
    net->state[j] = 1;
  }
  charge(net, n);
  // A path without repeated nodes has at most m - 1 real arcs, so its cost stays below this in
  // absolute value. With m = 3 and a largest cost of 4 the row arcs cost 15, while such a path
  // costs at most 8.
  net->bigcost = (biggest + 1.0) * m;
  net->parent[m] = -1;
  net->firstchild[m] = 0;
  net->prevsib[m] = net->nextsib[m] = -1;
  net->subsize[m] = m + 1;
  net->parentarc[m] = -1;
  net->orient[m] = 1;
  net->pot[m] = 0.0;
  net->objval = net->objconst;
  // The rows become one sibling chain 0, 1, .., m-1 below the root, each a leaf of size 1 whose
  // row arc is a tree arc.
  for (int k = 0; k < m; k++) {
    int a = n + k;
    double b = net->supply[k];
    net->parent[k] = m;
    net->firstchild[k] = -1;
    net->prevsib[k] = k - 1;
    net->nextsib[k] = k + 1 < m ? k + 1 : -1;
    net->subsize[k] = 1;
    net->parentarc[k] = a;
    net->state[a] = 0;
    // A balanced node gets a row arc of capacity 0, so it can carry no flow. The others get 1e30,
    // which is below INF_CAP, so ratiotest treats them as arcs with a finite capacity.
    net->cap[a] = b == 0.0 ? 0.0 : INF_BOUND;
    // orient is 1 when the arc runs from the node to its parent and -1 when it runs from the
    // parent. The potentials 0 and bigcost give each row arc reduced cost zero.
    if (b <= 0.0) {
      net->tail[a] = k, net->head[a] = m;
      net->cost[a] = 0.0;
      net->flow[a] = -b;
      net->orient[k] = 1;
      net->pot[k] = 0.0;
    } else {
      net->tail[a] = m, net->head[a] = k;
      net->cost[a] = net->bigcost;
      net->flow[a] = b;
      net->orient[k] = -1;
      net->pot[k] = net->bigcost;
      net->nartcost++;
      net->pinf += b;
      net->objval += net->bigcost * b;
    }
  }
  net->dinf = net->bigcost * net->nartcost;
  net->status = 1;
  charge(net, 10.0 * m);
}

// ---- Crash -----------------------------------------------------------------

// The path of reaching arcs from s to t becomes a chain of tree arcs below
// t carrying the whole demand T; then cheap low-capacity arcs that leave a
// path node for a node nearer t take what the chain arcs they bypass can
// give up.
void hangpath(NetworkWork *net, int t, int s, double T) {
  int m = net->nnodes, n = net->narcs;
  double ws = net->workscale;
  // The scratch arrays change their role here: reach sits in the candidate list, so the path is
  // copied into arcs before that list is refilled with shortcuts below.
  int32_t *reach = net->cand, *pos = net->queue, *arcs = net->patharcs;
  int P = 0;
  for (int x = s; x != t; x = net->head[reach[x]]) P++;
  {
    // The walk goes from s to t but fills from the back: arcs[1] enters t and arcs[P] leaves s, so
    // index i is also the distance from t in arcs.
    int i = P;
    for (int x = s; x != t; x = net->head[reach[x]]) arcs[i--] = reach[x];
  }
  for (int k = 0; k < m; k++) pos[k] = -1;
  pos[t] = 0;
  // With its demand met by the path, the row arc of t stays in the tree empty and free of cost,
  // and potential 0 at t keeps its reduced cost at zero.
  net->flow[n + t] = 0.0;
  net->cost[n + t] = 0.0;
  net->pot[t] = 0.0;
  double costsum = 0.0;
  // Going outward from t matters, since each potential is derived from that of the node above. The
  // sizes follow from the chain: with P = 3 they are 3, 2, 1 below t, which itself has 4.
  for (int i = 1; i <= P; i++) {
    int a = arcs[i], x = net->tail[a], above = net->head[a];
    pos[x] = i;
    net->state[n + x] = 1;
    net->flow[n + x] = 0.0;
    unlinknode(net, x);
    linkfirstchild(net, x, above);
    net->parentarc[x] = a;
    net->orient[x] = 1;
    net->state[a] = 0;
    net->flow[a] = T;
    net->subsize[x] = P + 1 - i;
    net->pot[x] = net->pot[above] - net->cost[a];
    costsum += std::fabs(net->cost[a]);
  }
  net->subsize[t] = P + 1;
  net->nartcost = 0;
  net->pinf = 0.0;
  net->reestimate = 1;
  charge(net, (10.0 * P + m) * ws);

  // Shortcut candidates: from position q to position p < q.
  int count = 0;
  double scanned = 0;
  // A shortcut must save more than a fifth of roughly the average arc cost for each chain arc it
  // skips. With costsum 30 and P = 5 this is 1, so an arc from position 4 to 2 needs a reduced
  // cost below -2.
  double perstep = 0.2 * costsum / (P + 1);
  for (int q = 1; q <= P; q++) {
    int x = net->tail[arcs[q]];
    for (int e = net->outbeg[x]; e < net->inbeg[x]; e++) {
      int a = net->adjarcs[e];
      scanned++;
      int p = pos[net->head[a]];
      // The head must be on the path and nearer t, and the arc must still be empty and narrow: for
      // T = 100 its capacity may be at most 20.
      if (p < 0 || p >= q || net->state[a] != 1 || net->cap[a] > T / 5) continue;
      double r = redcost(net, a);
      if (r + perstep * (q - p) >= 0) continue;
      net->cand[count] = a;
      net->candval[count] = r / (q - p);
      count++;
    }
  }
  charge(net, 2.0 * P + 4.0 * scanned + 10.0 * count);
  sortdblint(count, net->candval, net->cand);
  int taken = 0;
  double checked = 0, bypassed = 0;
  for (int c = 0; c < count; c++) {
    int a = net->cand[c];
    int q = pos[net->tail[a]], p = pos[net->head[a]];
    double w = net->cap[a];
    bool fits = true;
    // An arc from position q to p replaces chain arcs p+1..q. Each must still carry w, or taking w
    // off would make its flow negative. An arc from 5 to 2 with capacity 10 turns arcs 3, 4 and 5
    // from 100 to 90.
    for (int k = p + 1; k <= q && fits; k++) {
      checked++;
      fits = net->flow[arcs[k]] >= w;
    }
    if (!fits) continue;
    for (int k = p + 1; k <= q; k++) net->flow[arcs[k]] -= w;
    // The shortcut is filled to capacity and stays outside the tree, so the tree and its
    // potentials need no change.
    net->state[a] = -1;
    net->flow[a] = w;
    bypassed += q - p;
    taken++;
  }
  charge(net, 0.5 * checked + 0.5 * bypassed + 3.0 * taken);
  net->objval = net->objconst;
  for (int i = 1; i <= P; i++) net->objval += net->flow[arcs[i]] * net->cost[arcs[i]];
  for (int c = 0; c < count; c++) {
    int a = net->cand[c];
    if (net->state[a] == -1) net->objval += net->flow[a] * net->cost[a];
  }
  net->iters += P + taken;
  // The list was used as scratch, so it is declared empty; the first call of choose then sweeps
  // all real arcs.
  net->candpos = net->candend = 0;
}

// Cheapest paths backward from t over arcs that can carry all of T; 0 or
// 10001.
int pathcrash(NetworkWork *net, int t, int s, double T) {
  Env *env = net->env;
  int m = net->nnodes;
  double ws = net->workscale;
  double *dist = net->candval;
  int32_t *reach = net->cand, *order = net->queue;
  int8_t *settled = net->pathdirs;
  IndexHeap *heap = nullptr;
  if (heapnewdbl(env, m, &heap)) return TVK_ERROR_OUT_OF_MEMORY;
  for (int k = 0; k < m; k++) reach[k] = -1, settled[k] = 0;
  charge(net, m);
  settled[t] = 1;
  for (int e = net->inbeg[t]; e < net->outbeg[t + 1]; e++) {
    int a = net->adjarcs[e], u = net->tail[a];
    // The chain will carry all of T on each arc, so an arc with less capacity is of no use here.
    if (net->cap[a] < T || settled[u] || reach[u] >= 0) continue;
    reach[u] = a;
    dist[u] = net->cost[a];
    // Keys are negated distances, so the node with the largest key is the nearest one.
    heapinsertdbl(heap, u, -dist[u]);
  }
  int nsettled = 0;
  bool found = false;
  for (;;) {
    int x = heappopdbl(heap, nullptr);
    if (x < 0) break;
    settled[x] = 1;
    order[nsettled++] = x;
    if (x == s) {
      found = true;
      break;
    }
    for (int e = net->inbeg[x]; e < net->outbeg[x + 1]; e++) {
      int a = net->adjarcs[e], u = net->tail[a];
      if (net->cap[a] < T || settled[u]) continue;
      double d = net->cost[a] + dist[x];
      if (reach[u] < 0) {
        reach[u] = a;
        dist[u] = d;
        heapinsertdbl(heap, u, -d);
      } else if (d < dist[u]) {
        reach[u] = a;
        dist[u] = d;
        heapsetkeydbl(heap, u, -d);
      }
    }
  }
  heapfreedbl(env, &heap);
  charge(net, 10.0 * nsettled * ws);
  // The flags live in pathdirs, which ratiotest later fills with arc directions.
  for (int k = 0; k < m; k++) settled[k] = 0;
  if (found) {
    hangpath(net, t, s, T);
    return 0;
  }
  // The arcs that reached the settled nodes, in settle order.
  for (int i = 0; i < nsettled; i++) net->patharcs[i] = reach[order[i]];
  // The detour through patharcs is needed because reach is the candidate list itself: writing
  // entry i directly could destroy the reaching arc of a node still to be read.
  for (int i = 0; i < nsettled; i++) net->cand[i] = net->patharcs[i];
  net->candpos = 0;
  net->candend = nsettled;
  return 0;
}

// Prepares the first candidates on top of the start tree. One demand and one supply node lead to
// pathcrash; otherwise the tree stays as it is and the list gets the cheapest arc into each demand
// node, the first one on a tie.
int crash(NetworkWork *net) {
  int m = net->nnodes;
  int demands = 0, supplies = 0, t = -1, s = -1;
  double T = 0.0;
  for (int k = 0; k < m; k++) {
    // Fractions are cut off, so 2.7 counts as 2 and 0.6 as no demand at all.
    double v = std::trunc(net->supply[k]);
    if (v > 0) {
      if (demands++ == 0) t = k;
      T += v;
    } else if (v < 0) {
      supplies++;
      s = k;
    }
  }
  charge(net, m);
  net->candpos = net->candend = 0;
  if (demands == 1 && supplies == 1) {
    net->crashpath = 1;
    return pathcrash(net, t, s, T);
  }
  if (demands == 0) return 0;
  double scanned = 0;
  for (int k = 0; k < m; k++) {
    if (std::trunc(net->supply[k]) <= 0) continue;
    int best = -1;
    for (int e = net->inbeg[k]; e < net->outbeg[k + 1]; e++) {
      int a = net->adjarcs[e];
      scanned++;
      if (best < 0 || net->cost[a] < net->cost[best]) best = a;
    }
    if (best >= 0) net->cand[net->candend++] = best;
  }
  charge(net, 2.0 * scanned * net->workscale);
  return 0;
}

// The block is about the square root of the arc count, but at least 10. After a path crash three
// times the root of the node count may make it smaller: 400 nodes and 10000 arcs give 60 instead
// of 100.
void setblocksize(NetworkWork *net) {
  double m = net->nnodes, n = net->narcs;
  int b;
  if (net->crashpath) {
    double a = 3.0 * std::sqrt(m), c = std::sqrt(n);
    b = static_cast<int>(a < c ? std::trunc(a) : std::trunc(c));
    b = std::max(b, 10);
  } else {
    b = std::sqrt(n) > 10 ? static_cast<int>(std::trunc(std::sqrt(n))) : 10;
  }
  net->blocksize = b;
  net->dinfscale = 0.1 * b / n;
  net->invnarcs = 1.0 / n;
  charge(net, 200);
}

// ---- Log, callback and limits ----------------------------------------------

// Hands the progress to the minimal record, logs, calls the callback and
// checks the limits; a limit becomes the status. 0 or the callback's error.
int poll(NetworkWork *net, WorkCounter *timer, int force) {
  LpWork *lp = net->lpwork;
  lp->objval = net->objval;
  lp->primalinf = net->pinf;
  lp->dualinf = net->dinf;
  lp->runiters = net->iters;
  logsimplexline(lp, LOG_ITERATION, force, timer, lp->itercount + net->iters, net->sense * net->objval, net->pinf,
                 net->dinf);
  // Cleared first, so a nonzero status after the call comes from this poll.
  lp->status = 0;
  int rc = primalpoll(lp, timer);
  if (rc) return rc;
  if (lp->status) net->status = lp->status;
  return 0;
}

// The minimal record continues the log and iteration count of an earlier
// phase of this solve, and stands in as the model's record while a user
// callback may ask for the simplex progress.
int startlog(NetworkWork *net, Model *model, WorkCounter *timer) {
  Env *env = net->env;
  LpWork *lp = net->lpwork;
  lp->loginterval = env->DisplayInterval;
  lp->iterlimit = env->IterationLimit;
  lp->outputflag = env->OutputFlag;
  lp->rootlog = env->relaxlog;
  lp->lastlogiter = -1.0;
  lp->objsense = net->sense;
  lp->model = model;
  SolQuality *q = model->solquality;
  // results of an earlier phase sets logcarry; clearing it here makes sure the carried time and
  // count are taken over once.
  if (q && q->logcarry) {
    lp->lastlogtime = q->runtime;
    lp->headerdone = q->headerdone;
    lp->itercount = std::trunc(q->itercount);
    q->logcarry = 0;
  }
  // The model's former record is released, and the model then borrows one that net still owns.
  // freenetwork must undo the loan before it frees the record.
  if (env->callback) {
    if (env->cbdata) env->cbdata->curmodel = model;
    freelpwork(env, &model->lpwork);
    model->lpwork = lp;
  }
  return poll(net, timer, 1);
}

// ---- Pricing ---------------------------------------------------------------

}  // namespace

// Picks the entering arc from cand[candpos..candend-1] and returns 0 if none there qualifies.
// State 1 (empty) needs a negative reduced cost and state -1 (full) a positive one; multiplying by
// the state makes both cases negative, and tree arcs with state 0 drop out.
int netprice(NetworkWork *net) {
  int pos = net->candpos, end = net->candend;
  int32_t *cand = net->cand;
  double *val = net->candval;
  double tol = -net->opttol;
  int f = pos;
  double best = 0.0;
  for (; f < end; f++) {
    int a = cand[f];
    best = net->state[a] * redcost(net, a);
    if (best < tol) break;
  }
  if (f >= end) {
    charge(net, 6.0 * (end - pos) * net->workscale);
    return 0;
  }
  int entering = cand[f];
  // Noted arcs are written over entries already examined: noted never passes i, so no unread
  // candidate is lost. Overwritten arcs come back with the next full sweep.
  cand[pos] = entering;
  val[pos] = best;
  int noted = pos + 1;
  // Before the first full sweep curblock is 0, so the scan ends right after the first arc that
  // qualifies. The arcs seeded by crash are thus taken in list order, without comparing them.
  int E = std::min(pos + net->curblock, end);
  if (E < f + 1) E = f + 1;
  for (int i = f + 1; i < E; i++) {
    int a = cand[i];
    double v = net->state[a] * redcost(net, a);
    if (v < best) {
      cand[noted] = a;
      val[noted] = v;
      noted++;
      best = v;
      entering = a;
    }
  }
  charge(net, 6.0 * (E - pos) * net->workscale);
  // This is a running estimate, not a sum: the old value is weighted by the share of arcs not
  // scanned now, and the best violation of this block is added with a small weight.
  net->dinf = (end - E + pos) * net->invnarcs * net->dinf + std::fabs(best) * net->dinfscale;
  if (E < end) {
    // Candidates nearly as good as the best are kept in front of the
    // unscanned rest, the first noted nearest to it.
    int kept = 0;
    for (int i = pos; i < noted; i++) {
      // Both values are negative. With a best of -10 an arc at -9 stays and one at -8 goes. The
      // entering arc passes too, but once it is in the tree or flipped it no longer qualifies.
      if (!(val[i] < 0.85 * best)) continue;
      cand[pos + kept] = cand[i];
      val[pos + kept] = val[i];
      kept++;
    }
    std::reverse(cand + pos, cand + pos + kept);
    std::reverse(val + pos, val + pos + kept);
    // The kept arcs move up against the unscanned rest, so the next call starts with them, the
    // best one first.
    std::memmove(cand + E - kept, cand + pos, sizeof(int32_t) * kept);
    std::memmove(val + E - kept, val + pos, sizeof(double) * kept);
    E -= kept;
  }
  net->candpos = E;
  net->entering = entering;
  net->enterdj = best;
  return 1;
}

void freenetwork(Env *env, NetworkWork **pnet) {
  if (!pnet || !*pnet) return;
  NetworkWork *net = *pnet;
  *pnet = nullptr;
  if (LpWork *lp = net->lpwork) {
    // The model may be borrowing this record since startlog; its pointer is cleared so that it
    // does not outlive the record.
    if (lp->model && lp->model->lpwork == lp) lp->model->lpwork = nullptr;
    freelpwork(env, &net->lpwork);
  }
  void *all[] = {net->tail,    net->head,    net->cap,     net->cost,      net->supply,  net->parent,
                 net->firstchild, net->prevsib, net->nextsib, net->subsize, net->parentarc, net->orient,
                 net->state,   net->patharcs, net->pathdirs, net->flow,     net->pot,     net->outbeg,
                 net->inbeg,   net->adjarcs, net->cand,    net->candval,   net->queue};
  for (void *p : all) envfree(env, p);
  envfree(env, net);
}

namespace {

// ---- Iterations ------------------------------------------------------------

// Walks both ends of the entering arc up to the apex; the last blocking arc
// met in the direction of the flow change leaves (leavenode -1: none).
// Returns whether the leaving arc lies on the side of u.
bool ratiotest(NetworkWork *net, int u, int v, int *lastu, int *lastv) {
  int m = net->nnodes, e = net->entering;
  double theta = net->cap[e];
  bool uside = false;
  // The side of u fills the path arrays from the front and the side of v from position m downward.
  // A tree on m + 1 nodes has at most m arcs on a path, so the two parts cannot overlap.
  int nu = 0, nv = m;
  int cu = u, cv = v;
  *lastu = *lastv = -1;
  net->leavenode = -1;
  while (cu != cv) {
    // An ancestor has a strictly larger subtree than its descendants. The end with the smaller
    // size, or either one on a tie, is therefore not above the other, and climbing it cannot step
    // past the apex.
    if (net->subsize[cu] < net->subsize[cv]) {
      int a = net->parentarc[cu], o = net->orient[cu];
      net->patharcs[nu] = a;
      net->pathdirs[nu] = static_cast<int8_t>(o);
      nu++;
      // The change runs from the apex down to u, across the entering arc and from v back up. On
      // this side an arc pointing to the parent loses flow and one pointing to the child gains it;
      // on the side of v it is the reverse.
      double r = o == 1 ? net->flow[a] : net->cap[a] - net->flow[a];
      if (r < theta) theta = r, net->leavenode = cu, uside = true;
      *lastu = a;
      cu = net->parent[cu];
    } else {
      int a = net->parentarc[cv], o = net->orient[cv];
      net->patharcs[--nv] = a;
      net->pathdirs[nv] = static_cast<int8_t>(o);
      bool up = o == 1;
      double r = up ? net->cap[a] - net->flow[a] : net->flow[a];
      // Accepting equality lets a tie go to the arc nearest the apex on this side, also against a
      // bound flip. Arcs without capacity limit are excluded, as 1e100 minus their flow rounds to
      // 1e100 and would look like a block, hiding an unbounded cycle.
      if (r <= theta && !(up && net->cap[a] >= INF_CAP)) theta = r, net->leavenode = cv, uside = false;
      *lastv = a;
      cv = net->parent[cv];
    }
  }
  net->apex = cu;
  net->pathlen = nu;
  net->vstart = nv;
  net->theta = theta;
  charge(net, (7.0 * (nu + m - nv) + 2.0) * net->workscale);
  return uside;
}

// Uses the two path parts left by ratiotest, with opposite signs for the two sides of the cycle.
// The entering arc gains flow if it was empty and loses it if it was full.
void pushflow(NetworkWork *net) {
  int m = net->nnodes, e = net->entering;
  double theta = net->theta;
  net->flow[e] += net->state[e] * theta;
  for (int i = 0; i < net->pathlen; i++) net->flow[net->patharcs[i]] -= net->pathdirs[i] * theta;
  for (int i = net->vstart; i < m; i++) net->flow[net->patharcs[i]] += net->pathdirs[i] * theta;
  charge(net, 3.0 * (net->pathlen + m - net->vstart) * net->workscale);
}

// The entering arc replaces the leaving one: the path from subroot up to
// leavenode is reversed and hung below newparent, sizes follow, and the
// potentials of the re-hung subtree move by one amount.
void updatetree(NetworkWork *net) {
  int e = net->entering, leave = net->leavenode, apex = net->apex;
  int la = net->parentarc[leave];
  net->state[e] = 0;
  // The push is already done, so the flow is at one of its bounds up to rounding and is set to it
  // exactly. With capacity 8, a flow of 7.9999999 becomes 8 and the state -1.
  if (net->flow[la] < 0.5 * net->cap[la]) {
    net->state[la] = 1;
    net->flow[la] = 0.0;
  } else {
    net->state[la] = -1;
    net->flow[la] = net->cap[la];
  }
  int Z = net->subsize[leave];
  // This must come before the relinking, since it climbs the old parent links. From the apex
  // upward nothing changes, because the subtree leaves and returns below it.
  for (int y = net->parent[leave]; y != apex; y = net->parent[y]) net->subsize[y] -= Z;
  for (int y = net->newparent; y != apex; y = net->parent[y]) net->subsize[y] += Z;
  int sub = net->subroot;
  int x = sub, np = net->newparent, na = e;
  int no = net->tail[e] == sub ? 1 : -1;
  int prevold = 0, relinked = 0;
  for (;;) {
    // The old links are saved first because linkfirstchild overwrites them. Each old parent then
    // becomes the child of x through the same arc, seen from its other end, hence the changed
    // sign.
    int op = net->parent[x], oa = net->parentarc[x], oo = net->orient[x], os = net->subsize[x];
    unlinknode(net, x);
    linkfirstchild(net, x, np);
    net->parentarc[x] = na;
    net->orient[x] = static_cast<int8_t>(no);
    // Each node on the path keeps what it had, less the branch that now lies above it. Old sizes
    // 2, 5, 9 from subroot to leavenode become 9, 7, 4.
    net->subsize[x] = x == sub ? Z : Z - prevold;
    relinked++;
    if (x == leave) break;
    prevold = os;
    np = x, na = oa, no = -oo;
    x = op;
  }
  // Chosen so that the entering arc gets reduced cost zero. If subroot is its tail at 12,
  // newparent is at 10 and the cost is 3, delta is -5. Arcs inside the subtree stay at zero as
  // both ends move alike.
  double delta = net->pot[net->newparent] - net->orient[sub] * net->cost[e] - net->pot[sub];
  int qh = 0, qt = 0;
  net->queue[qt++] = sub;
  while (qh < qt) {
    int y = net->queue[qh++];
    net->pot[y] += delta;
    for (int c = net->firstchild[y]; c >= 0; c = net->nextsib[c]) net->queue[qt++] = c;
  }
  double cycle = net->pathlen + net->nnodes - net->vstart;
  charge(net, (12.0 * relinked + 3.0 * cycle + 3.0 * qt) * net->workscale);
}

// The rows are equations, so flow left on a row arc of either direction is demand not met or
// supply not shipped.
bool rowflowleft(const NetworkWork *net) {
  for (int k = 0; k < net->nnodes; k++)
    if (net->flow[net->narcs + k] > net->feastol) return true;
  return false;
}

// One pricing with a fresh sweep when the kept candidates are used up;
// false when no arc can enter (the status is then settled).
bool choose(NetworkWork *net) {
  if (netprice(net)) return true;
  int n = net->narcs;
  // The sweep covers the real arcs but not the row arcs, so a row arc that has left the tree does
  // not enter again.
  for (int j = 0; j < n; j++) net->cand[j] = j;
  net->candend = n;
  net->curblock = net->blocksize;
  net->candpos = 0;
  // When the costs in force have changed a lot, the old estimate is dropped, and the value from
  // the first block is scaled up from the scanned positions to all n arcs.
  if (net->reestimate) net->dinf = 0.0;
  charge(net, 0.5 * n);
  bool got = netprice(net);
  if (got && net->reestimate) net->dinf = n * net->dinf / (net->candpos + 1);
  net->reestimate = 0;
  if (!got && net->status == 1) net->status = rowflowleft(net) ? STATUS_INFEASIBLE : STATUS_OPTIMAL;
  return got;
}

// Each round prices, finds the step, moves the flow and then changes the tree; every step reads
// what the one before left in net. Limits end the loop with a status, while an error from poll is
// returned.
int mainloop(NetworkWork *net, WorkCounter *timer) {
  int n = net->narcs;
  while (choose(net)) {
    int e = net->entering, st = net->state[e];
    // Flow is pushed from u to v through the entering arc. On a full arc that means taking flow
    // back, so head and tail change places.
    int u = st == 1 ? net->tail[e] : net->head[e];
    int v = st == 1 ? net->head[e] : net->tail[e];
    int lastu, lastv;
    bool uside = ratiotest(net, u, v, &lastu, &lastv);
    net->objval += net->theta * net->enterdj;
    // A costly row arc at the top of the side of v loses theta, which lowers the unmet demand,
    // unless another one on the side of u gains the same amount. This must run before updatetree,
    // which overwrites the parent arc of leavenode.
    if (lastv >= n && net->cost[lastv] >= net->bigcost) {
      if (!(lastu >= n && net->cost[lastu] >= net->bigcost)) net->pinf -= net->theta;
      if (net->leavenode >= 0 && net->parentarc[net->leavenode] == lastv && --net->nartcost == 0) {
        net->pinf = 0.0;
        net->reestimate = 2;
      }
    }
    net->flip = net->leavenode < 0;
    // Nothing in the tree blocked and the entering arc has no limit either, so the objective falls
    // without end along this cycle.
    if (net->flip && net->theta >= INF_CAP) {
      net->status = STATUS_UNBOUNDED;
      break;
    }
    net->iters += 1;
    if (net->theta > 0) pushflow(net);
    if (net->flip) {
      net->state[e] = static_cast<int8_t>(-st);
      // A flip leaves the tree and potentials alone; the flow is set to the bound itself to shed
      // rounding from the push.
      net->flow[e] = st == 1 ? net->cap[e] : 0.0;
    } else {
      // The cut-off subtree contains the end on whose side the arc leaves, so that end becomes its
      // new top and hangs from the other.
      net->subroot = uside ? u : v;
      net->newparent = uside ? v : u;
      updatetree(net);
    }
    // Without a work counter there is no polling inside the loop. With one, it takes more than 100
    // iterations since the last check and more than 1e7 units since the last poll.
    if (net->work && net->iters - net->lastcheckiter > 100) {
      net->lastcheckiter = net->iters;
      if (*net->work - net->lastlogwork > 1e7) {
        net->lastlogwork = *net->work;
        net->pinf = std::max(net->pinf, 0.0);
        net->dinf = std::max(net->dinf, 0.0);
        int rc = poll(net, timer, 0);
        if (rc) return rc;
        if (net->lpwork->status) break;
      }
    }
  }
  return 0;
}

// ---- Results ---------------------------------------------------------------

int results(NetworkWork *net, Model *model, WorkCounter *timer, int *outcome, int **basis, double **values) {
  Env *env = net->env;
  int m = net->nnodes, n = net->narcs;
  size_t len = static_cast<size_t>(n) + m;
  const ProblemData *pd = model->pdata;
  int32_t *b = nullptr;
  double *x = nullptr;
  // Nothing is handed out until all allocations have succeeded, so a failure leaves the caller's
  // null pointers as they were.
  if (basis && !(b = envalloc<int32_t>(env, len))) return TVK_ERROR_OUT_OF_MEMORY;
  if (values && !(x = envalloc<double>(env, len))) {
    envfree(env, b);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  if (!model->solquality && newsolquality(env, &model->solquality)) {
    envfree(env, b);
    envfree(env, x);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  if (b) {
    int rank = 0;
    for (size_t j = 0; j < len; j++) {
      int s = net->state[j];
      // Tree arcs are numbered 0..m-1 as basic, -1 means at the lower bound and -2 at the upper.
      // Row arcs outside the tree get -1 even in state -1, which a row arc of capacity 0 takes on
      // when it leaves.
      b[j] = s == 0 ? rank++ : (s == -1 && j < static_cast<size_t>(n) ? -2 : -1);
    }
    charge(net, 2.0 * n + m);
  }
  if (x) {
    for (int j = 0; j < n; j++) x[j] = net->flow[j] + (net->lbshift ? pd->lb[j] : 0.0);
    for (int k = 0; k < m; k++) x[n + k] = net->flow[n + k];
    charge(net, 2.0 * n + m);
  }
  if (basis) *basis = b;
  if (values) *values = x;
  *outcome = net->status;
  SolQuality *q = model->solquality;
  const LpWork *lp = net->lpwork;
  q->logcarry = 1;
  q->runtime = timer && timer->start >= 0 ? getwalltime() - timer->start : 0.0;
  q->itercount = lp->itercount + net->iters;
  if (lp->headerdone) q->headerdone = 1;
  return 0;
}

// The order is binding: shiftbounds changes the supplies and uses the costs from buildarcs,
// starttree needs the final supplies, and setblocksize depends on the kind of crash.
int solve(NetworkWork *net, Model *model, WorkCounter *timer, int shift, int *outcome, int **basis,
          double **values) {
  const ProblemData *pd = model->pdata;
  int m = net->nnodes;
  net->feastol = model->env->FeasibilityTol;
  net->opttol = model->env->OptimalityTol;
  net->sense = pd->modelsense == -1 ? -1 : 1;
  net->objconst = pd->objcon;
  // Starts without a jump: 15000 nodes give the root of log10(10), which is 1, and 150000 give
  // about 1.41.
  net->workscale = m > 14999 ? std::sqrt(std::log10(m / 1500.0)) : 1.0;
  buildarcs(net, pd);
  shiftbounds(net, pd, shift);
  starttree(net);
  int rc = startlog(net, model, timer);
  if (rc) return rc;
  if (net->status == 1) {
    if ((rc = crash(net))) return rc;
    setblocksize(net);
  }
  if ((rc = mainloop(net, timer))) return rc;
  return results(net, model, timer, outcome, basis, values);
}

}  // namespace

// Returns an error code, while the result goes to outcome, which stays 1 when the model is not a
// network. The arrays in basis and values, if asked for, are not freed here and pass to the
// caller.
int networksimplex(Model *model, WorkCounter *timer, int *outcome, int **basis, double **values) {
  Env *env = model->env;
  *outcome = 1;
  if (basis) *basis = nullptr;
  if (values) *values = nullptr;
  const ProblemData *pd = model->pdata;
  int shift = -1;
  // For class 8 the test is skipped, so shift stays -1 and shiftbounds looks at the lower bounds
  // itself. Otherwise codes 0 and 1 serve directly as the shift flag, and code 2, right-hand sides
  // that do not sum to zero, already proves infeasibility.
  if (pd->classword != 8) {
    int code = isnetworklp(model);
    if (code == 2) {
      *outcome = STATUS_INFEASIBLE;
      return 0;
    }
    if (code > 2) return 0;
    shift = code;
  }
  if (!env->relaxlog) logprintf(env, "Starting network simplex...\n");
  NetworkWork *net = nullptr;
  int rc = allocnetwork(env, pd->numconstrs, pd->numvars, &net);
  if (!rc) {
    net->nnodes = pd->numconstrs;
    net->narcs = pd->numvars;
    net->work = timer ? &timer->work : nullptr;
    rc = solve(net, model, timer, shift, outcome, basis, values);
  }
  freenetwork(env, &net);
  return rc;
}

}  // namespace tvk
