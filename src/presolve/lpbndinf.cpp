// Bound inference of the compressed LP presolve: implied bounds of the
// columns from propagation over the rows prove infeasibility, remove rows
// that cannot bind, and are then installed in the model with a safety
// margin, either as finite bounds of free columns (when no basis is needed
// or much was aggregated) or as tighter bounds of the others.
//
// The propagation of its own fills only infinite bounds, following the rows
// whose activity changed, so it stays cheap when most columns are bounded;
// on very dense columns the general propagation over all rows runs instead.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "presolve/lpredund.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstubs.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

int64_t rowend(const PresolveModel *pm, int r) { return pm->rowbeg[r] + std::max(pm->rowlen[r], 0); }
int64_t colend(const PresolveModel *pm, int j) { return pm->colbeg[j] + std::max(pm->collen[j], 0); }

void storerow(PresolveModel *pm, int r) { pm->verdict[0] = pm->verdict[2] = r; }

struct BoundInference {
  PresolveModel *pm;
  Env *env;
  int n, m;
  double tol, inf;
  double *L, *U;  // the working copies of the bounds
  // Private copies of the row activities for the own propagation.
  int32_t *maxinf = nullptr, *mininf = nullptr;
  double *maxrel = nullptr, *minrel = nullptr;
  int32_t *queue, *mark;
  int nb = 0;     // bounds the own propagation made finite
  int removed = 0;

  BoundInference(PresolveModel *p, Env *e)
      : pm(p), env(e), n(p->ncols), m(p->nrows), tol(e->FeasibilityTol), inf(e->TORV_PAR_INFBOUND),
        L(p->dscratch2), U(p->dscratch0), queue(p->iscratch0), mark(p->marks) {}
  ~BoundInference() {
    envfreearray(env, maxinf);
    envfreearray(env, mininf);
    envfreearray(env, maxrel);
    envfreearray(env, minrel);
  }
  BoundInference(const BoundInference &) = delete;
  BoundInference &operator=(const BoundInference &) = delete;

  int run();
  int general(int *changes);
  int own();
  bool candidate(int r) const;
  int sweep(int r, int *tail);
  int install(int j, double z, bool lower, int *tail);
  int rowcheck(int *changes);
  void installbounds();
  int finalrows();
};

// A row that can still make an infinite bound finite.
bool BoundInference::candidate(int r) const {
  if (pm->rowcnt[r] <= 0 || mininf[r] + maxinf[r] <= 0) return false;
  return mininf[r] < 2 || (pm->sense[r] == '=' && maxinf[r] < 2);
}

// The general propagation over every row with entries.
int BoundInference::general(int *changes) {
  int k = 0;
  for (int r = 0; r < m; r++)
    if (pm->rowcnt[r] >= 1) queue[k++] = r;
  prepchargeraw(pm, 2.0 * m);
  return prepboundpropagatearr(pm, env, queue, k, L, U, changes);
}

// The finite bound z (lower or upper) of column j enters the activities of
// its rows; rows not yet queued are appended. 3 when it crosses the other
// bound.
int BoundInference::install(int j, double z, bool lower, int *tail) {
  if (lower ? z > U[j] + tol : z < L[j] - tol) {
    pm->verdict[0] = j;
    return 3;
  }
  // The arrays in locals: the counts and marks written in the walk would
  // otherwise force them to be read again on every entry.
  const int32_t *cind = pm->colind, *rcnt = pm->rowcnt;
  const double *cval = pm->colval;
  auto enter = [&](int i, double b) {
    bool minside = (b > 0) == lower;
    if (minside) {
      minrel[i] += b * z;
      mininf[i]--;
    } else {
      maxrel[i] += b * z;
      maxinf[i]--;
    }
    if (mark[i] == 0) queue[(*tail)++] = i;
    mark[i] += 2;
  };
  prepeachliveline(pm->colcnt[j] == pm->collen[j], pm->colbeg[j], colend(pm, j), cind, cval, rcnt, enter);
  prepchargeraw(pm, 8.0 * std::max(pm->collen[j], 0));
  (lower ? L : U)[j] = z;
  nb++;
  return 0;
}

// One row of a sweep of the own propagation: its infeasibility test, then
// the infinite bounds of its columns it makes finite.
int BoundInference::sweep(int r, int *tail) {
  bool eq = pm->sense[r] == '=';
  if ((mininf[r] == 0 && minrel[r] > tol) || (eq && maxinf[r] == 0 && maxrel[r] < -tol)) {
    storerow(pm, r);
    return 3;
  }
  if (!candidate(r)) return 0;
  double small = 1e-10 * std::min(std::max(maxrel[r] - minrel[r], 1.0), 1e6);
  // The row's entries and activities in locals; an installed bound may
  // change the activities (the row is among its column's rows), so they
  // are read again after each one.
  const int32_t *rind = pm->rowind, *ccnt = pm->colcnt;
  const double *rval = pm->rowval;
  const int64_t end = rowend(pm, r);
  int32_t mi = mininf[r], xi = maxinf[r];
  double mn = minrel[r], mx = maxrel[r];
  auto entry = [&](int j, double a) -> int {
    if (std::fabs(a) < small) return 0;
    double lb = L[j], ub = U[j];
    // Only an infinite bound is made finite here.
    if (lb > -inf && ub < inf) return 0;
    double lo = -inf, hi = inf;
    if (a > 1e-8) {
      if (mi == 0)
        hi = lb - mn / a;
      else if (mi == 1 && lb <= -inf)
        hi = -mn / a;
      if (eq) {
        if (xi == 0)
          lo = ub - mx / a;
        else if (xi == 1 && ub >= inf)
          lo = -mx / a;
      }
    } else if (a < -1e-8) {
      if (mi == 0)
        lo = ub - mn / a;
      else if (mi == 1 && ub >= inf)
        lo = -mn / a;
      if (eq) {
        if (xi == 0)
          hi = lb - mx / a;
        else if (xi == 1 && lb <= -inf)
          hi = -mx / a;
      }
    }
    int rc;
    bool low = lb <= -inf && lo > -1e8, up = ub >= inf && hi < 1e8;
    if (!low && !up) return 0;
    if (low && (rc = install(j, lo, true, tail))) return rc;
    if (up && (rc = install(j, hi, false, tail))) return rc;
    mi = mininf[r];
    xi = maxinf[r];
    mn = minrel[r];
    mx = maxrel[r];
    return 0;
  };
  if (int rc = prepeachliveline(pm->rowcnt[r] == pm->rowlen[r], pm->rowbeg[r], end, rind, rval, ccnt, entry))
    return rc;
  prepchargeraw(pm, 15.0 * pm->rowlen[r]);
  return 0;
}

// The own propagation: sweeps over the queued rows until no row whose
// activity changed can make another bound finite.
int BoundInference::own() {
  if (m > 0) {
    size_t mm = static_cast<size_t>(m);
    maxinf = envalloc<int32_t>(env, mm);
    mininf = envalloc<int32_t>(env, mm);
    maxrel = envalloc<double>(env, mm);
    minrel = envalloc<double>(env, mm);
    if (!maxinf || !mininf || !maxrel || !minrel) return TVK_ERROR_OUT_OF_MEMORY;
    std::memcpy(maxinf, pm->maxinf, sizeof(int32_t) * mm);
    std::memcpy(mininf, pm->mininf, sizeof(int32_t) * mm);
    std::memcpy(maxrel, pm->maxrel, sizeof(double) * mm);
    std::memcpy(minrel, pm->minrel, sizeof(double) * mm);
  }
  prepchargeraw(pm, 4.0 * m);
  int len = 0;
  for (int r = 0; r < m; r++) {
    bool c = candidate(r);
    mark[r] = c ? 1 : 0;
    if (c) queue[len++] = r;
  }
  prepchargeraw(pm, 8.0 * m);
  int rc = 0;
  while (len > 0) {
    int tail = len;
    for (int p = 0; p < len && !rc; p++) rc = sweep(queue[p], &tail);
    if (rc) {
      for (int p = 0; p < tail; p++) mark[queue[p]] = 0;
      return rc;
    }
    int kept = 0;
    for (int p = 0; p < tail; p++) {
      int r = queue[p];
      if (mark[r] > 1 && candidate(r)) {
        mark[r] = 1;
        queue[kept++] = r;
      } else {
        mark[r] = 0;
      }
    }
    prepchargeraw(pm, 11.0 * tail);
    len = kept;
  }
  return 0;
}

// The rows judged on the own propagation's activities: infeasible rows end
// the call, rows that cannot bind go, the others are propagated over once
// more with the general rules.
int BoundInference::rowcheck(int *changes) {
  int listed = 0;
  for (int r = 0; r < m; r++) {
    if (pm->rowcnt[r] <= 0) continue;
    double f = std::min(std::max(pm->maxrel[r] - pm->minrel[r], 1.0), 1e4) * tol;
    bool never = mininf[r] == 0 && minrel[r] > f;
    bool slack = maxinf[r] == 0 && maxrel[r] < -f;
    if (pm->sense[r] == '=') {
      if (never || slack) {
        storerow(pm, r);
        return 3;
      }
    } else if (slack) {
      prepremoverowarr(pm, r);
      removed++;
      continue;
    } else if (never) {
      storerow(pm, r);
      return 3;
    }
    queue[listed++] = r;
  }
  prepchargeraw(pm, 2.0 * m + 7.0 * listed + 5.0 * removed);
  pm->nrowsdel += removed;
  removed = 0;
  return prepboundpropagatearr(pm, env, queue, listed, L, U, changes);
}

// The implied bounds into the model with a margin of 0.001 (|x| + 1).
void BoundInference::installbounds() {
  auto g = [](double x) { return 0.001 * (std::fabs(x) + 1.0); };
  int eliminated = 0;
  for (int j = 0; j < n; j++) eliminated += pm->colcnt[j] <= -3;
  if (env->Method == 2 || pm->lpsolmode != 0 || eliminated > 0.05 * m) {
    for (int j = 0; j < n; j++) {
      if (pm->colcnt[j] <= 0 || pm->lb[j] > -inf || pm->ub[j] < inf) continue;
      if (pm->colflags[j] & (PCF_QCQUAD | PCF_QCLIN)) continue;
      if (std::fabs(U[j]) < 1e7)
        pm->ub[j] = U[j] + g(U[j]);
      else if (std::fabs(L[j]) < 1e7)
        pm->lb[j] = L[j] - g(L[j]);
    }
    prepchargeraw(pm, 8.0 * n);
    return;
  }
  for (int j = 0; j < n; j++) {
    if (pm->colcnt[j] < 0 || (pm->lb[j] <= -inf && pm->ub[j] >= inf)) continue;
    if (std::fabs(L[j]) < 1e7 && pm->lb[j] < L[j] - g(L[j])) pm->lb[j] = L[j] - g(L[j]);
    if (std::fabs(U[j]) < 1e7 && pm->ub[j] > U[j] + g(U[j])) pm->ub[j] = U[j] + g(U[j]);
  }
  prepchargeraw(pm, 12.0 * n);
}

// Every row judged under the implied bounds once more, and the activity
// records brought to the model's new bounds.
int BoundInference::finalrows() {
  if (m <= 0) return 0;
  int seen = 0;
  double entries = 0;
  int rc = 0;
  for (int r = 0; r < m && !rc; r++) {
    if (pm->rowcnt[r] <= 0) continue;
    seen++;
    entries += pm->rowlen[r];
    int cx, cn;
    double mx, mn;
    // The walk over the implied bounds also sums the row over the model's
    // bounds, which the row keeps as its activities unless it goes.
    PrepRowActivity own;
    preprowactivitybotharr(pm, r, L, U, inf, &cx, &cn, &mx, &mn, &own);
    double f = std::min(std::max(mx - mn, 1.0), 1e4) * tol;
    bool never = cn == 0 && mn > f;
    bool slack = cx == 0 && mx < -f;
    if (pm->sense[r] == '=' ? never || slack : never && !slack) {
      storerow(pm, r);
      rc = 3;
    } else if (pm->sense[r] != '=' && slack) {
      prepremoverowarr(pm, r);
      removed++;
    } else {
      prepsetrowactivityarr(pm, r, own);
    }
  }
  prepchargeraw(pm, 2.0 * m + 6.0 * seen + 5.0 * removed + 10.0 * entries);
  pm->nrowsdel += removed;
  return rc;
}

int BoundInference::run() {
  if (n > 0) {
    std::memcpy(L, pm->lb, sizeof(double) * static_cast<size_t>(n));
    std::memcpy(U, pm->ub, sizeof(double) * static_cast<size_t>(n));
  }
  prepchargeraw(pm, 2.0 * n);
  int o = 0;
  double w = 0;
  for (int j = 0; j < n; j++)
    if (pm->colcnt[j] > 0) {
      o++;
      w += pm->colcnt[j];
    }
  prepchargeraw(pm, 2.0 * n);
  if (n == 0 || o == 0) return 0;
  int k = 0, rc;
  if (pm->matclass == PMC_PM1EQ || w >= 1000.0 * o) {
    if ((rc = general(&k))) return rc;
    if (k == 0) return 0;
  } else {
    if ((rc = own()) || (rc = rowcheck(&k))) return rc;
    if (nb + k == 0) return 0;
  }
  pm->nbndtight += nb + k;
  installbounds();
  return finalrows();
}

}  // namespace

int prepboundsarr(PresolveModel *pm, Env *env) {
  PrepDscratchHold hold(env, pm);
  if (hold.rc) return hold.rc;
  BoundInference b(pm, env);
  return b.run();
}

}  // namespace tvk
