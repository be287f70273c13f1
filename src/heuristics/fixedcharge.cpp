/*
 * Finds a flow network inside a mixed-integer model and improves a point on it by simplex-like
 * pivots that also weigh the fixed costs of opening and closing arcs. findfixedchargenet turns the
 * marked equality rows into nodes and the continuous columns into arcs. fcnetimprove then reads a
 * point from f->x, makes a spanning tree of basic arcs, and alternates pivotonce, fcnettree and
 * fcnetsolution. The arc states link these steps: 0 is basic, -1 at zero, -2 at capacity. Parents
 * and depths describe the tree of the current states, so they must be rebuilt after a pivot before
 * the next cycle is traced.
 */
#include "heuristics/fixedcharge.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/evalobj.h"
#include "env/quality.h"
#include "env/rowmatrix.h"
#include "heuristics/heurstats.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"

namespace tvk {

namespace {

constexpr int OOM = 10001;
// A flow up to this size counts as zero: it opens no indicator and puts the arc in state -1.
constexpr double FLOWTOL = 1e-8;
constexpr double VIOLTOL = 1e-6;

// +1 or -1 for an entry within 1e-10 of it, else 0.
int unitsign(double a) {
  if (std::fabs(a - 1.0) <= 1e-10) return 1;
  if (std::fabs(a + 1.0) <= 1e-10) return -1;
  return 0;
}

// -1 for a '>' row the data keep as loaded, so that rows read in '<' form.
double rowsign(const ProblemData *pd, int i) { return pd->sense[i] == '>' && pd->gtmarker == 0 ? -1.0 : 1.0; }

// Asks for at least one element, so that a null result means lack of memory and not an empty
// array.
template <class T> bool take(Env *env, T *&p, size_t n, T fill) {
  p = envalloc<T>(env, n > 0 ? n : 1);
  if (!p) return false;
  std::fill(p, p + n, fill);
  return true;
}

// Integer columns only in two-entry inequality rows with right-hand side 0,
// all of a column's coefficients of one sign.
bool integerslinkonly(const ProblemData *pd, const char *vtype, const int32_t *rowlen) {
  for (int j = 0; j < pd->numvars; j++) {
    if (vtype[j] == 'C') continue;
    int sign = 0;
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
      int i = pd->vind[e];
      double s = rowsign(pd, i);
      // For x - 10 y <= 0 the row passes and y gets sign -1; each further row of y must then give
      // -1 as well. A row that holds y alone also passes the length test.
      if (pd->sense[i] == '=' || s * pd->rhs[i] != 0.0 || rowlen[i] > 2) return false;
      int t = s * pd->vval[e] > 0 ? 1 : -1;
      if (sign != 0 && t != sign) return false;
      sign = t;
    }
  }
  return true;
}

// Rows that the flows must meet: all-continuous or empty rows, and rows
// whose continuous part can exceed the right-hand side whatever the
// integer part does.
int markflowrows(Env *env, ProblemData *pd, const char *vtype, const double *lb, const double *ub,
                 MipBuf<char> &marked, int *count) {
  *count = 0;
  int m = pd->numconstrs;
  if (!marked.alloc(static_cast<size_t>(m), 0)) return OOM;
  if (m == 0) return 0;
  const RowMatrix *rm = nullptr;
  if (int rc = getrowmatrix(env, pd, &rm)) return rc;
  if (!rm) return OOM;
  for (int i = 0; i < m; i++) {
    double s = rowsign(pd, i), cont = 0.0, integ = 0.0;
    bool allcont = true;
    for (int64_t k = rm->rowbeg[i]; k < rm->rowend[i]; k++) {
      int j = rm->rowind[k];
      double a = s * rm->rowval[k];
      // Takes the continuous part at its largest and, below, the integer part at its smallest. For
      // x - 10 y <= 0 with y in [0, 1], x up to 10 gives 10 - 10 = 0 and no mark, while x up to 15
      // gives 5 and marks the row. As that row is not an equality, findfixedchargenet then reports
      // no network.
      if (vtype[j] == 'C') cont += a > 0 ? a * ub[j] : a * lb[j];
      else {
        allcont = false;
        integ += a > 0 ? a * lb[j] : a * ub[j];
      }
    }
    if (allcont || cont + integ - s * pd->rhs[i] > 1e-6) {
      marked[i] = 1;
      ++*count;
    }
  }
  return 0;
}

// Breadth-first orientation of the nodes: a node's sign makes the two
// oriented +-1 coefficients of each arc between accepted nodes opposite; a
// node that cannot be signed so is rejected (-2). accepted receives 1 per
// accepted node.
void orientnodes(FixedChargeNet *f, int32_t *sign, char *accepted, int32_t *queue) {
  // Signs start at 0 for unseen nodes. A node gets its sign when it is queued, so it enters the
  // queue at most once and nn places are enough.
  int nn = f->numnodes;
  for (int r = 0; r < nn; r++) {
    if (sign[r] != 0) continue;
    int units = 0;
    for (int k = f->nodebeg[r]; k < f->nodeend[r]; k++) units += unitsign(f->nodeval[k]) != 0;
    // A node with fewer than two unit entries starts no search, but it can still be reached and
    // signed from a neighbour.
    if (units <= 1) continue;
    int head = 0, tail = 0;
    sign[r] = 1;
    queue[tail++] = r;
    while (head < tail) {
      int v = queue[head++];
      bool reject = false;
      for (int k = f->nodebeg[v]; k < f->nodeend[v] && !reject; k++) {
        int cv = unitsign(f->nodeval[k]), a = f->nodearc[k];
        if (cv == 0) continue;
        for (int e = f->arcbeg[a]; e < f->arcbeg[a] + f->arccnt[a]; e++) {
          int u = f->arcnode[e], cu = unitsign(f->arcval[e]);
          // Compares with accepted neighbours only; a neighbour that is signed but still waiting
          // makes its own check when its turn comes.
          if (u != v && cu != 0 && accepted[u] && sign[u] * cu == sign[v] * cv) reject = true;
        }
      }
      if (reject) {
        // The rejected node passes no sign on, and being nonzero the -2 keeps it from being queued
        // again.
        sign[v] = -2;
        continue;
      }
      accepted[v] = 1;
      for (int k = f->nodebeg[v]; k < f->nodeend[v]; k++) {
        int cv = unitsign(f->nodeval[k]), a = f->nodearc[k];
        if (cv == 0) continue;
        for (int e = f->arcbeg[a]; e < f->arcbeg[a] + f->arccnt[a]; e++) {
          int u = f->arcnode[e], cu = unitsign(f->arcval[e]);
          if (u == v || cu == 0 || sign[u] != 0) continue;
          // Makes sign[u] * cu the opposite of sign[v] * cv: with sign[v] = 1 and cv = 1, cu = 1
          // gives u the sign -1, and cu = -1 gives it 1.
          sign[u] = -sign[v] * cv * cu;
          queue[tail++] = u;
        }
      }
    }
  }
}

// The ends of each arc from its +-1 entries in accepted nodes; the number
// of network arcs.
int setarcends(FixedChargeNet *f, const int32_t *sign, const char *accepted) {
  int count = 0;
  for (int a = 0; a < f->numarcs; a++) {
    int npos = 0, nneg = 0, p = -1, q = -1;
    for (int e = f->arcbeg[a]; e < f->arcbeg[a] + f->arccnt[a]; e++) {
      int u = f->arcnode[e], cu = unitsign(f->arcval[e]);
      if (cu == 0 || !accepted[u]) continue;
      if (sign[u] * cu > 0) npos++, p = u;
      else nneg++, q = u;
    }
    // Other arcs, such as one that meets a single accepted node, keep both ends at -1. hasends
    // then keeps them out of the tree and the pivots, and their flow stays as loaded.
    if (npos == 1 && nneg == 1) {
      f->posend[a] = p, f->negend[a] = q;
      count++;
    }
  }
  return count;
}

// Node rows over the arcs (marked rows, continuous columns), both ways.
int buildnoderows(Env *env, ProblemData *pd, FixedChargeNet *f, const char *marked) {
  int n = pd->numvars, m = pd->numconstrs, nn = f->numnodes, na = f->numarcs;
  MipBuf<int32_t> rownode(env);
  if (!rownode.alloc(static_cast<size_t>(m), -1)) return OOM;
  for (int i = 0, r = 0; i < m; i++)
    if (marked[i]) {
      rownode[i] = r;
      f->noderhs[r++] = rowsign(pd, i) * pd->rhs[i];
    }
  // The first pass only counts, to size the four entry arrays. The 32-bit positions hold because
  // findfixedchargenet turns away models of more than 2000000000 entries.
  int64_t nz = 0;
  for (int a = 0; a < na; a++) {
    int j = f->arccol[a];
    f->arcbeg[a] = static_cast<int32_t>(nz);
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++)
      if (rownode[pd->vind[e]] >= 0) nz++;
    f->arccnt[a] = static_cast<int32_t>(nz - f->arcbeg[a]);
  }
  if (!take(env, f->arcnode, static_cast<size_t>(nz), 0) || !take(env, f->arcval, static_cast<size_t>(nz), 0.0) ||
      !take(env, f->nodearc, static_cast<size_t>(nz), 0) || !take(env, f->nodeval, static_cast<size_t>(nz), 0.0))
    return OOM;
  // nodeend serves in turn as entry count, write position and final end. Counts 2 and 3 give
  // starts 0 and 2; both ends are set back to the starts and the fill moves them to 2 and 5.
  std::fill(f->nodeend, f->nodeend + nn, 0);
  for (int a = 0; a < na; a++) {
    int j = f->arccol[a], k = f->arcbeg[a];
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
      int r = rownode[pd->vind[e]];
      if (r < 0) continue;
      f->arcnode[k] = r;
      f->arcval[k++] = rowsign(pd, pd->vind[e]) * pd->vval[e];
      f->nodeend[r]++;
    }
  }
  for (int r = 0, s = 0; r < nn; r++) {
    f->nodebeg[r] = s;
    s += f->nodeend[r];
    f->nodeend[r] = f->nodebeg[r];
  }
  for (int a = 0; a < na; a++)
    for (int e = f->arcbeg[a]; e < f->arcbeg[a] + f->arccnt[a]; e++) {
      int r = f->arcnode[e];
      f->nodearc[f->nodeend[r]] = a;
      f->nodeval[f->nodeend[r]++] = f->arcval[e];
    }
  (void)n;
  return 0;
}

bool hasends(const FixedChargeNet *f, int a) { return f->negend[a] >= 0 && f->posend[a] >= 0; }

// The other end of arc a seen from node v.
int otherend(const FixedChargeNet *f, int a, int v) { return f->negend[a] == v ? f->posend[a] : f->negend[a]; }

// Undoes the coding of fcnettree, where the sign tells which end of the arc the child is. Parent 4
// is stored as 5 or as ~4 = -5, and both give 4 back; the stored 0 of a root gives ~0 = -1, no
// parent.
int treeparent(const FixedChargeNet *f, int v) {
  int p = f->parent[v];
  return p > 0 ? p - 1 : ~p;
}

// The basic arc joining v to its tree parent, -1 none.
int treearc(const FixedChargeNet *f, int v) {
  int p = treeparent(f, v);
  for (int k = f->nodebeg[v]; k < f->nodeend[v]; k++) {
    int a = f->nodearc[k];
    if (f->state[a] == 0 && hasends(f, a) && otherend(f, a, v) == p) return a;
  }
  return -1;
}

// Union-find over the nodes (union by rank, path compression).
int findroot(int32_t *up, int v) {
  int r = v;
  while (up[r] != r) r = up[r];
  // The second pass hangs the nodes passed on the way directly under the root, which shortens
  // later searches.
  while (up[v] != r) {
    int next = up[v];
    up[v] = r;
    v = next;
  }
  return r;
}

// False means that a and b were already joined, so an arc between them would close a cycle.
bool unite(int32_t *up, int32_t *rank, int a, int b) {
  a = findroot(up, a), b = findroot(up, b);
  if (a == b) return false;
  if (rank[a] < rank[b]) std::swap(a, b);
  // The root of lower rank goes below the other, so rank grows only when two equal ranks meet.
  up[b] = a;
  if (rank[a] == rank[b]) rank[a]++;
  return true;
}

// Basic arcs that close a cycle go to their nearer bound: leaves are
// peeled off until only cycles remain.
int breakbasiccycles(Env *env, FixedChargeNet *f) {
  int nn = f->numnodes, na = f->numarcs;
  MipBuf<int32_t> degree(env), queue(env);
  MipBuf<char> gone(env);
  if (!degree.alloc(static_cast<size_t>(nn), 0) || !queue.alloc(static_cast<size_t>(nn), 0) ||
      !gone.alloc(static_cast<size_t>(na), 0))
    return OOM;
  int left = 0;
  for (int a = 0; a < na; a++)
    if (f->state[a] == 0 && hasends(f, a)) {
      degree[f->negend[a]]++, degree[f->posend[a]]++;
      left++;
    }
  int head = 0, tail = 0;
  for (int v = 0; v < nn; v++)
    if (degree[v] == 1) queue[tail++] = v;
  while (head < tail) {
    int v = queue[head++];
    for (int k = f->nodebeg[v]; k < f->nodeend[v]; k++) {
      int a = f->nodearc[k];
      if (f->state[a] != 0 || !hasends(f, a) || gone[a]) continue;
      gone[a] = 1;
      left--;
      degree[v]--;
      int u = otherend(f, a, v);
      // A degree falls through 1 at most once, so no node is queued twice.
      if (--degree[u] == 1) queue[tail++] = u;
    }
  }
  // With all arcs peeled off the basic arcs form a forest, and their states stay as they are.
  if (left == 0) return 0;
  for (int a = 0; a < na; a++)
    if (f->state[a] == 0 && hasends(f, a)) f->state[a] = f->flow[a] > f->cap[a] - f->flow[a] ? -2 : -1;
  return 0;
}

// Completes the basic arcs to a spanning tree with the non-basic arcs
// nearest to a bound; false when the network is not connected.
int spanningtree(Env *env, FixedChargeNet *f, bool *ok) {
  *ok = false;
  int nn = f->numnodes, na = f->numarcs;
  MipBuf<int32_t> up(env), rank(env), order(env);
  if (!up.alloc(static_cast<size_t>(nn), 0) || !rank.alloc(static_cast<size_t>(nn), 0) ||
      !order.alloc(static_cast<size_t>(na), 0))
    return OOM;
  for (int v = 0; v < nn; v++) up[v] = v;
  int arcs = 0, cand = 0;
  for (int a = 0; a < na; a++) {
    if (!hasends(f, a)) continue;
    if (f->state[a] == 0) {
      // The result can be ignored because breakbasiccycles has run before: the basic arcs hold no
      // cycle, so counting them counts joined pairs.
      unite(up.p, rank.p, f->negend[a], f->posend[a]);
      arcs++;
    } else {
      order[cand++] = a;
    }
  }
  auto gap = [&](int a) { return std::min(f->flow[a], f->cap[a] - f->flow[a]); };
  // Arcs already at a bound have gap 0 and come first; at capacity 10 a flow of 9 (gap 1) goes
  // before a flow of 3 (gap 3). The stable sort leaves ties in arc order.
  std::stable_sort(order.p, order.p + cand, [&](int a, int b) { return gap(a) < gap(b); });
  for (int t = 0; t < cand && arcs < nn - 1; t++) {
    int a = order[t];
    if (unite(up.p, rank.p, f->negend[a], f->posend[a])) {
      f->state[a] = 0;
      arcs++;
    }
  }
  *ok = arcs == nn - 1;
  return 0;
}

// The cycle that arc k closes in the tree, k first; s is k's sense of
// change (+1 rise, -1 fall). Each arc is listed as arc + 1 when it changes
// in k's sense, ~arc otherwise. false when the tree does not join k's ends.
bool tracecycle(FixedChargeNet *f, int k, int s) {
  int v = f->posend[k], u = f->negend[k];
  int len = 0;
  f->cycle[len++] = k + 1;
  // Pushing flow along the tree path from k's positive end to its negative
  // end: an arc passed from its negative end changes by s.
  while (v != u) {
    if (f->depth[v] < 0 || f->depth[u] < 0) return false;
    // Climbing from the deeper end makes the two paths meet at the nearest common ancestor, so no
    // arc above it is listed.
    bool vside = f->depth[v] >= f->depth[u];
    int w = vside ? v : u;
    int a = treearc(f, w);
    // The cycle array has numnodes + 1 places. A tree path has at most numnodes - 1 arcs, so with
    // k the cycle fits.
    if (a < 0 || len >= f->numnodes + 1) return false;
    // Raising k adds 1 at its positive end, so there an arc with its negative end at w must rise
    // too, to keep w's row in balance. On the other side k takes 1 away, and the arc rises when w
    // is its positive end.
    bool alongneg = (f->negend[a] == w) == vside;
    f->cycle[len++] = alongneg ? a + 1 : ~a;
    if (vside) v = treeparent(f, w);
    else u = treeparent(f, w);
  }
  // The codes are relative to k, so one list serves both a rise and a fall; cyclesense brings in
  // s.
  f->cyclelen = len;
  (void)s;
  return true;
}

// The change of arc e on the cycle per unit of k's change in sense s.
double cyclesense(int code, int s) { return code > 0 ? s : -s; }
// Arc 4 is listed as 5 or as -5, and both come back as 4. The shift by one lets arc 0 carry a
// sign.
int cyclearc(int code) { return code > 0 ? code - 1 : ~code; }

// One improving pivot if an arc offers one; *pivoted says whether it did.
void pivotonce(FixedChargeNet *f, bool *pivoted) {
  *pivoted = false;
  // Takes the first arc in index order whose cycle lowers the cost, not the best one.
  for (int k = 0; k < f->numarcs; k++) {
    if (f->state[k] == 0 || !hasends(f, k)) continue;
    int s = f->state[k] == -1 ? 1 : -1;
    double delta = s > 0 ? f->cap[k] - f->flow[k] : f->flow[k];
    if (!tracecycle(f, k, s)) continue;
    for (int t = 1; t < f->cyclelen; t++) {
      int a = cyclearc(f->cycle[t]);
      double lim = cyclesense(f->cycle[t], s) > 0 ? f->cap[a] - f->flow[a] : f->flow[a];
      delta = std::min(delta, lim);
    }
    // A step this small would gain nothing, and one of 1e30 or more means that no arc on the cycle
    // has a real limit.
    if (!(delta > 1e-10) || delta >= 1e30) continue;
    double cost = 0.0;
    for (int t = 0; t < f->cyclelen; t++) {
      int a = cyclearc(f->cycle[t]);
      double d = cyclesense(f->cycle[t], s) * delta, x = f->flow[a];
      // The fixed costs make the gain depend on the step, so the whole change is priced. Moving 5
      // units from an arc of unit cost 2 and charge 30 to an empty one of cost 3 and charge 20
      // gives 15 + 20 - 10 - 30 = -5, and the pivot is taken.
      cost += d * f->obj[f->arccol[a]];
      int y = f->indicator[a];
      if (y < 0) continue;
      if (x < FLOWTOL && x + d > FLOWTOL) cost += f->obj[y];
      if (x > FLOWTOL && x + d < FLOWTOL) cost -= f->obj[y];
    }
    // Each pivot has to lower the cost by more than 1e-5, so the pivots cannot go round among
    // points of equal cost.
    if (!(cost < -1e-5)) continue;
    f->state[k] = 0;
    int leave = -1, leavestate = 0;
    // Runs back to k at position 0, so k leaves only when no other arc has reached a bound. It
    // then goes from one bound to the other and the tree stays the same.
    for (int t = f->cyclelen - 1; t >= 0; t--) {
      int a = cyclearc(f->cycle[t]);
      double d = cyclesense(f->cycle[t], s);
      f->flow[a] += d * delta;
      // Comes after the flow update on purpose: the remaining arcs must still change once the
      // leaving arc is known.
      if (leave >= 0) continue;
      if (d > 0 && f->flow[a] >= f->cap[a] - FLOWTOL) leave = a, leavestate = -2;
      else if (d < 0 && f->flow[a] < FLOWTOL) leave = a, leavestate = -1;
    }
    if (leave >= 0) f->state[leave] = leavestate;
    *pivoted = true;
    return;
  }
}

}  // namespace

// obj, lb and ub are left alone, as they point into the problem data and the bounds got from mip
// and are not owned by the net.
void freefixedchargenet(Env *env, FixedChargeNet **net) {
  if (!net || !*net) return;
  FixedChargeNet *f = *net;
  envfreearray(env, f->cap);
  envfreearray(env, f->negend);
  envfreearray(env, f->posend);
  envfreearray(env, f->scratch);
  envfreearray(env, f->nodebeg);
  envfreearray(env, f->nodeend);
  envfreearray(env, f->nodearc);
  envfreearray(env, f->nodeval);
  envfreearray(env, f->arcbeg);
  envfreearray(env, f->arccnt);
  envfreearray(env, f->arcnode);
  envfreearray(env, f->arcval);
  envfreearray(env, f->indicator);
  envfreearray(env, f->state);
  envfreearray(env, f->noderhs);
  envfreearray(env, f->arccol);
  envfreearray(env, f->colarc);
  envfreearray(env, f->colind);
  envfreearray(env, f->parent);
  envfreearray(env, f->depth);
  envfreearray(env, f->cycle);
  envfreearray(env, f->flow);
  envfreearray(env, f->x);
  envfreearray(env, f);
  *net = nullptr;
}

int findfixedchargenet(MipWork *mip, int *found, FixedChargeNet **out) {
  *found = 0;
  *out = nullptr;
  Env *env = mipenv(mip);
  Model *model = mip->model;
  ProblemData *pd = model->pdata;
  // Handed out through *out before anything else can fail, so the caller has to free the net after
  // errors and after found = 0 as well.
  FixedChargeNet *f = envzalloc<FixedChargeNet>(env, 1);
  if (!f) return OOM;
  *out = f;
  int n = pd->numvars, m = pd->numconstrs;
  f->numvars = n;
  f->obj = pd->obj;
  f->lb = getgloballb(mip);
  f->ub = getglobalub(mip);
  if (!take(env, f->x, static_cast<size_t>(n), 0.0) || !take(env, f->colarc, static_cast<size_t>(n), -1) ||
      !take(env, f->colind, static_cast<size_t>(n), -1))
    return OOM;
  if (pd->numsos > 0 || hasqobj(model) || pd->numnz > 2000000000 || !f->lb || !f->ub || n == 0) return 0;
  const char *vt = mip->vtype;
  MipBuf<int32_t> rowlen(env);
  if (!rowlen.alloc(static_cast<size_t>(m), 0)) return OOM;
  for (int j = 0; j < n; j++)
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) rowlen[pd->vind[e]]++;
  if (!integerslinkonly(pd, vt, rowlen.p)) return 0;
  MipBuf<char> marked(env);
  int nodes = 0;
  if (int rc = markflowrows(env, pd, vt, f->lb, f->ub, marked, &nodes)) return rc;
  if (nodes == 0) return 0;
  // A flow row must hold with equality; one marked inequality is enough to give up the network.
  for (int i = 0; i < m; i++)
    if (marked[i] && pd->sense[i] != '=') return 0;
  // Flows start at 0: the model's own lower bound is what counts, since
  // a lower bound that the search derived later from the rows holds at
  // every flow the pivots reach.
  int arcs = 0;
  for (int j = 0; j < n; j++) {
    if (vt[j] != 'C') continue;
    if (pd->lb[j] != 0.0) return 0;
    f->colarc[j] = arcs++;
  }
  f->numnodes = nodes, f->numarcs = arcs;
  size_t nn = static_cast<size_t>(nodes), na = static_cast<size_t>(arcs);
  if (!take(env, f->cap, na, 0.0) || !take(env, f->negend, na, -1) || !take(env, f->posend, na, -1) ||
      !take(env, f->scratch, nn, 0) || !take(env, f->nodebeg, nn, 0) || !take(env, f->nodeend, nn, 0) ||
      !take(env, f->arcbeg, na, 0) || !take(env, f->arccnt, na, 0) || !take(env, f->indicator, na, -1) ||
      !take(env, f->state, na, -1) || !take(env, f->noderhs, nn, 0.0) || !take(env, f->arccol, na, 0) ||
      !take(env, f->parent, nn, 0) || !take(env, f->depth, nn, -1) || !take(env, f->cycle, nn + 1, 0) ||
      !take(env, f->flow, na, 0.0))
    return OOM;
  for (int j = 0; j < n; j++)
    if (f->colarc[j] >= 0) {
      f->arccol[f->colarc[j]] = j;
      f->cap[f->colarc[j]] = f->ub[j];
    }
  if (int rc = buildnoderows(env, pd, f, marked.p)) return rc;
  if (int rc = findfixedcharges(mip, f->colind, nullptr)) return rc;
  // An arc without an indicator keeps the -1 from the allocation, and pivotonce then charges it
  // its linear cost alone.
  for (int a = 0; a < arcs; a++) f->indicator[a] = f->colind[f->arccol[a]];
  MipBuf<char> accepted(env);
  MipBuf<int32_t> queue(env);
  if (!accepted.alloc(nn, 0) || !queue.alloc(nn, 0)) return OOM;
  std::fill(f->scratch, f->scratch + nodes, 0);
  orientnodes(f, f->scratch, accepted.p, queue.p);
  *found = setarcends(f, f->scratch, accepted.p) > 0 ? 1 : 0;
  return 0;
}

int fcnettree(Env *env, FixedChargeNet *f) {
  int nn = f->numnodes;
  if (nn == 0) return 0;
  MipBuf<int32_t> queue(env);
  if (!queue.alloc(static_cast<size_t>(nn), 0)) return OOM;
  // Depth -1 marks nodes that the search from node 0 does not reach; tracecycle gives up when it
  // meets one.
  std::fill(f->depth, f->depth + nn, -1);
  std::fill(f->parent, f->parent + nn, 0);
  int head = 0, tail = 0;
  f->depth[0] = 0;
  queue[tail++] = 0;
  while (head < tail) {
    int v = queue[head++];
    for (int k = f->nodebeg[v]; k < f->nodeend[v]; k++) {
      int a = f->nodearc[k];
      if (f->state[a] != 0 || !hasends(f, a)) continue;
      int u = otherend(f, a, v);
      if (u == v || f->depth[u] >= 0) continue;
      f->depth[u] = f->depth[v] + 1;
      // A child at the negative end of its arc stores v + 1, which is positive, and one at the
      // positive end stores ~v, which is negative.
      f->parent[u] = f->negend[a] == u ? v + 1 : ~v;
      queue[tail++] = u;
    }
  }
  return 0;
}

int fcnetsolution(Model *model, FixedChargeNet *f, double *violation, double *objective) {
  const ProblemData *pd = model->pdata;
  int n = f->numvars;
  // Overwrites f->x, so a point loaded there must have been copied into the flows before.
  double *x = f->x;
  std::fill(x, x + n, 0.0);
  for (int a = 0; a < f->numarcs; a++) x[f->arccol[a]] = f->flow[a];
  for (int j = 0; j < n; j++)
    if (f->colind[j] >= 0 && x[j] > FLOWTOL) x[f->colind[j]] = pd->ub[f->colind[j]];
  // Comes last so that fixed columns win over flows and indicators. If an indicator is fixed at 0
  // while its arc carries flow, the clash shows up in *violation.
  for (int j = 0; j < n; j++)
    if (f->lb[j] == f->ub[j]) x[j] = f->lb[j];
  if (int rc = maxconstrvio(model, x, 1, violation, 0, VIOLTOL)) return rc;
  return evalobj(model, x, objective);
}

int fcnetimprove(Model *model, FixedChargeNet *f, double *objective) {
  *objective = 1e100;
  Env *env = model->env;
  for (int a = 0; a < f->numarcs; a++) {
    double v = f->x[f->arccol[a]];
    f->flow[a] = v;
    // With capacity 10, a flow of 0 gives -1, 10 gives -2 and 4 gives 0, a basic arc.
    f->state[a] = v < FLOWTOL ? -1 : std::fabs(v - f->cap[a]) <= FLOWTOL ? -2 : 0;
  }
  double viol = 0.0, z = 1e100;
  if (int rc = fcnetsolution(model, f, &viol, &z)) return rc;
  // *objective is still 1e100 here, which tells the callers that there is no usable point. The
  // same holds for the other early returns below.
  if (viol > VIOLTOL) return 0;
  if (int rc = breakbasiccycles(env, f)) return rc;
  bool ok = false;
  if (int rc = spanningtree(env, f, &ok)) return rc;
  if (!ok) return 0;
  if (int rc = fcnettree(env, f)) return rc;
  // Ten pivots per node, so 40 nodes allow 400.
  const double limit = 10.0 * f->numnodes;
  for (double pivots = 0; pivots < limit; pivots++) {
    bool pivoted = false;
    pivotonce(f, &pivoted);
    if (!pivoted) break;
    if (int rc = fcnettree(env, f)) return rc;
    if (int rc = fcnetsolution(model, f, &viol, &z)) return rc;
    // Gives up the whole run, including the gains of earlier pivots, as f->x already holds the
    // violated point.
    if (viol > VIOLTOL) return 0;
  }
  *objective = z;
  return 0;
}

int markfixedcharge(MipWork *mip) {
  mip->fixedcharge = 0;
  if (mip->model->pdata->numnz > 2000000000) return 0;
  FixedChargeNet *f = nullptr;
  int found = 0;
  int rc = findfixedchargenet(mip, &found, &f);
  // Freed before rc is looked at, since the net exists after a failed search too. On an error the
  // flag stays 0.
  freefixedchargenet(mipenv(mip), &f);
  if (rc) return rc;
  mip->fixedcharge = found;
  return 0;
}

int fixedchargeheur(NodeHandle *node, WorkerContext *worker, WorkCounter *counter) {
  if (!node || !node->data || !node->data->lpresult || !node->data->lpresult->x) return 0;
  MipWork *mip = node->data->mip;
  Env *env = mipenv(mip);
  FixedChargeNet *f = nullptr;
  int found = 0;
  int rc = findfixedchargenet(mip, &found, &f);
  if (!rc && found) {
    // The relaxation's flows are the start. Its fractional indicator values are not used, as
    // fcnetsolution sets the indicators anew from the flows.
    std::memcpy(f->x, node->data->lpresult->x, sizeof(double) * static_cast<size_t>(f->numvars));
    double best = hasincumbent(mip) ? getincumbentobj(mip) : 1e100, z = 1e100;
    rc = fcnetimprove(mip->model, f, &z);
    // The point must beat both the incumbent and the worker's cutoff; without an incumbent, best
    // is 1e100 and only the cutoff counts.
    if (!rc && z < 1e100 && z < best && z < getworkercutoff(worker, mip))
      rc = addheursol(node, worker, f->x, HEUR_FIXEDCHARGE, nullptr, counter, z);
  }
  freefixedchargenet(env, &f);
  return rc;
}

int fixedchargeimprove(MipWork *mip, double *point, double *objective) {
  Env *env = mipenv(mip);
  FixedChargeNet *f = nullptr;
  int found = 0;
  int rc = findfixedchargenet(mip, &found, &f);
  if (!rc && found) {
    std::memcpy(f->x, point, sizeof(double) * static_cast<size_t>(f->numvars));
    double z = 1e100;
    rc = fcnetimprove(mip->model, f, &z);
    // *objective must come in as the value to beat. Unless the new value is strictly lower, point
    // and objective stay untouched, also when z is still 1e100.
    if (!rc && z < *objective) {
      std::memcpy(point, f->x, sizeof(double) * static_cast<size_t>(f->numvars));
      *objective = z;
    }
  }
  freefixedchargenet(env, &f);
  return rc;
}

}  // namespace tvk
