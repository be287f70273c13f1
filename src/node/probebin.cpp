// Probing on binaries: each binary the node's relaxation leaves fractional
// is fixed to 0 on one scratch store and to 1 on another, both built on the
// global bounds, and propagated. What the two outcomes show holds for the
// whole search: a failed side fixes the binary, a bound both sides imply is
// global, a bound one side implies is an implication of that literal.
// (Columns that follow the binary exactly are not recorded as
// substitutions: the search keeps no substitution list yet.) The work
// spent follows what probing yields.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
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
#include "runtime/modelkind.h"

namespace tvk {

namespace {

constexpr double INFEASOBS = 2e9;

inline void addwork(WorkCounter *c, double w) {
  if (c) c->work += w;
}
inline double workof(const WorkCounter *c) { return c ? c->work : 0.0; }

struct BinProbe {
  NodeHandle *node = nullptr;
  WorkerContext *worker = nullptr;
  MipWork *mip = nullptr;
  Env *env = nullptr;
  bool parallel = false;
  DomainStore *st[2] = {nullptr, nullptr};  // down, up
  PseudoCostSet *scores = nullptr;
  double P = 0, F = 0, O = 0;  // probed, binary fixings, other bounds
  double start = 0, base = 0;
  WorkCounter *counter = nullptr;
  // Per column the strongest implied bounds already known for the literal
  // being probed (-1e100 / 1e100 none), and the columns set.
  double *exlb = nullptr, *exub = nullptr;
  int32_t *seen = nullptr;
  int nseen = 0;
  ~BinProbe() {
    freedomainstore(env, &st[0]);
    freedomainstore(env, &st[1]);
    envfreep(env, &exlb);
    envfreep(env, &exub);
    envfreep(env, &seen);
  }
  // The yield ratio lets productive runs go on longer.
  bool budgetleft() const {
    double R = std::clamp((20 * F + O + 100) / (P + 100), 0.01, 100.0);
    return workof(counter) - start <= base * R;
  }
};

bool isbin(const MipWork *mip, const double *glb, const double *gub, int j) {
  return mip->vtype[j] != 'C' && glb[j] >= 0 && gub[j] <= 1;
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
// the relaxation point, most violated first. Literal -j-1 is the complement.
int cliques(BinProbe &B, int x, const double *xs) {
  const double *glb = getgloballb(B.mip), *gub = getglobalub(B.mip);
  MipBuf<double> viol(B.env);
  MipBuf<int32_t> lit(B.env), order(B.env);
  const DomainStore *d0 = B.st[0], *d1 = B.st[1];
  size_t cap = static_cast<size_t>(d0->nchglb + d0->nchgub + d1->nchglb + d1->nchgub) + 1;
  if (!viol.alloc(cap, 0.0) || !lit.alloc(2 * cap, 0) || !order.alloc(cap, 0)) return TVK_ERROR_OUT_OF_MEMORY;
  int count = 0;
  for (int side = 0; side < 2; side++) {
    const DomainStore *d = B.st[side];
    int xl = side == 0 ? -x - 1 : x;  // the literal x = side
    double xv = side == 0 ? 1 - xs[x] : xs[x];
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
  }
  std::stable_sort(order.p, order.p + count, [&](int a, int b) { return viol[a] > viol[b]; });
  int state = cliquetablefull(B.mip->cliques);
  for (int k = 0; k < count && (state == 0 || k == 0); k++)
    if (int rc = submitclique(B.node, B.mip, 2, lit.p + 2 * order[k])) return rc;
  addwork(B.counter, 4.0 * count);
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
  }
  // The propagation's result is the global store's infeasible mark, which
  // the caller reads.
  if (changed && !B.parallel) flushglobalbdchgs(B.mip, B.counter);
  return resetstores(B, changed);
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
  // Candidates: fractional binaries whose inference scores are unreliable.
  MipBuf<int32_t> cand(env);
  if (!cand.alloc(static_cast<size_t>(r->nfrac) + 1, 0)) return TVK_ERROR_OUT_OF_MEMORY;
  int ncand = 0;
  for (int k = 0; k < r->nfrac; k++) {
    int x = r->fraclist[k];
    if (x < 0 || x >= mip->model->pdata->numvars || !isbin(mip, glb, gub, x) || glb[x] == gub[x]) continue;
    int u = ispcostunreliable(worker, node, B.scores, x);
    if (u > 1) return u;
    if (u) cand[ncand++] = x;
  }
  addwork(counter, 3.0 * r->nfrac);
  if (ncand == 0) return 0;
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
  int n = mip->model->pdata->numvars;
  B.exlb = envalloc<double>(env, static_cast<size_t>(n) + 1);
  B.exub = envalloc<double>(env, static_cast<size_t>(n) + 1);
  B.seen = envalloc<int32_t>(env, static_cast<size_t>(n) + 1);
  if (!B.exlb || !B.exub || !B.seen) return TVK_ERROR_OUT_OF_MEMORY;
  std::fill(B.exlb, B.exlb + n, -1e100);
  std::fill(B.exub, B.exub + n, 1e100);
  B.start = workof(counter);
  B.base = 0.1 * mip->totalwork + 1e9;
  for (int k = 0; k < ncand && !isdomaininfeas(g); k++) {
    int x = cand[k];
    // Bounds found by earlier probes may have fixed x meanwhile.
    if (getgloballb(mip)[x] == getglobalub(mip)[x]) continue;
    if (!B.budgetleft()) break;
    if (int rc = probeone(B, x, r->x)) return rc;
    if (checkmiplimits(mip, counter) != 1) break;
  }
  if (isdomaininfeas(g)) setnodestatus(env, node, NODE_INFEASIBLE);
  return 0;
}

}  // namespace tvk
