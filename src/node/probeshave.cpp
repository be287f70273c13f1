// Bound shaving: probing of the columns that are not binary. Each end of a
// candidate's domain is fixed on a store built from the global bounds and
// propagated; an end that propagation proves unreachable is cut off, and a
// short bisection narrows the unreachable part further. Everything holds
// for the whole search, so the tightened bounds become global bounds.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/domain.h"
#include "node/node.h"
#include "node/pcost.h"
#include "node/probe.h"
#include "runtime/signal.h"

namespace tvk {

namespace {

enum ShaveEnds { ENDS_LOWER = 0, ENDS_UPPER = 1, ENDS_BOTH = 2 };

struct Shaver {
  Env *env = nullptr;
  MipWork *mip = nullptr;
  DomainStore *d = nullptr;
  WorkCounter *counter = nullptr;
  const double *valmin = nullptr, *valmax = nullptr;
  double *lreach = nullptr, *ureach = nullptr;  // reached-bound copies
  int first = 0, last = -1;                     // index range of the candidates
  double probed = 0, shaved = 0;
  ~Shaver() {
    freedomainstore(env, &d);
    envfreep(env, &lreach);
  }
  bool isint(int c) const { return mip->vtype[c] == 'I'; }
  void fold() { foldprobebounds(d, first, last, lreach, ureach, counter); }
};

// Continuous columns that take part in a quadratic constraint or a
// product row: both ends of their domain matter.
void marknonlinear(const ProblemData *pd, char *mark) {
  for (int k = 0; k < pd->numqconstrs; k++) {
    for (int t = pd->qclbeg[k]; t < pd->qclbeg[k + 1]; t++) mark[pd->qclind[t]] = 1;
    for (int t = pd->qcqbeg[k]; t < pd->qcqbeg[k + 1]; t++) mark[pd->qcqrow[t]] = mark[pd->qcqcol[t]] = 1;
  }
  for (int k = 0; k < pd->numbilinear; k++) {
    if (pd->bilinvar1 && pd->bilinvar1[k] >= 0) mark[pd->bilinvar1[k]] = 1;
    if (pd->bilinvar2 && pd->bilinvar2[k] >= 0) mark[pd->bilinvar2[k]] = 1;
  }
}

// The bound that cuts off an unreachable end X of column c: just past X
// for an integer column, X itself (a propagation only) for a continuous one.
double pastend(const Shaver &S, int c, bool lower, double X) {
  if (!S.isint(c)) return X;
  return lower ? X + 1 : X - 1;
}

// One tested end of candidate c whose probe at X failed: the end is cut off
// and bisected. *stop when the column cannot be tested further (the store
// is then infeasible).
void shaveend(Shaver &S, int c, bool lower, double X, double xs, bool *stop) {
  DomainStore *d = S.d;
  const char away = lower ? '>' : '<', toward = lower ? '<' : '>';
  double width = d->ub[c] - d->lb[c];
  if (domainchgboundprop(d, c, away, S.counter, pastend(S, c, lower, X))) {
    *stop = true;
    return;
  }
  domaincommit(d);
  double a = lower ? d->lb[c] : d->ub[c];
  double f = lower ? std::min({d->ub[c], S.ureach[c], 1e6}) : std::max({d->lb[c], S.lreach[c], -1e6});
  f = lower ? std::max(f, a) : std::min(f, a);
  for (int trial = 0; trial < 5 && std::fabs(f - a) > 1e-6; trial++) {
    double lo = std::min(a, f), hi = std::max(a, f);
    double t = xs > lo + 1e-4 && xs < hi - 1e-4 ? xs : (2 * a + f) / 3;
    if (S.isint(c)) t = lower ? std::floor(t + 1e-5) : std::ceil(t - 1e-5);
    if (!domainchgboundprop(d, c, toward, S.counter, t)) {
      // Some state at or beyond t toward the end is reachable: t is the
      // new far end, and the probe stays applied.
      S.fold();
      f = t;
      a = lower ? std::max(a, d->lb[c]) : std::min(a, d->ub[c]);
      continue;
    }
    domainundo(d, S.counter);
    if (domainchgboundprop(d, c, away, S.counter, pastend(S, c, lower, t))) {
      // Neither side of t: the end stays at t, which the failed probe proves.
      a = t;
      break;
    }
    domaincommit(d);
    a = lower ? std::max(d->lb[c], std::min(pastend(S, c, lower, t), d->ub[c]))
              : std::min(d->ub[c], std::max(pastend(S, c, lower, t), d->lb[c]));
    f = lower ? std::max(f, a) : std::min(f, a);
  }
  domainundo(d, S.counter);
  if (domainchgboundprop(d, c, away, S.counter, a)) {
    *stop = true;
    return;
  }
  domaincommit(d);
  if (d->ub[c] - d->lb[c] < width - 1e-6) S.shaved += 1;
}

// Both ends of candidate c as its code asks; *stop when the scan ends
// because the store is infeasible.
void shavecolumn(Shaver &S, int c, int code, double xs) {
  DomainStore *d = S.d;
  bool stop = false;
  for (int end = code == ENDS_UPPER ? 1 : 0; end <= (code == ENDS_LOWER ? 0 : 1) && !stop; end++) {
    bool lower = end == 0;
    double X;
    if (lower) {
      X = std::max(d->lb[c], -1e6);
      if (!(X < S.ureach[c] - 1e-6 && X < S.valmin[c] - 1e-6)) continue;
    } else {
      X = std::min(d->ub[c], 1e6);
      if (X <= S.lreach[c] + 1e-6 || X <= S.valmax[c] + 1e-6) break;
    }
    if (!domainchgboundprop(d, c, lower ? '<' : '>', S.counter, X)) {
      S.fold();
      domainundo(d, S.counter);
      continue;
    }
    domainundo(d, S.counter);
    shaveend(S, c, lower, X, xs, &stop);
  }
}

// What the store proves beyond the global bounds of the columns becomes
// global: at once outside parallel rounds, queued in a parallel round.
int makeglobal(Shaver &S, NodeHandle *node) {
  MipWork *mip = S.mip;
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  bool parallel = isparallelsearch(mip) != 0;
  const DomainStore *d = S.d;
  for (int c = 0; c < d->n; c++) {
    double l = d->lb[c], u = d->ub[c];
    bool raise = l > glb[c] + 1e-10, lower = u < gub[c] - 1e-10;
    if (raise) {
      int rc = parallel ? submitglobalbdchg(node, c, '>', S.counter, l) : addglobalbdchg(mip, c, '>', S.counter, l);
      if (rc) return rc;
    }
    if (lower) {
      int rc = parallel ? submitglobalbdchg(node, c, '<', S.counter, u) : addglobalbdchg(mip, c, '<', S.counter, u);
      if (rc) return rc;
    }
  }
  if (S.counter) S.counter->work += 2.0 * d->n;
  if (!parallel) flushglobalbdchgs(mip, S.counter);
  return 0;
}

}  // namespace

void foldprobebounds(const DomainStore *d, int first, int last, double *lower, double *upper,
                     WorkCounter *counter) {
  for (int k = 0; k < d->nchglb; k++) {
    int e = d->chglb[k];
    if (e >= first && e <= last) lower[e] = std::max(lower[e], d->lb[e]);
  }
  for (int k = 0; k < d->nchgub; k++) {
    int e = d->chgub[k];
    if (e >= first && e <= last) upper[e] = std::min(upper[e], d->ub[e]);
  }
  if (counter) counter->work += 3.0 * (d->nchglb + d->nchgub);
}

int shavebounds(NodeHandle *node, WorkerContext *worker, WorkCounter *counter) {
  NodeData *data = node->data;
  MipWork *mip = data->mip;
  const ProblemData *pd = mip->model->pdata;
  const NodeLpResult *r = data->lpresult;
  int n = pd->numvars;
  if (pd->numbin >= n || n > 499999999 || !r || !r->x || !mip->bounds || !mip->bounds->global) return 0;
  Env *env = mipenv(mip);
  bool parallel = isparallelsearch(mip) != 0;
  PseudoCostSet *scores = parallel && worker ? worker->pcosts[2] : mip->pcosts[2];
  const double *valmin = parallel && worker ? worker->valmin : mip->valmin;
  const double *valmax = parallel && worker ? worker->valmax : mip->valmax;
  if (!scores || !valmin || !valmax) return 0;
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  const double *nlb = data->lb ? data->lb : glb, *nub = data->ub ? data->ub : gub;
  // Candidates: column + n * the ends to test.
  MipBuf<int32_t> cand(env);
  MipBuf<char> nonlin(env);
  if (!cand.alloc(static_cast<size_t>(n) + 1, 0) || !nonlin.alloc(static_cast<size_t>(n) + 1, 0))
    return TVK_ERROR_OUT_OF_MEMORY;
  marknonlinear(pd, nonlin.p);
  int ncand = 0;
  for (int j = 0; j < n; j++) {
    char t = mip->vtype[j];
    bool binary = t != 'C' && glb[j] >= 0 && gub[j] <= 1;
    // A plain continuous column would be tested at the ends its row
    // classes point to; without those classes it is not a candidate.
    // Semi-continuous and semi-integer columns are left alone: their
    // domain has a hole.
    if (binary || (t != 'I' && !(t == 'C' && nonlin[j]))) continue;
    double x = r->x[j];
    if (!(x - nlb[j] > 1e-4 && nub[j] - x > 1e-4)) continue;
    int u = ispcostunreliable(worker, node, scores, j);
    if (u > 1) return u;
    if (u) cand[ncand++] = j + ENDS_BOTH * n;
  }
  if (counter) counter->work += 2.0 * n;
  if (ncand == 0) return 0;
  Shaver S;
  S.env = env;
  S.mip = mip;
  S.counter = counter;
  S.valmin = valmin;
  S.valmax = valmax;
  S.d = createdomainglobal(env, mip, 1, 2, 0, 0, 0, 1e100, counter);
  if (!S.d) return TVK_ERROR_OUT_OF_MEMORY;
  if (isdomaininfeas(S.d)) {
    setnodestatus(env, node, NODE_INFEASIBLE);
    return 0;
  }
  setdomaintol(S.d, 0.03);
  S.lreach = envalloc<double>(env, 2 * static_cast<size_t>(n) + 1);
  if (!S.lreach) return TVK_ERROR_OUT_OF_MEMORY;
  S.ureach = S.lreach + n;
  S.first = cand[0] % n;
  S.last = cand[ncand - 1] % n;
  for (int k = 0; k < ncand; k++) {
    int c = cand[k] % n;
    S.lreach[c] = S.d->lb[c];
    S.ureach[c] = S.d->ub[c];
  }
  double start = workof(counter), base = 0.1 * mip->totalwork + 1e9;
  for (int k = 0; k < ncand; k++) {
    int c = cand[k] % n, code = cand[k] / n;
    double l = S.d->lb[c], u = S.d->ub[c], xs = r->x[c];
    if (!(xs - l > 1e-4 && u - xs > 1e-4)) continue;
    double R = std::clamp((S.shaved + 100) / (S.probed + 100), 0.01, 100.0);
    if (workof(counter) - start > base * R) break;
    S.probed += 1;
    // Zero observations mark the column as probed.
    addpcostobs(scores, c, 1.0, 0.0);
    addpcostobs(scores, c, -1.0, 0.0);
    shavecolumn(S, c, code, xs);
    pollcallback(env, nullptr);
    if (isdomaininfeas(S.d)) break;
    if (checklimits(env, counter)) return 0;
  }
  if (S.shaved > 0)
    if (int rc = makeglobal(S, node)) return rc;
  if (isdomaininfeas(S.d)) setnodestatus(env, node, NODE_INFEASIBLE);
  return 0;
}

int probenodeextra(NodeHandle *node, WorkerContext *worker, WorkCounter *counter) {
  return shavebounds(node, worker, counter);
}

}  // namespace tvk
