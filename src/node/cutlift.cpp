// Lifting of pool cuts by the probes of probing on binaries: a pool cut
// a y <= b that the x = 0 side of a probe leaves with slack d0 (b minus its largest activity over that side's bounds) also
// holds as a y - d0 x <= b - d0; with slack d1 on the x = 1 side it holds
// as a y + d1 x <= b. Both stores are built on the global bounds, so the
// lifted cut holds for the whole search. Of the two lifts the one that
// raises the violation at the relaxation point more is taken.
#include "node/probecut.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "env/rowmatrix.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/domain.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int SPARE_SLOTS = 5;

bool holds(const CutRec *c, const char *cand) {
  for (int t = 0; t < c->nnz; t++)
    if (cand[c->indices[t]]) return true;
  return false;
}

// The column-wise index of the candidates' occurrences in the copies.
bool indexcolumns(Env *env, LiftRowSet *S, int ncols, const char *cand) {
  S->colstart = envzalloc<int32_t>(env, static_cast<size_t>(ncols) + 1);
  if (!S->colstart) return false;
  for (int k = 0; k < S->n; k++)
    for (int64_t t = S->beg[k]; t < S->end[k]; t++)
      if (cand[S->ind[t]]) S->colstart[S->ind[t] + 1]++;
  for (int j = 0; j < ncols; j++) S->colstart[j + 1] += S->colstart[j];
  S->collist = envalloc<int32_t>(env, static_cast<size_t>(S->colstart[ncols]) + 1);
  MipBuf<int32_t> fill(env);
  if (!S->collist || !fill.alloc(static_cast<size_t>(ncols), 0)) return false;
  for (int j = 0; j < ncols; j++) fill[j] = S->colstart[j];
  for (int k = 0; k < S->n; k++)
    for (int64_t t = S->beg[k]; t < S->end[k]; t++)
      if (cand[S->ind[t]]) S->collist[fill[S->ind[t]]++] = k;
  return true;
}

// b minus the largest activity of the cut's entries over a store's bounds.
double sideslack(const LiftRowSet *S, int k, const DomainStore *d, WorkCounter *counter) {
  int len = static_cast<int>(S->end[k] - S->beg[k]);
  double w = 0;
  double negmax = minactivity(len, S->ind + S->beg[k], S->val + S->beg[k], getdomainlb(d), getdomainub(d), &w, -1.0);
  workcounteradd(counter, w);
  if (negmax <= -1e100) return -1e100;
  return S->rhs[k] + negmax;
}

void liftone(LiftRowSet *S, int k, int x, double xs, const DomainStore *down, const DomainStore *up,
             WorkCounter *counter) {
  int64_t pos = -1;
  for (int64_t t = S->beg[k]; t < S->end[k]; t++)
    if (S->ind[t] == x) {
      pos = t;
      break;
    }
  workcounteradd(counter, static_cast<double>(S->end[k] - S->beg[k]));
  bool appended = false;
  if (pos < 0) {
    if (S->level != 2) return;
    int64_t limit = k + 1 < S->n ? S->beg[k + 1] : S->nnz;
    if (S->end[k] >= limit) {
      S->noroom++;
      return;
    }
    // The slot joins the cut only when a lift follows.
    pos = S->end[k]++;
    S->ind[pos] = x;
    S->val[pos] = 0;
    appended = true;
  }
  double d0 = sideslack(S, k, down, counter), d1 = sideslack(S, k, up, counter);
  bool lifted = true;
  if (d0 > 0.01 && (d1 <= 0.01 || (1 - xs) * d0 > xs * d1)) {
    S->val[pos] -= d0;
    S->rhs[k] -= d0;
  } else if (d1 > 0.01) {
    S->val[pos] += d1;
  } else {
    lifted = false;
  }
  if (!lifted) {
    if (appended) S->end[k]--;
    return;
  }
  S->lifts++;
  if (S->src[k] < S->poolcount) S->src[k] += S->poolcount;
}

}  // namespace

void freeliftrowset(Env *env, LiftRowSet **set) {
  LiftRowSet *S = *set;
  if (!S) return;
  envfreep(env, &S->src);
  envfreep(env, &S->beg);
  envfreep(env, &S->end);
  envfreep(env, &S->rhs);
  envfreep(env, &S->ind);
  envfreep(env, &S->val);
  envfreep(env, &S->colstart);
  envfreep(env, &S->collist);
  envfree(env, S);
  *set = nullptr;
}

int buildliftrowset(Env *env, MipWork *mip, int level, const char *cand, LiftRowSet **out) {
  *out = nullptr;
  CutPool *pool = mip->cutpool;
  if (!pool || level <= 0) return 0;
  const CutList &L = pool->poollist;
  int ncols = mip->model->pdata->numvars;
  level = level == 2 ? 2 : 1;
  int spare = level == 2 ? SPARE_SLOTS : 0;
  if (level == 1) {
    bool any = false;
    for (int j = 0; j < ncols && !any; j++) any = cand[j] != 0;
    if (!any) return 0;
  }
  int n = 0;
  int64_t nnz = 0;
  for (int k = 0; k < L.count; k++) {
    const CutRec *c = L.cuts[k];
    if (c->sense != '<' || (level == 1 && !holds(c, cand))) continue;
    n++;
    nnz += c->nnz + spare;
  }
  if (n == 0 || nnz == static_cast<int64_t>(n) * spare) return 0;
  LiftRowSet *S = envzalloc<LiftRowSet>(env, 1);
  if (!S) return TVK_ERROR_OUT_OF_MEMORY;
  S->level = level;
  S->poolcount = L.count;
  S->src = envalloc<int32_t>(env, static_cast<size_t>(n));
  S->beg = envalloc<int64_t>(env, static_cast<size_t>(n));
  S->end = envalloc<int64_t>(env, static_cast<size_t>(n));
  S->rhs = envalloc<double>(env, static_cast<size_t>(n));
  S->ind = envalloc<int32_t>(env, static_cast<size_t>(nnz));
  S->val = envalloc<double>(env, static_cast<size_t>(nnz));
  if (!S->src || !S->beg || !S->end || !S->rhs || !S->ind || !S->val) {
    freeliftrowset(env, &S);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  int64_t pos = 0;
  for (int k = 0; k < L.count; k++) {
    const CutRec *c = L.cuts[k];
    if (c->sense != '<' || (level == 1 && !holds(c, cand))) continue;
    int r = S->n++;
    S->src[r] = k;
    S->beg[r] = pos;
    for (int t = 0; t < c->nnz; t++) {
      S->ind[pos] = c->indices[t];
      S->val[pos++] = c->coefs[t];
    }
    S->end[r] = pos;
    S->rhs[r] = c->rhs;
    pos += spare;
  }
  S->nnz = pos;
  if (level == 1 && !indexcolumns(env, S, ncols, cand)) {
    freeliftrowset(env, &S);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  *out = S;
  return 0;
}

void liftwithprobe(LiftRowSet *S, int x, double xs, const DomainStore *down, const DomainStore *up,
                   WorkCounter *counter) {
  if (!S) return;
  if (S->level == 1) {
    for (int t = S->colstart[x]; t < S->colstart[x + 1]; t++) liftone(S, S->collist[t], x, xs, down, up, counter);
  } else {
    for (int k = 0; k < S->n; k++) liftone(S, k, x, xs, down, up, counter);
  }
}

int addliftedcuts(LiftRowSet *S, MipWork *mip, NodeHandle *node, const double *xs, WorkCounter *counter) {
  if (!S || S->lifts == 0) return 0;
  const CutList &L = mip->cutpool->poollist;
  for (int k = 0; k < S->n; k++) {
    if (S->src[k] < S->poolcount) continue;
    int src = S->src[k] - S->poolcount;
    double v = -S->rhs[k], norm = 0;
    for (int64_t t = S->beg[k]; t < S->end[k]; t++) {
      v += S->val[t] * xs[S->ind[t]];
      norm += S->val[t] * S->val[t];
    }
    workcounteradd(counter, 2.0 * static_cast<double>(S->end[k] - S->beg[k]));
    if (!(v > 0 && v * v > 1e-5 * norm)) continue;
    // The pool's list is not changed while probing holds the copy.
    const CutRec *c = src < L.count ? L.cuts[src] : nullptr;
    int type = c ? c->type : 0, rank = c ? c->origin : 1;
    int len = static_cast<int>(S->end[k] - S->beg[k]);
    if (int rc = addsepcut(node, len, S->ind + S->beg[k], S->val + S->beg[k], '<', type, rank, 0, S->rhs[k], 1.0,
                           0, counter))
      return rc;
  }
  return 0;
}

}  // namespace tvk
