#include "mip/cycledom.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/domain.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr double TOL = 1e-10;
// Detection only: a switch row that two binaries share, a candidate arc
// waiting in the orientation queue.
constexpr int32_t ROW_SHARED = -4, MARK_QUEUED = 5;

// A stored '>' row carries its negated coefficients once the model holds
// '>' rows in that form, so it bounds its activity from above.
bool atmostrow(const ProblemData *pd, int i) {
  char s = pd->sense[i];
  return s == '<' || (s == '>' && pd->gtmarker != 0);
}
bool atleastrow(const ProblemData *pd, int i) {
  char s = pd->sense[i];
  return s == '>' && pd->gtmarker == 0;
}

bool agrees(int tag, double coef) { return (tag == FLOWROW_PLUS && coef > 0) || (tag == FLOWROW_MINUS && coef < 0); }

// A row tag that makes a coefficient agree (want true) or disagree.
int orienttag(double coef, bool want) { return (coef > 0) == want ? FLOWROW_PLUS : FLOWROW_MINUS; }

FlowNetwork *newflownetwork(Env *env, int n, int m) {
  FlowNetwork *F = envzalloc<FlowNetwork>(env, 1);
  if (!F) return nullptr;
  F->n = n;
  F->m = m;
  size_t N = static_cast<size_t>(n) + 1, M = static_cast<size_t>(m) + 1;
  F->colmark = envzalloc<int32_t>(env, N);
  F->arcbin = envalloc<int32_t>(env, N);
  F->tail = envalloc<int32_t>(env, N);
  F->head = envalloc<int32_t>(env, N);
  F->flowbound = envzalloc<double>(env, N);
  F->rowtag = envalloc<int32_t>(env, M);
  F->rowbeg = envzalloc<int32_t>(env, M + 1);
  if (!F->colmark || !F->arcbin || !F->tail || !F->head || !F->flowbound || !F->rowtag || !F->rowbeg) {
    freeflownetwork(env, &F);
    return nullptr;
  }
  std::fill(F->arcbin, F->arcbin + N, -1);
  std::fill(F->tail, F->tail + N, -1);
  std::fill(F->head, F->head + N, -1);
  std::fill(F->rowtag, F->rowtag + M, static_cast<int32_t>(FLOWROW_OTHER));
  return F;
}

// Detection state: the network under construction and the model's data.
struct Detect {
  Env *env;
  const ProblemData *pd;
  FlowNetwork *F;
  const double *lb, *ub;
  const char *vtype;
  WorkCounter *counter;
  int32_t *rowlen;  // entries per row
  int32_t *queue;   // arcs waiting for orientation
};

// Switch binaries and their switch rows. Returns their number.
int findswitches(Detect &D) {
  const ProblemData *pd = D.pd;
  FlowNetwork *F = D.F;
  int n = pd->numvars, m = pd->numconstrs;
  for (int j = 0; j < n; j++)
    for (int64_t p = pd->vbeg[j]; p < pd->vbeg[j] + pd->vlen[j]; p++) D.rowlen[pd->vind[p]]++;
  workcounteradd(D.counter, static_cast<double>(pd->numnz));
  for (int j = 0; j < n; j++) {
    if (D.vtype[j] != 'B' || pd->vlen[j] != 1 || pd->obj[j] < 0 || D.lb[j] != 0.0 || D.ub[j] != 1.0) continue;
    int64_t p = pd->vbeg[j];
    int i = pd->vind[p];
    if (std::fabs(pd->rhs[i]) >= TOL || !atmostrow(pd, i) || D.rowlen[i] != 2 || !(pd->vval[p] < 0)) continue;
    if (F->rowtag[i] >= 0) {
      // Two binaries share the row: it switches no arc.
      F->colmark[F->rowtag[i]] = FLOWCOL_OTHER;
      F->rowtag[i] = ROW_SHARED;
      continue;
    }
    if (F->rowtag[i] == ROW_SHARED) continue;
    F->rowtag[i] = j;
    F->colmark[j] = FLOWCOL_SWITCH;
  }
  int count = 0;
  for (int i = 0; i < m; i++)
    if (F->rowtag[i] == ROW_SHARED) F->rowtag[i] = FLOWROW_OTHER;
  for (int j = 0; j < n; j++) count += F->colmark[j] == FLOWCOL_SWITCH;
  workcounteradd(D.counter, 2.0 * n + m);
  return count;
}

// Candidate arcs. Each keeps its switch binary in arcbin and its
// two balance rows in tail and head (column order) until oriented. The
// exchange argument moves flow by the amount on one arc of a cycle, which
// keeps integer flows integral only when every arc is integer: when
// continuous candidates exist, integer ones are not taken.
int findcandidates(Detect &D) {
  const ProblemData *pd = D.pd;
  FlowNetwork *F = D.F;
  int n = pd->numvars;
  int count = 0;
  bool continuous = false;
  for (int j = 0; j < n; j++) {
    char t = D.vtype[j];
    if ((t != 'C' && t != 'I') || pd->vlen[j] != 3 || pd->obj[j] < 0 || std::fabs(D.lb[j]) > TOL ||
        !(D.ub[j] > D.lb[j] + TOL))
      continue;
    int bin = -1, rows[2], nb = 0;
    bool ok = true;
    for (int64_t p = pd->vbeg[j]; p < pd->vbeg[j] + pd->vlen[j] && ok; p++) {
      double a = pd->vval[p];
      int i = pd->vind[p];
      if (std::fabs(std::fabs(a) - 1.0) > TOL) ok = false;
      else if (F->rowtag[i] >= 0) {
        if (bin >= 0 || a < 0) ok = false;
        bin = F->rowtag[i];
      } else if (nb < 2) {
        rows[nb++] = i;
      }
    }
    if (!ok || bin < 0 || nb != 2) continue;
    F->colmark[j] = FLOWCOL_CANDIDATE;
    F->arcbin[j] = bin;
    F->tail[j] = rows[0];
    F->head[j] = rows[1];
    continuous = continuous || t == 'C';
    count++;
  }
  if (continuous)
    for (int j = 0; j < n; j++)
      if (F->colmark[j] == FLOWCOL_CANDIDATE && D.vtype[j] == 'I') {
        F->colmark[j] = FLOWCOL_OTHER;
        F->arcbin[j] = F->tail[j] = F->head[j] = -1;
        count--;
      }
  workcounteradd(D.counter, 3.0 * n);
  return count;
}

// The candidates of each balance row, in column order.
int buildrowlists(Detect &D) {
  FlowNetwork *F = D.F;
  int n = F->n, m = F->m;
  for (int j = 0; j < n; j++)
    if (F->colmark[j] == FLOWCOL_CANDIDATE) {
      F->rowbeg[F->tail[j] + 1]++;
      F->rowbeg[F->head[j] + 1]++;
    }
  for (int i = 0; i < m; i++) F->rowbeg[i + 1] += F->rowbeg[i];
  F->rowarcs = envalloc<int32_t>(D.env, static_cast<size_t>(F->rowbeg[m]) + 1);
  int32_t *fill = envalloc<int32_t>(D.env, static_cast<size_t>(m) + 1);
  if (!F->rowarcs || !fill) {
    envfree(D.env, fill);
    return OOM;
  }
  std::copy(F->rowbeg, F->rowbeg + m, fill);
  for (int j = 0; j < n; j++)
    if (F->colmark[j] == FLOWCOL_CANDIDATE) {
      F->rowarcs[fill[F->tail[j]]++] = j;
      F->rowarcs[fill[F->head[j]]++] = j;
    }
  envfree(D.env, fill);
  workcounteradd(D.counter, 2.0 * n + m);
  return 0;
}

double coefin(const ProblemData *pd, int j, int i) {
  for (int64_t p = pd->vbeg[j]; p < pd->vbeg[j] + pd->vlen[j]; p++)
    if (pd->vind[p] == i) return pd->vval[p];
  return 0.0;
}

// Queues the candidates of row i that wait for orientation.
void queuerow(Detect &D, int i, int *qend) {
  FlowNetwork *F = D.F;
  for (int p = F->rowbeg[i]; p < F->rowbeg[i + 1]; p++) {
    int a = F->rowarcs[p];
    if (F->colmark[a] == FLOWCOL_CANDIDATE) {
      F->colmark[a] = MARK_QUEUED;
      D.queue[(*qend)++] = a;
    }
  }
  workcounteradd(D.counter, F->rowbeg[i + 1] - F->rowbeg[i]);
}

// Orients one queued arc against its tagged rows; false when the structure
// is inconsistent.
bool orientarc(Detect &D, int a, int *qend) {
  FlowNetwork *F = D.F;
  int r[2] = {F->tail[a], F->head[a]};
  double c[2] = {coefin(D.pd, a, r[0]), coefin(D.pd, a, r[1])};
  int first = F->rowtag[r[0]] < FLOWROW_OTHER ? 0 : F->rowtag[r[1]] < FLOWROW_OTHER ? 1 : -1;
  if (first < 0) return false;
  int other = 1 - first;
  bool v = agrees(F->rowtag[r[first]], c[first]);
  if (F->rowtag[r[other]] < FLOWROW_OTHER) {
    if (agrees(F->rowtag[r[other]], c[other]) == v) {
      F->colmark[a] = FLOWCOL_REJECTED;
      F->arcbin[a] = F->tail[a] = F->head[a] = -1;
      return true;
    }
  } else {
    F->rowtag[r[other]] = orienttag(c[other], !v);
    queuerow(D, r[other], qend);
  }
  F->colmark[a] = FLOWCOL_ARC;
  F->tail[a] = v ? r[first] : r[other];
  F->head[a] = v ? r[other] : r[first];
  return true;
}

// Orientation of the balance rows, breadth first from each arc not
// yet reached. Returns the arc count, or -1 when the structure is
// inconsistent.
int orient(Detect &D) {
  FlowNetwork *F = D.F;
  int n = F->n, arcs = 0;
  for (int j = 0; j < n; j++) {
    if (F->colmark[j] != FLOWCOL_CANDIDATE) continue;
    int r = F->tail[j];
    if (F->rowtag[r] != FLOWROW_OTHER) return -1;
    F->rowtag[r] = orienttag(coefin(D.pd, j, r), true);
    int qbeg = 0, qend = 0;
    queuerow(D, r, &qend);
    while (qbeg < qend) {
      int a = D.queue[qbeg++];
      if (!orientarc(D, a, &qend)) return -1;
      arcs += F->colmark[a] == FLOWCOL_ARC;
    }
  }
  return arcs;
}

// Arcs whose capacity cannot bind. The capacity of an arc is the
// smaller of its upper bound and its switch-row coefficient; a balance row
// bounds the flow through the rest of its activity. Once an arc counts as
// uncapacitated its bound no longer supports others, so the rows it
// enters count it as an infinite contribution.
int markuncapacitated(Detect &D, MipWork *mip) {
  const ProblemData *pd = D.pd;
  FlowNetwork *F = D.F;
  const DomainStore *ds = mip->bounds ? mip->bounds->global : nullptr;
  int n = F->n, m = F->m;
  if (!ds || ds->n != n || ds->m < m) return 0;
  int32_t *mininf = envalloc<int32_t>(D.env, 2 * static_cast<size_t>(m) + 1);
  if (!mininf) return OOM;
  int32_t *maxinf = mininf + m;
  std::copy(ds->mininf, ds->mininf + m, mininf);
  std::copy(ds->maxinf, ds->maxinf + m, maxinf);
  for (int j = 0; j < n; j++) {
    if (F->colmark[j] != FLOWCOL_ARC) continue;
    int b = F->arcbin[j];
    double cap = std::min(D.ub[j], -pd->vval[pd->vbeg[b]]);
    double bound = cap;
    bool ok = cap >= 1e30;
    for (int s = 0; s < 2; s++) {
      int i = s == 0 ? F->tail[j] : F->head[j];
      double a = coefin(pd, j, i);
      bool le = atmostrow(pd, i) || pd->sense[i] == '=', ge = atleastrow(pd, i) || pd->sense[i] == '=';
      if (a > 0 && le && mininf[i] == 0 && -ds->minact[i] < cap + 1e-8) {
        ok = true;
        bound = std::min(bound, -ds->minact[i]);
      }
      if (a < 0 && ge && maxinf[i] == 0 && ds->maxact[i] < cap + 1e-8) {
        ok = true;
        bound = std::min(bound, ds->maxact[i]);
      }
    }
    if (!ok) continue;
    F->colmark[j] = FLOWCOL_UNCAPARC;
    F->flowbound[j] = std::max(bound, 0.0);
    for (int s = 0; s < 2; s++) {
      int i = s == 0 ? F->tail[j] : F->head[j];
      if (coefin(pd, j, i) < 0) mininf[i]++;
      else maxinf[i]++;
    }
  }
  envfree(D.env, mininf);
  workcounteradd(D.counter, 8.0 * n);
  return 0;
}


// ---- Cycle dominance at a node ------------------------------------------------

// Row records of the node: via >= 0 names the arc that reached the row
// (the column count for a tree root), tree numbers the tree, depth and parent give
// the path to the root.
constexpr int32_t VIA_UNVISITED = -1, VIA_UNUSABLE = -2;
// Working column marks beyond the network's own.
constexpr int32_t MARK_INTREE = 6, MARK_DONE = 7, MARK_SWITCHEDOFF = 8;

// A cycle: an arc e closing the tree path between its rows, with every arc's
// direction relative to a walk that runs along e from its tail to its head
// and back through the tree (dir +1 forward, -1 against).
struct Cycle {
  int32_t len;
  int32_t *arcs;  // room for one entry per row and one more
  int32_t *dir;
  int32_t *down;  // scratch of the walk up from the tail
  int32_t *downdir;
};

enum class Outcome { GO, PRUNE, ABORT };

struct NodeScan {
  Env *env;
  const FlowNetwork *F;
  const double *obj;
  const double *llb, *lub, *glb, *gub;
  int32_t viaroot;
  int32_t *mark;  // working copy of the column marks
  int32_t *via, *tree, *depth, *parent;
  int32_t *queue;
  int32_t *pending;  // switch binaries to fix at 0
  int32_t npending;
  int32_t *rowsin;   // rows of the structure around a branched arc
  int32_t nrowsin;
  Cycle cycle;
  int32_t ntrees;
  WorkCounter *counter;

  bool isopen(int b) const { return std::max(llb[b], glb[b]) > 0.5; }
  bool isclosed(int b) const { return mark[b] == MARK_SWITCHEDOFF || std::min(lub[b], gub[b]) < 0.5; }
  double fixedcost(int a) const { return obj[F->arcbin[a]]; }
};

void resetrows(NodeScan &S) {
  const FlowNetwork *F = S.F;
  for (int i = 0; i < F->m; i++)
    S.via[i] = F->rowtag[i] == FLOWROW_PLUS || F->rowtag[i] == FLOWROW_MINUS ? VIA_UNVISITED : VIA_UNUSABLE;
  S.ntrees = 0;
  S.nrowsin = 0;
  workcounteradd(S.counter, F->m);
}

void restoremarks(NodeScan &S) {
  const FlowNetwork *F = S.F;
  for (int j = 0; j < F->n; j++)
    if (S.mark[j] != MARK_SWITCHEDOFF) S.mark[j] = F->colmark[j];
  workcounteradd(S.counter, F->n);
}

void makeroot(NodeScan &S, int r) {
  S.via[r] = S.viaroot;
  S.tree[r] = ++S.ntrees;
  S.depth[r] = 0;
  S.parent[r] = -1;
  S.rowsin[S.nrowsin++] = r;
}

void attach(NodeScan &S, int child, int par, int a) {
  S.via[child] = a;
  S.tree[child] = S.tree[par];
  S.depth[child] = S.depth[par] + 1;
  S.parent[child] = par;
  S.rowsin[S.nrowsin++] = child;
  S.mark[a] = MARK_INTREE;
}

// Queues the open uncapacitated arcs of row r not yet in the forest; an arc
// of the forest there other than the one that reached r closes a cycle.
bool queueopenarcs(NodeScan &S, int r, int from, int *qend) {
  const FlowNetwork *F = S.F;
  for (int p = F->rowbeg[r]; p < F->rowbeg[r + 1]; p++) {
    int a = F->rowarcs[p];
    if (S.mark[a] == MARK_INTREE && a != from) return false;
    if (S.mark[a] == FLOWCOL_UNCAPARC && S.isopen(F->arcbin[a])) S.queue[(*qend)++] = a;
  }
  workcounteradd(S.counter, 2.0 * (F->rowbeg[r + 1] - F->rowbeg[r]));
  return true;
}

// The forest of open uncapacitated arcs, tree by tree.
Outcome buildforest(NodeScan &S) {
  const FlowNetwork *F = S.F;
  for (int j = 0; j < F->n; j++) {
    if (S.mark[j] != FLOWCOL_UNCAPARC || !S.isopen(F->arcbin[j])) continue;
    int r = S.via[F->tail[j]] == VIA_UNVISITED ? F->tail[j] : S.via[F->head[j]] == VIA_UNVISITED ? F->head[j] : -1;
    if (r < 0) return Outcome::ABORT;
    makeroot(S, r);
    int qbeg = 0, qend = 0;
    if (!queueopenarcs(S, r, -1, &qend)) return Outcome::PRUNE;
    while (qbeg < qend) {
      int a = S.queue[qbeg++];
      if (S.mark[a] == MARK_INTREE) continue;
      int t = F->tail[a], h = F->head[a];
      bool tin = S.via[t] >= 0, hin = S.via[h] >= 0;
      if (tin && hin) return Outcome::PRUNE;
      int par = tin ? t : h, child = tin ? h : t;
      if ((!tin && !hin) || S.via[child] != VIA_UNVISITED) return Outcome::ABORT;
      attach(S, child, par, a);
      if (!queueopenarcs(S, child, a, &qend)) return Outcome::PRUNE;
    }
    workcounteradd(S.counter, 4.0 * qend);
  }
  workcounteradd(S.counter, F->n);
  return Outcome::GO;
}

// The cycle of e through the tree of the current row records; false when
// its rows are not in one tree.
bool cycleof(NodeScan &S, int e, Cycle *C) {
  const FlowNetwork *F = S.F;
  int x = F->head[e], y = F->tail[e];
  if (S.via[x] < 0 || S.via[y] < 0 || S.tree[x] != S.tree[y]) return false;
  C->len = 0;
  C->arcs[C->len] = e;
  C->dir[C->len++] = 1;
  // Up from the head the walk runs child to parent; up from the tail it
  // runs parent to child (it ends at the tail).
  int32_t *down = C->down, *downdir = C->downdir;
  int nd = 0;
  while (x != y) {
    if (S.depth[x] >= S.depth[y]) {
      int k = S.via[x];
      C->arcs[C->len] = k;
      C->dir[C->len++] = F->tail[k] == x ? 1 : -1;
      x = S.parent[x];
    } else {
      int k = S.via[y];
      down[nd] = k;
      downdir[nd++] = F->tail[k] == S.parent[y] ? 1 : -1;
      y = S.parent[y];
    }
    if (x < 0 || y < 0) return false;
  }
  for (int k = nd - 1; k >= 0; k--) {
    C->arcs[C->len] = down[k];
    C->dir[C->len++] = downdir[k];
  }
  workcounteradd(S.counter, 3.0 * C->len);
  return true;
}

// Opening arc o of the cycle and moving flow along it (o forward) until an
// arc passed against its direction runs empty, which is then closed. With
// nonnegative costs, among the optimal solutions with the fewest open
// switches every such arc carries flow, so the move is strictly cheaper
// when the fixed cost saved is at least o's and the flow cost added over
// o's flow bound stays below the fixed-cost saving.
bool exchangewins(const NodeScan &S, const Cycle &C, int o) {
  int sign = 0;
  for (int k = 0; k < C.len; k++)
    if (C.arcs[k] == o) sign = C.dir[k];
  double D = 0, Q = 1e100;
  for (int k = 0; k < C.len; k++) {
    int a = C.arcs[k];
    int d = C.dir[k] * sign;
    D += d * S.obj[a];
    if (d < 0) Q = std::min(Q, S.fixedcost(a));
  }
  double f = S.fixedcost(o);
  return Q < 1e100 && Q >= f && D * S.F->flowbound[o] < Q - f - TOL;
}

void switchoff(NodeScan &S, int a) {
  int b = S.F->arcbin[a];
  S.mark[b] = MARK_SWITCHEDOFF;
  S.pending[S.npending++] = b;
}

// Uncapacitated arcs that would close a cycle of the forest.
Outcome closingarcs(NodeScan &S) {
  const FlowNetwork *F = S.F;
  Cycle &C = S.cycle;
  for (int j = 0; j < F->n; j++) {
    int mk = S.mark[j];
    if ((mk != FLOWCOL_ARC && mk != FLOWCOL_UNCAPARC) || S.isclosed(F->arcbin[j])) continue;
    int t = F->tail[j], h = F->head[j];
    if (S.via[t] < 0 || S.via[h] < 0 || S.tree[t] != S.tree[h]) continue;
    if (mk == FLOWCOL_ARC) continue;
    if (S.isopen(F->arcbin[j])) return Outcome::ABORT;
    if (!cycleof(S, j, &C)) continue;
    if (exchangewins(S, C, j)) return Outcome::PRUNE;
    switchoff(S, j);
  }
  workcounteradd(S.counter, 2.0 * F->n);
  return Outcome::GO;
}

// A cycle of uncapacitated arcs, none closed: when all but one are open the
// last is switched off; when two are free, one is switched off where
// opening the other and emptying the cycle is strictly cheaper.
void cyclerule(NodeScan &S, const Cycle &C) {
  int free[2], nfree = 0;
  for (int k = 0; k < C.len; k++) {
    int a = C.arcs[k];
    if (S.F->colmark[a] != FLOWCOL_UNCAPARC || S.isclosed(S.F->arcbin[a])) return;
    if (S.isopen(S.F->arcbin[a])) continue;
    if (nfree == 2) return;
    free[nfree++] = a;
  }
  if (nfree == 1) switchoff(S, free[0]);
  else if (nfree == 2 && exchangewins(S, C, free[0])) switchoff(S, free[1]);
  else if (nfree == 2 && exchangewins(S, C, free[1])) switchoff(S, free[0]);
}

// Around the arc a0 that the node's branching opened, the arcs of
// its two rows and the cycles they close through a0 and each other.
void branchedarc(NodeScan &S, int a0) {
  const FlowNetwork *F = S.F;
  restoremarks(S);
  resetrows(S);
  int T = F->tail[a0], H = F->head[a0];
  if (S.via[T] != VIA_UNVISITED || S.via[H] != VIA_UNVISITED) return;
  makeroot(S, T);
  attach(S, H, T, a0);
  Cycle &C = S.cycle;
  for (int r : {T, H})
    for (int p = F->rowbeg[r]; p < F->rowbeg[r + 1]; p++) {
      int e = F->rowarcs[p];
      if (S.mark[e] != FLOWCOL_UNCAPARC || S.isclosed(F->arcbin[e])) continue;
      int t = F->tail[e], h = F->head[e];
      bool tin = S.via[t] >= 0, hin = S.via[h] >= 0;
      if (tin && hin) {
        S.mark[e] = MARK_DONE;
        if (cycleof(S, e, &C)) cyclerule(S, C);
      } else if (S.via[tin ? h : t] == VIA_UNVISITED) {
        attach(S, tin ? h : t, tin ? t : h, e);
      }
    }
  // Arcs between two rows of the structure that none of the above reached.
  for (int q = 0; q < S.nrowsin; q++) {
    int r = S.rowsin[q];
    for (int p = F->rowbeg[r]; p < F->rowbeg[r + 1]; p++) {
      int e = F->rowarcs[p];
      if (S.mark[e] != FLOWCOL_UNCAPARC || S.isclosed(F->arcbin[e])) continue;
      if (S.via[F->tail[e]] < 0 || S.via[F->head[e]] < 0) continue;
      S.mark[e] = MARK_DONE;
      if (cycleof(S, e, &C)) cyclerule(S, C);
    }
    workcounteradd(S.counter, 2.0 * (F->rowbeg[r + 1] - F->rowbeg[r]));
  }
}

int applypending(NodeScan &S, NodeHandle **node, MipRelax *relax) {
  if (S.npending == 0) return 0;
  double *zeros = envzalloc<double>(S.env, static_cast<size_t>(S.npending));
  char *senses = envalloc<char>(S.env, static_cast<size_t>(S.npending) + 1);
  if (!zeros || !senses) {
    envfree(S.env, zeros);
    envfree(S.env, senses);
    return OOM;
  }
  std::fill(senses, senses + S.npending, '<');
  senses[S.npending] = 0;
  BoundChangeList *list = nullptr;
  int rc = addboundchgs(*node, &list, S.npending, S.pending, zeros, senses, 0, S.counter);
  if (!rc) rc = flushboundchgs(node, relax, list, S.counter);
  freeboundchglist(S.env, &list);
  envfree(S.env, zeros);
  envfree(S.env, senses);
  S.npending = 0;
  return rc;
}

int runcycledominance(NodeScan &S, NodeHandle **node, MipRelax *relax) {
  const FlowNetwork *F = S.F;
  std::copy(F->colmark, F->colmark + F->n, S.mark);
  resetrows(S);
  Outcome o = buildforest(S);
  if (o == Outcome::GO) o = closingarcs(S);
  if (o == Outcome::ABORT) return 0;
  if (int rc = applypending(S, node, relax)) return rc;
  if (o == Outcome::PRUNE) {
    setnodestatus(S.env, *node, NODE_INFEASIBLE);
    return 0;
  }
  NodeData *d = (*node)->data;
  int b = d->branchcol;
  if (d->branchdir != '>' || b < 0 || b >= F->n || F->colmark[b] != FLOWCOL_SWITCH) return 0;
  int a0 = F->arcbin[b];
  if (a0 < 0 || F->colmark[a0] != FLOWCOL_UNCAPARC) return 0;
  branchedarc(S, a0);
  return applypending(S, node, relax);
}

}  // namespace

void freeflownetwork(Env *env, FlowNetwork **net) {
  if (!net || !*net) return;
  FlowNetwork *F = *net;
  for (int32_t **a : {&F->colmark, &F->arcbin, &F->rowtag, &F->tail, &F->head, &F->rowbeg, &F->rowarcs})
    envfreep(env, a);
  envfreep(env, &F->flowbound);
  envfreep(env, net);
}

int detectflownetwork(MipWork *mip, WorkCounter *counter) {
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  freeflownetwork(env, &mip->flownet);
  Detect D{};
  D.env = env;
  D.pd = pd;
  D.lb = getgloballb(mip);
  D.ub = getglobalub(mip);
  D.vtype = mip->vtype;
  D.counter = counter;
  D.F = newflownetwork(env, n, m);
  D.rowlen = envzalloc<int32_t>(env, static_cast<size_t>(m) + 1);
  D.queue = envalloc<int32_t>(env, static_cast<size_t>(n) + 1);
  int rc = 0;
  bool keep = false;
  if (!D.F || !D.rowlen || !D.queue) rc = OOM;
  if (!rc && findswitches(D) > 4 && findcandidates(D) > 4 && !(rc = buildrowlists(D))) {
    int arcs = orient(D);
    if (arcs > 4 && !(rc = markuncapacitated(D, mip))) {
      FlowNetwork *F = D.F;
      F->arccount = arcs;
      int uncap = 0;
      keep = true;
      for (int j = 0; j < n && keep; j++) {
        if (F->colmark[j] != FLOWCOL_ARC && F->colmark[j] != FLOWCOL_UNCAPARC) continue;
        uncap += F->colmark[j] == FLOWCOL_UNCAPARC;
        int b = F->arcbin[j];
        if (b < 0 || F->colmark[b] != FLOWCOL_SWITCH) keep = false;
        else F->arcbin[b] = j;
      }
      keep = keep && uncap > 0.1 * n;
      workcounteradd(counter, 2.0 * n);
    }
  }
  envfree(env, D.rowlen);
  envfree(env, D.queue);
  if (keep && !rc) mip->flownet = D.F;
  else freeflownetwork(env, &D.F);
  return rc;
}

int cycledominance(NodeHandle **node, MipRelax *relax, WorkCounter *counter) {
  NodeData *d = (*node)->data;
  MipWork *mip = d->mip;
  const FlowNetwork *F = mip->flownet;
  if (!F || F->arccount <= 0) return 0;
  Env *env = mipenv(mip);
  NodeScan S{};
  S.env = env;
  S.F = F;
  S.obj = mip->model->pdata->obj;
  S.glb = getgloballb(mip);
  S.gub = getglobalub(mip);
  S.llb = d->lb ? d->lb : S.glb;
  S.lub = d->ub ? d->ub : S.gub;
  S.viaroot = F->n;
  S.counter = counter;
  size_t N = static_cast<size_t>(F->n) + 1, M = static_cast<size_t>(F->m) + 1;
  S.mark = envalloc<int32_t>(env, 4 * N + 9 * M);
  if (!S.mark) return OOM;
  S.queue = S.mark + N;
  S.pending = S.queue + 2 * N;
  S.via = S.pending + N;
  S.tree = S.via + M;
  S.depth = S.tree + M;
  S.parent = S.depth + M;
  S.rowsin = S.parent + M;
  S.cycle.arcs = S.rowsin + M;
  S.cycle.dir = S.cycle.arcs + M;
  S.cycle.down = S.cycle.dir + M;
  S.cycle.downdir = S.cycle.down + M;
  int rc = runcycledominance(S, node, relax);
  envfree(env, S.mark);
  return rc;
}

}  // namespace tvk
