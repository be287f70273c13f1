// Rows that one round of bound propagation proves redundant or violated.
// The propagated bounds live in scratch arrays only: they are implied by
// the rows, so a row that cannot bind over them can go, but the model's
// own bounds are left as they are.
#include "presolve/lpredund.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/prepstubs.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

int64_t rowend(const PresolveModel *pm, int r) { return pm->rowbeg[r] + std::max(pm->rowlen[r], 0); }

bool liverowentry(const PresolveModel *pm, int64_t e) {
  int j = pm->rowind[e];
  return j != -1 && pm->colcnt[j] >= 0;
}

// A row's count is that of its live entries: when it equals the stored
// length, every stored entry is live and the walks need no test per entry.
bool allliverow(const PresolveModel *pm, int r) {
  bool all = pm->rowcnt[r] == pm->rowlen[r];
#ifndef NDEBUG
  for (int64_t e = pm->rowbeg[r]; all && e < rowend(pm, r); e++) assert(liverowentry(pm, e));
#endif
  return all;
}

// The model's bounds into L and U: all of them, or only those of the
// columns of the listed rows.
void copybounds(PresolveModel *pm, const int32_t *rows, int n, double *L, double *U) {
  if (L == pm->lb && U == pm->ub) return;
  bool all = static_cast<double>(n) * static_cast<double>(pm->nnz) > 0.3 * (pm->nrows + 1.0) || pm->nqc > 0;
  if (all) {
    size_t bytes = sizeof(double) * static_cast<size_t>(std::max(pm->ncols, 0));
    if (bytes) {
      std::memcpy(L, pm->lb, bytes);
      std::memcpy(U, pm->ub, bytes);
    }
    return;
  }
  for (int t = 0; t < n; t++) {
    int r = rows[t];
    if (pm->rowcnt[r] <= 0) continue;
    for (int64_t e = pm->rowbeg[r]; e < rowend(pm, r); e++) {
      if (!liverowentry(pm, e)) continue;
      int k = pm->rowind[e];
      L[k] = pm->lb[k];
      U[k] = pm->ub[k];
    }
    prepchargeraw(pm, 6.0 * pm->rowlen[r]);
  }
}

// A candidate bound that improves on the current one by more than the
// margin (100 times the tolerance) is taken; 3 when it crosses the
// opposite bound.
int applylower(PresolveModel *pm, int k, double l, double *L, const double *U, double tol, double margin,
               int *changes) {
  if (!(l > -1e8 && l > L[k] + margin)) return 0;
  if (l > U[k] + tol) {
    pm->verdict[0] = k;
    return 3;
  }
  L[k] = l;
  (*changes)++;
  return 0;
}

int applyupper(PresolveModel *pm, int k, double u, const double *L, double *U, double tol, double margin,
               int *changes) {
  if (!(u < 1e8 && u < U[k] - margin)) return 0;
  if (u < L[k] - tol) {
    pm->verdict[0] = k;
    return 3;
  }
  U[k] = u;
  (*changes)++;
  return 0;
}

// Calls f(k, a) for the entries a of row r in live columns k, in storage
// order from position from on, passing over those below small in size; a nonzero result of f
// ends the walk with it. The arrays are held in locals: the bound stores of
// f would otherwise force them to be read again on every entry.
template <class F> int eachmovingentry(PresolveModel *pm, int r, int64_t from, double small, F f) {
  const int32_t *ind = pm->rowind, *ccnt = pm->colcnt;
  const double *val = pm->rowval;
  if (allliverow(pm, r)) {
    for (int64_t e = from, end = rowend(pm, r); e < end; e++) {
      double a = val[e];
      if (std::fabs(a) < small) continue;
      if (int rc = f(ind[e], a)) return rc;
    }
    return 0;
  }
  for (int64_t e = from, end = rowend(pm, r); e < end; e++) {
    int k = ind[e];
    if (k == -1 || ccnt[k] < 0) continue;
    double a = val[e];
    if (std::fabs(a) < small) continue;
    if (int rc = f(k, a)) return rc;
  }
  return 0;
}

// The columns of row r against its activities (act). Every row bounds a
// column from its minimum: the upper bound of a positive entry, the lower
// bound of a negative one. An equation also bounds the other side from its
// maximum. A candidate needs the activity without infinite contributions,
// or with one that the column's own bound brings. The other candidates the
// rules name are the bounds themselves (L, U) or the model's bounds, which
// never bind: L and U start at them and only tighten, and applylower and
// applyupper take no bound that does not improve. An entry below small or
// of at most 1e-8 in size moves nothing.
template <bool EQ>
int propagatecolumns(PresolveModel *pm, int r, double *L, double *U, double tol, double inf, double small,
                     const PrepRowActivity &act, int *changes) {
  const int mininf = act.mininf, maxinf = act.maxinf;
  const double minrel = act.minrel, maxrel = act.maxrel;
  const double mminus = std::min(minrel, 0.0), mplus = std::max(maxrel, 0.0);
  const double margin = 100.0 * tol;
  return eachmovingentry(pm, r, pm->rowbeg[r], small, [=](int k, double a) {
    bool haslo = false, hasup = false;
    double l = 0, u = 0;
    if (a > 1e-8) {
      if (mininf == 0)
        hasup = true, u = L[k] - mminus / a;
      else if (mininf == 1 && L[k] <= -inf)
        hasup = true, u = -minrel / a;
      if (EQ && maxinf == 0)
        haslo = true, l = U[k] - mplus / a;
      else if (EQ && maxinf == 1 && U[k] >= inf)
        haslo = true, l = -maxrel / a;
    } else if (a < -1e-8) {
      if (mininf == 0)
        haslo = true, l = U[k] - mminus / a;
      else if (mininf == 1 && U[k] >= inf)
        haslo = true, l = -minrel / a;
      if (EQ && maxinf == 0)
        hasup = true, u = L[k] - mplus / a;
      else if (EQ && maxinf == 1 && L[k] <= -inf)
        hasup = true, u = -maxrel / a;
    } else {
      return 0;
    }
    int rc = haslo ? applylower(pm, k, l, L, U, tol, margin, changes) : 0;
    if (!rc && hasup) rc = applyupper(pm, k, u, L, U, tol, margin, changes);
    return rc;
  });
}

// For a row without infinite contributions on its usable sides: the
// position of its first live entry whose range term |a| (U - L) the slack
// of each usable side (-minrel^- and, for an equation, maxrel^+) does not
// cover, with room for the roundings of the term; the row's end when it
// covers them all. A covered entry gets no candidate that improves by the
// margin, as each lies at or beyond its column's other bound.
int64_t firstuncovered(const PresolveModel *pm, int r, const double *L, const double *U, bool eq, double minrel,
                       double maxrel) {
  double slack = -std::min(minrel, 0.0);
  if (eq) slack = std::min(slack, std::max(maxrel, 0.0));
  const int32_t *ind = pm->rowind, *ccnt = pm->colcnt;
  const double *val = pm->rowval;
  const int64_t end = rowend(pm, r);
  if (allliverow(pm, r)) {
    for (int64_t e = pm->rowbeg[r]; e < end; e++) {
      int k = ind[e];
      if (!(slack >= std::fabs(val[e]) * (U[k] - L[k]) * (1.0 + 1e-12))) return e;
    }
    return end;
  }
  for (int64_t e = pm->rowbeg[r]; e < end; e++) {
    int k = ind[e];
    if (k == -1 || ccnt[k] < 0) continue;
    if (!(slack >= std::fabs(val[e]) * (U[k] - L[k]) * (1.0 + 1e-12))) return e;
  }
  return end;
}

// propagatecolumns for a row whose usable sides have no infinite
// contribution (the minimum of an inequality, both sides of an equation),
// the common case: the candidates of each entry come from the sides alone,
// and the counts need no test per entry.
//
// The entries before position from (firstuncovered) get no candidate that
// improves by the margin; the walk starts there.
template <bool EQ>
int propagatefinite(PresolveModel *pm, int r, int64_t from, double *L, double *U, double tol, double small,
                    const PrepRowActivity &act, int *changes) {
  const double mminus = std::min(act.minrel, 0.0), mplus = std::max(act.maxrel, 0.0);
  const double margin = 100.0 * tol;
  return eachmovingentry(pm, r, from, small, [=](int k, double a) {
    int rc = 0;
    if (a > 1e-8) {
      double u = L[k] - mminus / a;
      if (EQ) rc = applylower(pm, k, U[k] - mplus / a, L, U, tol, margin, changes);
      if (!rc) rc = applyupper(pm, k, u, L, U, tol, margin, changes);
    } else if (a < -1e-8) {
      double l = U[k] - mminus / a;
      double u = EQ ? L[k] - mplus / a : 0.0;
      rc = applylower(pm, k, l, L, U, tol, margin, changes);
      if (EQ && !rc) rc = applyupper(pm, k, u, L, U, tol, margin, changes);
    }
    return rc;
  });
}

// Tightens the bounds of the columns of row r from its activity over L, U,
// which is left in *act.
int propagaterow(PresolveModel *pm, int r, double *L, double *U, double tol, double inf, int *changes,
                 PrepRowActivity *act) {
  int maxinf = 0, mininf = 0;
  double maxrel = 0, minrel = 0;
  preprowactivityarr(pm, r, L, U, pm->rhs[r], inf, &maxinf, &mininf, &maxrel, &minrel);
  *act = PrepRowActivity{maxrel, minrel, maxinf, mininf};
  double range = maxrel - minrel;
  if (range > 1e13) return 0;
  double s = range > 1 ? std::min(range, 1e6) : 1.0;
  bool eq = pm->sense[r] == '=';
  // With two infinite contributions on each usable side every candidate is
  // the column's current bound (the model's bounds are never looser).
  if (mininf >= 2 && (!eq || maxinf >= 2)) return 0;
  if (mininf == 0 && (!eq || maxinf == 0)) {
    int64_t from = firstuncovered(pm, r, L, U, eq, minrel, maxrel);
    if (from == rowend(pm, r)) return 0;
    if (!eq) return propagatefinite<false>(pm, r, from, L, U, tol, s * 1e-10, *act, changes);
    return propagatefinite<true>(pm, r, from, L, U, tol, s * 1e-10, *act, changes);
  }
  if (!eq) return propagatecolumns<false>(pm, r, L, U, tol, inf, s * 1e-10, *act, changes);
  return propagatecolumns<true>(pm, r, L, U, tol, inf, s * 1e-10, *act, changes);
}

// The propagation over the n listed rows. With keep, the activity each
// listed row with entries was summed over is stored at its position, and
// *valid becomes the first position from which on no bound moved any more:
// the records there hold over the final bounds.
int propagaterows(PresolveModel *pm, Env *env, const int32_t *rows, int n, double *L, double *U, int *changes,
                  PrepRowActivity *keep, int *valid) {
  *changes = 0;
  if (valid) *valid = n;
  copybounds(pm, rows, n, L, U);
  if (env->TORV_PAR_PREBOUND == 0) return 0;
  double tol = env->FeasibilityTol, inf = env->TORV_PAR_INFBOUND;
  int after = 0;
  PrepRowActivity act;
  for (int t = 0; t < n; t++) {
    int r = rows[t];
    if (pm->rowcnt[r] <= 0) continue;
    int before = *changes;
    int rc = propagaterow(pm, r, L, U, tol, inf, changes, keep ? &keep[t] : &act);
    if (*changes != before) after = t + 1;
    prepchargeraw(pm, 12.0 * pm->rowlen[r]);
    if (rc) return rc;
  }
  if (pm->mode == 0 && pm->nqc > 0) return presolvequad(env, pm, L, U, 0, 0);
  if (valid) *valid = after;
  return 0;
}

}  // namespace

int prepboundpropagatearr(PresolveModel *pm, Env *env, const int32_t *rows, int n, double *L, double *U,
                          int *changes) {
  return propagaterows(pm, env, rows, n, L, U, changes, nullptr, nullptr);
}

int prepredundantrowsarr(PresolveModel *pm, Env *env) {
  double tol = env->FeasibilityTol, inf = env->TORV_PAR_INFBOUND;
  int count = 0;
  int32_t *rows = nullptr;
  prepdirtyrows(pm->stacks, pm, &count, &rows);
  PrepDscratchHold hold(env, pm);
  if (hold.rc) return hold.rc;
  double *L = pm->dscratch2, *U = pm->dscratch0;
  // The rows' activities from the propagation, reused where no bound moved
  // after them; without the block every row is summed again.
  PrepRowActivity *kept = count > 0 ? envalloc<PrepRowActivity>(env, static_cast<size_t>(count)) : nullptr;
  EnvArrayGuard<PrepRowActivity> keptguard(env, kept);
  int changes = 0, valid = count;
  int rc = propagaterows(pm, env, rows, count, L, U, &changes, kept, kept ? &valid : nullptr);
  if (rc) return rc;
  int removed = 0;
  for (int t = 0; t < count && !rc; t++) {
    int r = rows[t];
    int cnt = pm->rowcnt[r];
    if (cnt < 0) continue;
    bool eq = pm->sense[r] == '=';
    double rhs = pm->rhs[r];
    if (cnt == 0) {
      if (rhs >= -tol && (rhs <= tol || !eq)) {
        pm->rowcnt[r] = -1;
        removed++;
      } else {
        pm->verdict[0] = pm->verdict[2] = r;
        rc = 3;
      }
      continue;
    }
    int maxinf = 0, mininf = 0;
    double maxrel = 0, minrel = 0;
    if (t >= valid) {
      const PrepRowActivity &a = kept[t];
      maxinf = a.maxinf;
      mininf = a.mininf;
      maxrel = a.maxrel;
      minrel = a.minrel;
      prepchargeraw(pm, 5.0 * pm->rowlen[r]);
    } else {
      preprowactivityarr(pm, r, L, U, rhs, inf, &maxinf, &mininf, &maxrel, &minrel);
    }
    double range = maxrel - minrel;
    double scale = range > 1 ? std::min(range, 1e4) : 1.0;
    bool never = mininf == 0 && minrel > tol * scale;       // cannot be satisfied
    bool slack = maxinf == 0 && maxrel < -tol * scale;      // cannot bind
    if (never || (eq && slack)) {
      pm->verdict[0] = pm->verdict[2] = r;
      rc = 3;
    } else if (!eq && slack) {
      prepremoverowarr(pm, r);
      removed++;
    }
  }
  pm->nrowsdel += removed;
  prepchargeraw(pm, 5.0 * count);
  return rc;
}

}  // namespace tvk
