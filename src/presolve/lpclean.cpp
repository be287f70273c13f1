// Cheap clean-ups of the compressed working model that the LP presolve runs
// early and in every pass: rows that changed lose what is empty, what can
// never be violated and, on request, coefficients too small to matter;
// columns without entries go to the bound their cost prefers, and columns
// whose bounds have met are fixed.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/prepstubs.h"
#include "presolve/redlog.h"

namespace tvk {

namespace {

bool liverowentry(const PresolveModel *pm, int64_t e) {
  int j = pm->rowind[e];
  return j != -1 && pm->colcnt[j] >= 0;
}

int64_t rowend(const PresolveModel *pm, int r) { return pm->rowbeg[r] + std::max(pm->rowlen[r], 0); }

bool redundant(const PresolveModel *pm, int r, double tol) {
  if (pm->maxinf[r] != 0 || !(pm->maxrel[r] < tol)) return false;
  return pm->sense[r] != '=' || (pm->mininf[r] == 0 && pm->minrel[r] > -tol);
}

void removeredundant(PresolveModel *pm, int r) {
  preppushrowcols(pm->stacks, pm, r);
  for (int64_t e = pm->rowbeg[r]; e < rowend(pm, r); e++) {
    if (!liverowentry(pm, e)) continue;
    pm->colcnt[pm->rowind[e]]--;
    pm->rowind[e] = -1;
  }
  prepchargeraw(pm, 4.0 * pm->rowlen[r]);
  pm->rowcnt[r] = -2;
}

// Entry e of row r (column k) leaves both sides of the matrix; its lower
// bound's share moves into the side.
void dropentry(PresolveModel *pm, int r, int64_t e) {
  int k = pm->rowind[e];
  preppushcol(pm->stacks, k);
  pm->rhs[r] -= pm->rowval[e] * pm->lb[k];
  pm->rowcnt[r]--;
  pm->colcnt[k]--;
  pm->rowind[e] = -1;
  int64_t b = pm->colbeg[k];
  for (int64_t f = b; f < b + std::max(pm->collen[k], 0); f++)
    if (pm->colind[f] == r) {
      pm->colind[f] = -1;
      break;
    }
}

// Drops the coefficients of row r whose whole range moves the row by a
// negligible amount; returns how many went.
int dropsmall(PresolveModel *pm, int r, double tol, double cap) {
  int dropped = 0;
  // Dropping moves no entry: the row's range and values stay put.
  const int64_t end = rowend(pm, r);
  const double *val = pm->rowval;
  for (int64_t e = pm->rowbeg[r]; e < end; e++) {
    // Only a coefficient below the cap can go: tested first, it needs no
    // column data, and in an LP it rules out nearly every entry.
    double a = std::fabs(val[e]);
    if (!(a < cap) || !liverowentry(pm, e)) continue;
    int k = pm->rowind[e];
    if (a * (pm->ub[k] - pm->lb[k]) * pm->rowcnt[r] < 0.01 * tol) {
      dropentry(pm, r, e);
      dropped++;
    }
  }
  prepchargeraw(pm, 9.0 * pm->rowlen[r]);
  return dropped;
}

// The value an empty column takes: the bound its cost prefers, or for a
// negligible cost the bound nearest that preference that is finite.
// false when the preferred bound is infinite (the objective is unbounded).
bool emptyvalue(double c, double lb, double ub, double tolc, double inf, double *v) {
  if (c > tolc) {
    *v = lb;
    return lb > -inf;
  }
  if (c < -tolc) {
    *v = ub;
    return ub < inf;
  }
  if (c >= 0)
    *v = lb > -inf ? lb : ub < inf ? ub : 0.0;
  else
    *v = ub < inf ? ub : lb > -inf ? lb : 0.0;
  return true;
}

}  // namespace

int prepcleanrowsarr(PresolveModel *pm, Env *env, int coefs) {
  double cap = pm->mode == 1 || pm->nqc > 0 ? 1e100 : 0.1 * env->OptimalityTol;
  double tol = env->FeasibilityTol;
  int count = 0;
  int32_t *rows = nullptr;
  prepdirtyrows(pm->stacks, pm, &count, &rows);
  int removed = 0, nlost = 0;
  int32_t *lost = pm->rowint;
  for (int t = 0; t < count; t++) {
    int r = rows[t];
    int cnt = pm->rowcnt[r];
    if (cnt < 0) continue;
    if (cnt == 0) {
      if (pm->rhs[r] < -tol || (pm->rhs[r] > tol && pm->sense[r] == '=')) {
        pm->verdict[0] = pm->verdict[2] = r;
        pm->nrowsdel += removed;
        return 3;
      }
      pm->rowcnt[r] = -1;
      removed++;
    } else if (redundant(pm, r, tol)) {
      removeredundant(pm, r);
      removed++;
    } else if (coefs == 1) {
      int dropped = dropsmall(pm, r, tol, cap);
      if (dropped > 0) {
        preppushrow(pm->stacks, r);
        lost[nlost++] = r;
        pm->ncoefmod += dropped;
      }
    }
  }
  pm->nrowsdel += removed;
  if (nlost > 0) prepcomputeactivityarr(pm, env, nlost, lost);
  return 0;
}

int prepemptycolsarr(PresolveModel *pm, Env *env) {
  double tolc = env->OptimalityTol, inf = env->TORV_PAR_INFBOUND;
  int n = pm->ncols;
  // The arrays never move here; in locals they are not read again around
  // every record written.
  int32_t *cnt = pm->colcnt;
  const int32_t *flags = pm->colflags;
  const double *lb = pm->lb, *ub = pm->ub;
  for (int j = 0; j < n; j++) {
    if (cnt[j] != 0 || flags[j]) continue;
    double v = 0.0;
    if (!emptyvalue(pm->obj[j], pm->lb[j], pm->ub[j], tolc, inf, &v)) {
      pm->verdict[0] = j;
      return 5;
    }
    // The record of an empty column lists no entries and costs no work:
    // its dead entries are hidden from the writer.
    int len = pm->collen[j];
    pm->collen[j] = 0;
    int rc = redlogfixcolarr(env, pm, j, v);
    pm->collen[j] = len;
    if (rc) return rc;
    pm->objconst += v * pm->obj[j];
    pm->obj[j] = 0.0;
    pm->colcnt[j] = -1;
  }
  prepchargeraw(pm, 8.0 * n);
  for (int j = 0; j < n; j++) {
    if (cnt[j] <= 0 || !(ub[j] < lb[j] + 1e-10)) continue;
    int rc = preptryfixcolarr(env, pm, j, env->FeasibilityTol);
    if (rc) return rc;
  }
  prepchargeraw(pm, 4.0 * n);
  return 0;
}

}  // namespace tvk
