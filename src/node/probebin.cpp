// Probing on binaries: each binary the node's relaxation leaves fractional
// is fixed to 0 on one scratch store and to 1 on another, both built on the
// global bounds, and propagated. What the two outcomes show holds for the
// whole search: a failed side fixes the binary, a bound both sides imply is
// global, a bound one side implies is an implication of that literal, and
// a column the two sides drive to opposite ends of its domain follows the
// binary (a substitution for the next restart). Members of violated SOS
// are probed at zero and with their far members zero, binary row slacks at
// one. The work spent follows what probing yields.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "env/miprows.h"
#include "mip/root.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "runtime/malloc.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/domain.h"
#include "node/node.h"
#include "node/pcost.h"
#include "node/probe.h"
#include "node/probecut.h"
#include "runtime/modelkind.h"

namespace tvk {

namespace {

constexpr double INFEASOBS = 2e9;

inline void addwork(WorkCounter *c, double w) {
  if (c) c->work += w;
}

struct BinProbe {
  NodeHandle *node = nullptr;
  WorkerContext *worker = nullptr;
  MipWork *mip = nullptr;
  Env *env = nullptr;
  bool parallel = false;
  DomainStore *st[2] = {nullptr, nullptr};  // down, up
  PseudoCostSet *scores = nullptr;
  double P = 0, F = 0, S = 0, O = 0;  // probed, binary fixings, substitutions, other bounds
  double start = 0, base = 0;
  WorkCounter *counter = nullptr;
  // Per column the strongest implied bounds already known for the literal
  // being probed (-1e100 / 1e100 none), and the columns set.
  double *exlb = nullptr, *exub = nullptr;
  int32_t *seen = nullptr;
  int nseen = 0;
  LiftRowSet *lift = nullptr;  // pool cuts this call may lift
  bool probecuts = false;      // probing cuts are made
  ~BinProbe() {
    freeliftrowset(env, &lift);
    freedomainstore(env, &st[0]);
    freedomainstore(env, &st[1]);
    envfreep(env, &exlb);
    envfreep(env, &exub);
    envfreep(env, &seen);
  }
  // The yield ratio lets productive runs go on longer.
  double limit() const { return base * std::clamp((20 * F + 10 * S + O + 100) / (P + 100), 0.01, 100.0); }
  bool budgetleft() const { return workof(counter) - start <= limit(); }
};

// A binary is a column (or slack) of type 'B'. An integer column whose
// global bounds narrowed to [0, 1] is not one: the implication store keeps
// the lists of a binary's literals and those of an implied column in the
// same slots, so such a column must stay an implied column only.
bool isbin(const MipWork *mip, const double *glb, const double *gub, int j) {
  return mip->vtype[j] == 'B' && glb[j] >= 0 && gub[j] <= 1;
}

// One side of x: the bound, then propagation; the observation is the rise
// of the store's fixed-column count, or INFEASOBS.
int probeside(BinProbe &B, int side, int x, int *infeasible, double *obs) {
  DomainStore *d = B.st[side];
  int before = getdomainchgcount(d);
  *infeasible = domainchgboundprop(d, x, side == 0 ? '<' : '>', B.counter, side == 0 ? 0.0 : 1.0);
  *obs = *infeasible ? INFEASOBS : getdomainchgcount(d) - before;
  return 0;
}

// A global bound change: applied at once outside parallel rounds, else
// queued with the node's side effects.
int globalbd(BinProbe &B, int e, char sense, double v, bool *changed) {
  *changed = true;
  if (B.parallel) return submitglobalbdchg(B.node, e, sense, B.counter, v);
  return addglobalbdchg(B.mip, e, sense, B.counter, v);
}

// An index changed on both stores gets the weaker of the two new bounds
// globally when that still tightens the global bound.
int commonbounds(BinProbe &B, int x, bool *changed) {
  const double *glb = getgloballb(B.mip), *gub = getglobalub(B.mip);
  const DomainStore *d0 = B.st[0], *d1 = B.st[1];
  double tol = B.env->IntFeasTol;
  int n = d0->n, N = d0->n + d0->m;
  for (int k = 0; k < d0->nchglb; k++) {
    int e = d0->chglb[k];
    if (e >= N || e == x || d1->poslb[e] < 0) continue;
    double v = std::min(d0->lb[e], d1->lb[e]);
    if (v > glb[e] + tol && v > -1e10) {
      if (int rc = globalbd(B, e, '>', v, changed)) return rc;
      if (e < n) (isbin(B.mip, glb, gub, e) ? B.F : B.O) += 1;
    }
  }
  for (int k = 0; k < d0->nchgub; k++) {
    int e = d0->chgub[k];
    if (e >= N || e == x || d1->posub[e] < 0) continue;
    double v = std::max(d0->ub[e], d1->ub[e]);
    if (v < gub[e] - tol && v < 1e10) {
      if (int rc = globalbd(B, e, '<', v, changed)) return rc;
      if (e < n) (isbin(B.mip, glb, gub, e) ? B.F : B.O) += 1;
    }
  }
  addwork(B.counter, 4.0 * (d0->nchglb + d0->nchgub));
  return 0;
}

// The implications already recorded for the literal x = v, as the
// strongest bound per implied column (exlb, exub; the columns listed in
// seen, for the reset).
void markexisting(BinProbe &B, int x, int v) {
  const BoundSet *b = B.mip->bounds;
  int n = B.st[0]->n;
  for (int t = v ? b->h1[x] : b->h0[x]; t >= 0; t = b->impls[t].nextbin) {
    const Implication &im = b->impls[t];
    if (im.bin != x || im.value != v || im.col < 0 || im.col >= n) continue;
    int y = im.col;
    if (B.exlb[y] == -1e100 && B.exub[y] == 1e100) B.seen[B.nseen++] = y;
    if (im.sense == '>') B.exlb[y] = std::max(B.exlb[y], im.bound);
    else B.exub[y] = std::min(B.exub[y], im.bound);
    addwork(B.counter, 2.0);
  }
}

void clearexisting(BinProbe &B) {
  for (int k = 0; k < B.nseen; k++) {
    B.exlb[B.seen[k]] = -1e100;
    B.exub[B.seen[k]] = 1e100;
  }
  B.nseen = 0;
}

// Bounds of non-binary columns that one side implies beyond the global
// bounds and the implications already known: x = v implies them.
int implications(BinProbe &B, int x) {
  const double *glb = getgloballb(B.mip), *gub = getglobalub(B.mip);
  for (int side = 0; side < 2; side++) {
    const DomainStore *d = B.st[side];
    markexisting(B, x, side);
    int rc = 0;
    for (int k = 0; k < d->nchglb && !rc; k++) {
      int y = d->chglb[k];
      if (y >= d->n || y == x || isbin(B.mip, glb, gub, y)) continue;
      if (d->lb[y] > std::max(glb[y], B.exlb[y]) + 1e-6) rc = submitimplbd(B.node, x, side, y, '>', d->lb[y]);
    }
    for (int k = 0; k < d->nchgub && !rc; k++) {
      int y = d->chgub[k];
      if (y >= d->n || y == x || isbin(B.mip, glb, gub, y)) continue;
      if (d->ub[y] < std::min(gub[y], B.exub[y]) - 1e-6) rc = submitimplbd(B.node, x, side, y, '<', d->ub[y]);
    }
    clearexisting(B);
    addwork(B.counter, 3.0 * (d->nchglb + d->nchgub));
    if (rc) return rc;
  }
  return 0;
}

// Two-literal cliques that a side proves on binaries, the ones violated at
// the relaxation point, most violated first, store by store; once the
// clique table is at its entry limit only the most violated clique of each
// store. Literal -j-1 is the complement.
int cliques(BinProbe &B, int x, const double *xs) {
  const double *glb = getgloballb(B.mip), *gub = getglobalub(B.mip);
  MipBuf<double> viol(B.env);
  MipBuf<int32_t> lit(B.env), order(B.env);
  const DomainStore *d0 = B.st[0], *d1 = B.st[1];
  size_t cap = static_cast<size_t>(std::max(d0->nchglb + d0->nchgub, d1->nchglb + d1->nchgub)) + 1;
  if (!viol.alloc(cap, 0.0) || !lit.alloc(2 * cap, 0) || !order.alloc(cap, 0)) return TVK_ERROR_OUT_OF_MEMORY;
  for (int side = 0; side < 2; side++) {
    const DomainStore *d = B.st[side];
    int xl = side == 0 ? -x - 1 : x;  // the literal x = side
    double xv = side == 0 ? 1 - xs[x] : xs[x];
    int count = 0;
    for (int up = 0; up < 2; up++) {
      int cnt = up ? d->nchglb : d->nchgub;
      const int32_t *list = up ? d->chglb : d->chgub;
      for (int k = 0; k < cnt; k++) {
        int y = list[k];
        if (y >= d->n || y == x || !isbin(B.mip, glb, gub, y)) continue;
        // y raised to 1: x = side excludes y = 0, clique {x = side, not y};
        // y lowered to 0: clique {x = side, y}.
        int yl = up ? -y - 1 : y;
        double v = xv + (up ? 1 - xs[y] : xs[y]) - 1;
        if (!(v > 0.01)) continue;
        viol[count] = v;
        lit[2 * count] = std::min(x, y) == x ? xl : yl;
        lit[2 * count + 1] = std::min(x, y) == x ? yl : xl;
        order[count] = count;
        count++;
      }
    }
    std::stable_sort(order.p, order.p + count, [&](int a, int b) { return viol[a] > viol[b]; });
    int state = cliquetablefull(B.mip->cliques);
    for (int k = 0; k < count && (state == 0 || k == 0); k++)
      if (int rc = submitclique(B.node, B.mip, 2, lit.p + 2 * order[k])) return rc;
    addwork(B.counter, 4.0 * count);
  }
  return 0;
}

// Columns the down side drives to one end of their global domain and the
// up side to the other follow x exactly: y = l + (u - l) x or y = u + (l -
// u) x.
int substitutions(BinProbe &B, int x) {
  const double *glb = getgloballb(B.mip), *gub = getglobalub(B.mip);
  const DomainStore *d0 = B.st[0], *d1 = B.st[1];
  int n = d1->n;
  for (int up = 0; up < 2; up++) {
    int cnt = up ? d1->nchglb : d1->nchgub;
    const int32_t *list = up ? d1->chglb : d1->chgub;
    for (int k = 0; k < cnt; k++) {
      int y = list[k];
      if (y >= n || y == x) continue;
      double l = glb[y], u = gub[y];
      // up: y reaches u on the up side; then it must fall to l on the down side.
      bool follows = up ? d1->lb[y] >= u - 1e-10 && d0->ub[y] <= l + 1e-10
                        : d1->ub[y] <= l + 1e-10 && d0->lb[y] >= u - 1e-10;
      if (!follows || u - l == 0) continue;
      double scale = up ? u - l : l - u, offset = up ? l : u;
      int recorded = 0;
      if (int rc = submitvarsubst(B.node, x, y, &recorded, scale, offset)) return rc;
      B.S += recorded;
    }
    addwork(B.counter, 3.0 * cnt);
  }
  return 0;
}

// Both stores go back to the global bounds: undone when nothing changed
// globally, reloaded otherwise.
int resetstores(BinProbe &B, bool reload) {
  DomainStore *g = B.mip->bounds->global;
  for (DomainStore *d : B.st) {
    domainundo(d, B.counter);
    if (reload && !B.parallel)
      if (int rc = domainload(B.env, d, g, g->lb, g->ub, B.counter)) return rc;
  }
  return 0;
}

int probeone(BinProbe &B, int x, const double *xs) {
  B.P += 1;
  int inf[2] = {0, 0};
  double obs[2] = {0, 0};
  for (int side = 0; side < 2; side++) {
    if (int rc = probeside(B, side, x, &inf[side], &obs[side])) return rc;
    addpcostobs(B.scores, x, side == 0 ? -1.0 : 1.0, obs[side]);
  }
  bool changed = false;
  if (inf[0] || inf[1]) {
    // A failed side fixes x the other way; both failing cross its bounds.
    if (inf[0]) {
      B.F += 1;
      if (int rc = globalbd(B, x, '>', 1.0, &changed)) return rc;
    }
    if (inf[1]) {
      if (!inf[0]) B.F += 1;
      if (int rc = globalbd(B, x, '<', 0.0, &changed)) return rc;
    }
  } else {
    const Env *env = B.env;
    if (!B.parallel && env->DualReductions && !hasqobj(B.mip->model)) {
      if (int rc = setcutoffbd(B.mip, x, '>', nullptr, domainobjbound(B.st[0]), 1.0)) return rc;
      if (int rc = setcutoffbd(B.mip, x, '<', nullptr, domainobjbound(B.st[1]), 0.0)) return rc;
    }
    if (int rc = commonbounds(B, x, &changed)) return rc;
    if (int rc = implications(B, x)) return rc;
    MipWork *top = B.mip->top ? B.mip->top : B.mip;
    bool atroot = isrecordroot(B.node) && B.node->data->depth == 0;
    if (B.mip->cliques && (atroot || top->levels[LVL_CLIQUE] >= 2) && cliquetablefull(B.mip->cliques) < 2)
      if (int rc = cliques(B, x, xs)) return rc;
    if (int rc = substitutions(B, x)) return rc;
    liftwithprobe(B.lift, x, xs[x], B.st[0], B.st[1], B.counter);
    if (B.probecuts)
      if (int rc = addprobingcuts(B.node, B.mip, x, xs, B.st[0], B.st[1], B.counter)) return rc;
  }
  // The propagation's result is the global store's infeasible mark, which
  // the caller reads.
  if (changed && !B.parallel) flushglobalbdchgs(B.mip, B.counter);
  return resetstores(B, changed);
}

// A fixing or bound one probe proves on its own; *changed is set.
int provebound(BinProbe &B, int e, char sense, double v, bool *changed) {
  const double *glb = getgloballb(B.mip), *gub = getglobalub(B.mip);
  if (sense == '<' ? !(gub[e] > v) : !(glb[e] < v)) return 0;
  B.O += 1;
  return globalbd(B, e, sense, v, changed);
}

// Every member of SOS s at distance at least w from position p goes to 0
// globally: the member at p cannot be 0.
int zeromembers(BinProbe &B, const ProblemData *pd, int s, int p, int w, bool *changed) {
  for (int t = pd->sosbeg[s]; t < pd->sosbeg[s + 1]; t++) {
    if (std::abs(t - p) < w) continue;
    int y = pd->sosind[t];
    if (int rc = provebound(B, y, '<', 0.0, changed)) return rc;
    if (int rc = provebound(B, y, '>', 0.0, changed)) return rc;
  }
  return 0;
}

// Member z of SOS s at position p: zero on the down store; nonzero on the
// up store, where every member at distance w or more is zero.
int probemember(BinProbe &B, const ProblemData *pd, int s, int p, int w) {
  int z = pd->sosind[p];
  B.P += 1;
  DomainStore *d0 = B.st[0], *d1 = B.st[1];
  int before = getdomainchgcount(d0);
  int inf0 = domainchgboundprop(d0, z, '<', B.counter, 0.0);
  if (!inf0) inf0 = domainchgboundprop(d0, z, '>', B.counter, 0.0);
  addpcostobs(B.scores, z, -1.0, inf0 ? INFEASOBS : getdomainchgcount(d0) - before);
  before = getdomainchgcount(d1);
  int inf1 = 0, set = 0;
  for (int t = pd->sosbeg[s]; t < pd->sosbeg[s + 1] && !inf1; t++) {
    if (std::abs(t - p) < w) continue;
    int y = pd->sosind[t];
    inf1 = domainchgboundprop(d1, y, '<', B.counter, 0.0);
    if (!inf1) inf1 = domainchgboundprop(d1, y, '>', B.counter, 0.0);
    set++;
  }
  if (set > 0) addpcostobs(B.scores, z, 1.0, inf1 ? INFEASOBS : getdomainchgcount(d1) - before);
  bool changed = false;
  if (inf0)
    if (int rc = zeromembers(B, pd, s, p, w, &changed)) return rc;
  if (inf1) {
    if (int rc = provebound(B, z, '<', 0.0, &changed)) return rc;
    if (int rc = provebound(B, z, '>', 0.0, &changed)) return rc;
  }
  if (!inf0 && !inf1)
    if (int rc = commonbounds(B, z, &changed)) return rc;
  if (changed && !B.parallel) flushglobalbdchgs(B.mip, B.counter);
  return resetstores(B, changed);
}

// Members of the node's violated SOS with a nonzero relaxation value;
// *limited when a limit stopped probing.
int probesos(BinProbe &B, const NodeLpResult *r, bool *limited) {
  const ProblemData *pd = B.mip->model->pdata;
  DomainStore *g = B.mip->bounds->global;
  double tol = B.env->IntFeasTol;
  for (int k = 0; k < r->nsosviol && !isdomaininfeas(g); k++) {
    int s = r->sosviollist[k];
    if (s < 0 || s >= pd->numsos) continue;
    int w = pd->sostype[s] == 1 ? 1 : 2;
    for (int p = pd->sosbeg[s]; p < pd->sosbeg[s + 1] && !isdomaininfeas(g); p++) {
      int z = pd->sosind[p];
      if (!(std::fabs(r->x[z]) > tol)) continue;
      int u = ispcostunreliable(B.worker, B.node, B.scores, z);
      if (u > 1) return u;
      if (!u) continue;
      if (!B.budgetleft()) break;  // the next SOS may still be probed
      if (int rc = probemember(B, pd, s, p, w)) return rc;
      if (checkmiplimits(B.mip, B.counter) != 1) {
        *limited = true;
        return 0;
      }
    }
  }
  return 0;
}

// Slack s = n + i of a '<' row i at one: every column of the row at the
// bound that minimises its term. A failure makes the row an equation;
// otherwise what the probe implies for other columns and slacks becomes
// implications of s = 1.
int proberowslack(BinProbe &B, int i) {
  DomainStore *d = B.st[1];
  const DomainStore *g = B.mip->bounds->global;
  const MipRows *rw = d->rows;
  int n = d->n, s = n + i;
  int before = getdomainchgcount(d);
  int inf = 0;
  for (int64_t t = rw->beg[i]; t < rw->end[i] && !inf; t++) {
    int j = rw->ind[t];
    if (g->lb[j] == g->ub[j]) continue;
    inf = rw->val[t] > 0 ? domainchgbound(d, j, '<', B.counter, d->lb[j]) : domainchgbound(d, j, '>', B.counter, d->ub[j]);
  }
  if (!inf) inf = domainpropagate(d, B.counter);
  addwork(B.counter, 2.0 * static_cast<double>(rw->end[i] - rw->beg[i]));
  addpcostobs(B.scores, s, -1.0, 0.0);
  int rc = 0;
  if (inf) {
    addpcostobs(B.scores, s, 1.0, INFEASOBS);
    bool changed = false;
    rc = globalbd(B, s, '<', 0.0, &changed);
    if (!rc && !B.parallel) flushglobalbdchgs(B.mip, B.counter);
  } else {
    addpcostobs(B.scores, s, 1.0, getdomainchgcount(d) - before);
    const double *glb = getgloballb(B.mip), *gub = getglobalub(B.mip);
    for (int k = 0; k < d->nchglb && !rc && !B.parallel; k++) {
      int y = d->chglb[k];
      if (y == s || y >= d->n + d->m || isbin(B.mip, glb, gub, y)) continue;
      if (d->lb[y] > g->lb[y] + 1e-6) rc = addimplbd(B.mip, s, 1, y, '>', d->lb[y]);
    }
    for (int k = 0; k < d->nchgub && !rc && !B.parallel; k++) {
      int y = d->chgub[k];
      if (y == s || y >= d->n + d->m || isbin(B.mip, glb, gub, y)) continue;
      if (d->ub[y] < g->ub[y] - 1e-6) rc = addimplbd(B.mip, s, 1, y, '<', d->ub[y]);
    }
    addwork(B.counter, 3.0 * (d->nchglb + d->nchgub));
  }
  domainundo(d, B.counter);
  return rc;
}

bool isbinslack(const MipWork *mip, const NodeLpResult *r, int n, int i, double tol) {
  double v = r->x[n + i];
  return mip->rowsense[i] == '<' && mip->vtype[n + i] == 'B' && v > tol && v < 1 - tol;
}

// The binary slacks of '<' rows strictly inside (0, 1) at the relaxation
// point, at most 10 P + 10 of them, within one budget.
int probeslacks(BinProbe &B, const NodeLpResult *r) {
  const ProblemData *pd = B.mip->model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  double tol = B.env->IntFeasTol, limit = B.limit(), cap = 10 * B.P + 10;
  DomainStore *up = B.st[1];
  int probed = 0;
  for (int i = 0; i < m && probed < cap && !isdomaininfeas(B.mip->bounds->global); i++) {
    if (!isbinslack(B.mip, r, n, i, tol)) continue;
    int u = ispcostunreliable(B.worker, B.node, B.scores, n + i);
    if (u > 1) return u;
    if (!u) continue;
    if (workof(B.counter) - B.start > limit) break;
    // A row whose finite least activity already reaches its right-hand
    // side leaves no room for a slack of one.
    if (!(up->minact[i] >= -1e-6))
      if (int rc = proberowslack(B, i)) return rc;
    probed++;
    if (checkmiplimits(B.mip, B.counter) != 1) break;
  }
  return 0;
}

}  // namespace

int probebinaries(NodeHandle *node, WorkerContext *worker, WorkCounter *counter) {
  NodeData *data = node->data;
  MipWork *mip = data->mip;
  const NodeLpResult *r = data->lpresult;
  if (!r || !r->x || !mip->bounds || !mip->bounds->global) return 0;
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  Env *env = mipenv(mip);
  BinProbe B;
  B.node = node;
  B.worker = worker;
  B.mip = mip;
  B.env = env;
  B.parallel = isparallelsearch(mip) != 0;
  B.scores = B.parallel && worker ? worker->pcosts[2] : mip->pcosts[2];
  B.counter = counter;
  if (!B.scores) return 0;
  const ProblemData *pd = mip->model->pdata;
  int n = pd->numvars;
  double tol = env->IntFeasTol;
  // Candidates of phase A: fractional binaries whose inference scores are
  // unreliable. The other phases look for theirs as they go; here it is
  // enough to know they may have some.
  MipBuf<int32_t> cand(env);
  if (!cand.alloc(static_cast<size_t>(r->nfrac) + 1, 0)) return TVK_ERROR_OUT_OF_MEMORY;
  int ncand = 0;
  for (int k = 0; k < r->nfrac; k++) {
    int x = r->fraclist[k];
    if (x < 0 || x >= n || !isbin(mip, glb, gub, x) || glb[x] == gub[x]) continue;
    int u = ispcostunreliable(worker, node, B.scores, x);
    if (u > 1) return u;
    if (u) cand[ncand++] = x;
  }
  addwork(counter, 3.0 * r->nfrac);
  bool sos = false, slacks = false;
  for (int k = 0; k < r->nsosviol && r->sosviollist && !sos; k++) {
    int s = r->sosviollist[k];
    if (s < 0 || s >= pd->numsos) continue;
    for (int t = pd->sosbeg[s]; t < pd->sosbeg[s + 1] && !sos; t++) sos = std::fabs(r->x[pd->sosind[t]]) > tol;
  }
  if (r->slack)
    for (int i = 0; i < pd->numconstrs && !slacks; i++) slacks = isbinslack(mip, r, n, i, tol);
  if (ncand == 0 && !sos && !slacks) return 0;
  DomainStore *g = mip->bounds->global;
  for (int s = 0; s < 2; s++) {
    B.st[s] = createdomainglobal(env, mip, 1, 2, 0, 0, 0, 1e100, counter);
    if (!B.st[s]) return TVK_ERROR_OUT_OF_MEMORY;
  }
  if (isdomaininfeas(B.st[0]) || isdomaininfeas(B.st[1]) || isdomaininfeas(g)) {
    setnodestatus(env, node, NODE_INFEASIBLE);
    return 0;
  }
  if (int rc = newsideeffects(node)) return rc;
  B.exlb = envalloc<double>(env, static_cast<size_t>(n) + 1);
  B.exub = envalloc<double>(env, static_cast<size_t>(n) + 1);
  B.seen = envalloc<int32_t>(env, static_cast<size_t>(n) + 1);
  if (!B.exlb || !B.exub || !B.seen) return TVK_ERROR_OUT_OF_MEMORY;
  std::fill(B.exlb, B.exlb + n, -1e100);
  std::fill(B.exub, B.exub + n, 1e100);
  // Lifting of pool cuts and probing cuts, outside parallel rounds and
  // while the node's probing flag is set.
  int liftlevel = !B.parallel && data->probeflag ? mip->levels[LVL_CUTLIFT] : 0;
  if (liftlevel > 0 && ncand > 0) {
    MipBuf<char> mark(env);
    if (!mark.alloc(static_cast<size_t>(n), 0)) return TVK_ERROR_OUT_OF_MEMORY;
    for (int k = 0; k < ncand; k++) mark[cand[k]] = 1;
    if (int rc = buildliftrowset(env, mip, liftlevel, mark.p, &B.lift)) return rc;
  }
  B.probecuts = ncand > 0 && probingcutson(node, mip);
  B.start = workof(counter);
  B.base = 0.1 * mip->totalwork + 1e9;
  bool limited = false;
  for (int k = 0; k < ncand && !isdomaininfeas(g); k++) {
    int x = cand[k];
    // Bounds found by earlier probes may have fixed x meanwhile.
    if (getgloballb(mip)[x] == getglobalub(mip)[x]) continue;
    if (!B.budgetleft()) break;
    if (int rc = probeone(B, x, r->x)) return rc;
    if (checkmiplimits(mip, counter) != 1) {
      limited = true;
      break;
    }
  }
  if (int rc = addliftedcuts(B.lift, mip, node, r->x, counter)) return rc;
  freeliftrowset(env, &B.lift);
  // Much fixed for few probes at the root: a restart pays.
  MipWork *first = mip->top ? mip->top : mip;
  if (isrecordroot(node) && data->depth == 0 && B.F > 10 && B.P < 10 * B.F &&
      (first->rootrestarts == 0 || first->treerestarts > 0))
    if (int rc = requestrestart(mip, 2)) return rc;
  if (!limited && !isdomaininfeas(g) && sos)
    if (int rc = probesos(B, r, &limited)) return rc;
  if (!limited && !isdomaininfeas(g) && slacks)
    if (int rc = probeslacks(B, r)) return rc;
  if (isdomaininfeas(g)) setnodestatus(env, node, NODE_INFEASIBLE);
  return 0;
}

}  // namespace tvk
