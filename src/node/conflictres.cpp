// Conflict analysis at the end of an infeasible propagation: the row side
// found violated is resolved, newest bound change first, against the
// reasons of the changes it depends on, rounding along the way, for as
// long as the aggregated row stays violated at the bounds of the walk; the
// result is offered to the worker's conflict rows.
#include <algorithm>
#include <cmath>

#include "env/errors.h"
#include "mip/mipwork.h"
#include "mip/relaxext.h"
#include "mip/rowstrength.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "node/conflict.h"
#include "node/conflictpriv.h"
#include "node/node.h"
#include "node/prop.h"
#include "runtime/heap.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

inline void addwork(WorkCounter *c, double w) {
  if (c) c->work += w;
}

bool isrowkind(int kind) { return kind == REASON_MODELROW || kind == REASON_BOUNDROW || kind == REASON_CONFROW; }

// Coefficient of column j in the at-most form of a reason with sign
// sigma; found false when the reason does not hold j.
double reasoncoef(const PropCtx *c, const ReasonView &v, int j, int sigma, bool *found) {
  *found = false;
  if (isrowkind(v.kind)) {
    for (int k = 0; k < v.len; k++)
      if (v.ind[k] == j) {
        *found = true;
        return sigma * v.val[k];
      }
    return 0.0;
  }
  if (v.kind == REASON_IMPL) {
    int b = -1;
    double slope = 0, icpt = 0;
    getvbdfromimpl(c->mip, v.index, &b, &slope, &icpt);
    if (c->mip->bounds->impls[v.index].col == j) {
      *found = true;
      return sigma;
    }
    if (b == j && std::fabs(slope) < 1e30) {
      *found = true;
      return -sigma * slope;
    }
    return 0.0;
  }
  if (v.kind == REASON_CLIQUE)
    for (int k = 0; k < v.len; k++) {
      int lit = v.ind[k];
      if (lit == j || lit == ~j) {
        *found = true;
        return lit >= 0 ? 1.0 : -1.0;
      }
    }
  return 0.0;
}

// Strengthens the aggregation over the global bounds and writes every
// change back.
int strengthenaggr(ConflictRec *r, MipWork *mip, WorkCounter *counter) {
  int n = 0;
  for (int k = 0; k < r->nlisted; k++) {
    int j = r->listed[k];
    if (std::fabs(r->coef[j]) > 1e-10) {
      r->scol[n] = j;
      r->sval[n++] = r->coef[j];
    }
  }
  int len = n, changed = 0;
  double rhs = r->rhs, work = 0.0;
  if (int rc = strengthenrow(mipenv(mip), &len, r->scol, r->sval, &rhs, getgloballb(mip), getglobalub(mip),
                             mip->vtype, 0, 1, &changed, &work))
    return rc;
  addwork(counter, work);
  if (!changed) return 0;
  // The strengthened row replaces the aggregation: the columns it dropped
  // (their terms moved into its rhs) leave it, the others take their new
  // coefficients.
  sortintdbl(len, r->scol, r->sval);
  int listed = r->nlisted;
  for (int k = 0; k < listed; k++) {
    int j = r->listed[k];
    double b = r->coef[j];
    if (std::fabs(b) > 1e-10 && !std::binary_search(r->scol, r->scol + len, j))
      aggraddcoef(r, r->slb, r->sub, j, -b);
  }
  for (int k = 0; k < len; k++) r->sval[k] -= r->coef[r->scol[k]];
  for (int k = 0; k < len; k++) aggraddcoef(r, r->slb, r->sub, r->scol[k], r->sval[k]);
  r->rhs = rhs;
  return 0;
}

// The start row of the analysis.
int addstart(ConflictRec *r, PropCtx *c, WorkCounter *counter) {
  ReasonView v{};
  if (int rc = readreason(c, r->start, &v)) return rc;
  if (v.kind == REASON_NONE) return 0;
  double mu = r->startmult < 0 ? -1.0 : 1.0;
  if (v.kind == REASON_IMPL) {
    int b = -1;
    double slope = 0, icpt = 0;
    getvbdfromimpl(c->mip, v.index, &b, &slope, &icpt);
    if (b < 0 || std::fabs(slope) >= 1e30 || std::fabs(icpt) >= 1e30) return 0;
  }
  if (isrowkind(v.kind)) {
    int best = -1, bestentry = -1;
    for (int k = 0; k < v.len; k++) {
      int h = r->heads[v.ind[k]];
      if (h > bestentry) {
        bestentry = h;
        best = k;
      }
    }
    if (best >= 0 && c->types[v.ind[best]] != 'C' && std::fabs(v.val[best]) > 0.001) {
      int added = 0;
      double divisor = v.kind == REASON_MODELROW ? mu * std::fabs(v.val[best]) : std::fabs(v.val[best]);
      if (int rc = aggrroundrow(r, c->mip, r->slb, r->sub, v.len, v.ind, v.val, v.type, v.rhs, divisor, 0.0, -1,
                                &added, counter))
        return rc;
      if (added) return 0;
    }
  }
  return aggraddreason(r, c, r->slb, r->sub, r->start, counter, mu);
}

// Resolves history entry e (its slot the heap top) against its reason;
// ok false when the column could not be cancelled.
int resolveentry(ConflictRec *r, PropCtx *c, int e, bool *ok, WorkCounter *counter) {
  *ok = false;
  int s = r->slot[e], j = s < r->n ? s : s - r->n;
  double x = r->coef[j];
  int rho = r->reason[e] >> 1, sigma = (r->reason[e] & 1) ? -1 : 1;
  ReasonView v{};
  if (int rc = readreason(c, rho, &v)) return rc;
  bool found = false;
  double a = reasoncoef(c, v, j, sigma, &found);
  if (!found || a == 0.0) return 0;
  if (isrowkind(v.kind) && c->types[j] != 'C' && std::fabs(a) > 0.001 && std::fabs(x / a) < 10000) {
    int added = 0;
    double divisor = v.kind == REASON_MODELROW ? sigma * std::fabs(a) : std::fabs(a);
    if (int rc = aggrroundrow(r, c->mip, r->slb, r->sub, v.len, v.ind, v.val, v.type, v.rhs, divisor, std::fabs(x),
                              j, &added, counter))
      return rc;
    if (added) {
      *ok = std::fabs(r->coef[j]) <= 1e-10;
      return 0;
    }
  }
  double lambda = -x / a;
  if (!(lambda > 1e-4 && lambda < 10000)) return 0;
  if (int rc = aggraddreason(r, c, r->slb, r->sub, rho, counter, sigma * lambda)) return rc;
  *ok = std::fabs(r->coef[j]) <= 1e-10;
  return 0;
}

// The walk over the history; *kept 1 when at least one resolution was kept.
int walkhistory(ConflictRec *r, PropCtx *c, int *kept, WorkCounter *counter) {
  *kept = 0;
  int visited = 0, rc = 0;
  for (int e = r->count - 1; e >= 0; e--) {
    visited++;
    int s = r->slot[e], j = s < r->n ? s : s - r->n;
    bool upper = s < r->n;
    bool top = heaptopint(r->heap) == s;
    double &bound = upper ? r->sub[j] : r->slb[j];
    if (top && r->act > -1e100) {
      // The slot's bound enters the activity: move its term to the old bound.
      double d = r->coef[j];
      r->act = std::fabs(r->old[e]) >= 1e30 ? -1e100 : r->act + d * (r->old[e] - bound);
    }
    bound = r->old[e];
    if (!top) {
      r->heads[s] = r->prev[e];
      continue;
    }
    aggrsave(r);
    bool ok = false;
    if ((rc = resolveentry(r, c, e, &ok, counter))) break;
    if (ok && (rc = strengthenaggr(r, c->mip, counter))) break;
    if (ok) r->act = aggractivity(r, r->slb, r->sub);
    if (!ok || !(r->act > -1e100 && r->act > r->rhs + 1e-6)) {
      aggrrestore(r);
      break;
    }
    aggrkeep(r);
    *kept = 1;
    if (heapsizeint(r->heap) < 2) break;
    r->heads[s] = r->prev[e];
  }
  addwork(counter, 5.0 * visited);
  return rc;
}

int runanalysis(NodeHandle *node, WorkerContext *worker, PropCtx *c, const double *lb, const double *ub,
                double *const childlb[2], double *const childub[2], int *stored, WorkCounter *counter) {
  ConflictRec *r = c->rec;
  int n = r->n;
  r->resolved = 0;
  aggrclear(r, counter);
  std::copy(lb, lb + n, r->slb);
  std::copy(ub, ub + n, r->sub);
  if (int rc = addstart(r, c, counter)) return rc;
  if (heapsizeint(r->heap) == 0) return 0;
  int kept = 0;
  if (int rc = walkhistory(r, c, &kept, counter)) return rc;
  r->resolved = kept;
  if (!kept || r->nnz > n / 5 + 20 || !worker || !node) return 0;
  int len = 0;
  for (int k = 0; k < r->nlisted; k++) {
    int j = r->listed[k];
    if (std::fabs(r->coef[j]) > 1e-10) {
      r->scol[len] = j;
      r->sval[len++] = r->coef[j];
    }
  }
  int added = 0, global = 0;
  if (int rc = addproofrow(worker, node, r->sval, len, r->scol, '<', r->hightype + 1, &added, &global, r->rhs, 1.0,
                           counter))
    return rc;
  if (stored) *stored = added;
  if (global > 0 && childlb && childub) {
    const double *glb = getgloballb(c->mip), *gub = getglobalub(c->mip);
    for (int i = 0; i < 2; i++)
      for (int j = 0; j < n; j++) {
        childlb[i][j] = std::max(childlb[i][j], glb[j]);
        childub[i][j] = std::min(childub[i][j], gub[j]);
      }
  }
  return 0;
}

}  // namespace

int analyzeconflict(NodeHandle *node, WorkerContext *worker, PropCtx *c, const double *lb, const double *ub,
                    double *const childlb[2], double *const childub[2], int *stored, WorkCounter *counter) {
  if (stored) *stored = 0;
  if (c->rec->start < 0 || !c->mip) return 0;
  WorkTimer *timer = c->store ? &c->store->timer : worker ? &worker->meters2[2] : nullptr;
  bool started = timer && !worktimerison(timer);
  if (started) worktimerstart(timer, counter);
  int rc = runanalysis(node, worker, c, lb, ub, childlb, childub, stored, counter);
  if (started) worktimerstop(timer, counter);
  return rc;
}

}  // namespace tvk
