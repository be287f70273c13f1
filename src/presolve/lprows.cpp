// Row reductions of the LP presolve on the compressed form: empty rows and
// rows whose side is too large ever to bind, singleton rows turned into
// column bounds, and forcing rows whose extreme activity equals their side,
// which fix every column of the row.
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

// The verdict of a row that cannot hold; first names the column when one
// is involved, else the row itself.
int infeasible(PresolveModel *pm, int first, int row) {
  pm->verdict[0] = first;
  pm->verdict[2] = row;
  return 3;
}

// What a singleton row says about its column.
enum Code {
  SR_ALONE = 0,       // nothing safe to do
  SR_LOWER = 1,       // new lower bound
  SR_UPPER = 2,       // new upper bound
  SR_FIX = 3,         // fix the column
  SR_REDUNDANT = 4,   // the bounds already imply the row
  SR_CANDIDATE = 5,   // the row looks violated beyond the tolerance
};

// Classifies the singleton row a x_j (<= or =) rhs with w = rhs / a; the
// tests of each case are made in this order.
int classify(bool eq, double a, double w, double lb, double ub, double tol) {
  double abs = std::fabs(a);
  if (!eq && a > 0) {
    if (w >= ub - 1e-10) return SR_REDUNDANT;
    if (w < lb - tol) return SR_CANDIDATE;
    if (w >= lb - 10.0 * tol / abs) return SR_UPPER;
    return SR_ALONE;
  }
  if (!eq) {
    if (w <= lb + 1e-10) return SR_REDUNDANT;
    if (w > ub + tol) return SR_CANDIDATE;
    if (w <= ub + 10.0 * tol / abs) return SR_LOWER;
    return SR_ALONE;
  }
  if (w < lb - tol || w > ub + tol) return SR_CANDIDATE;
  if (w < lb - tol / abs || w > ub + tol / abs) return SR_ALONE;
  if (lb + 1e-10 < w && w < ub - 1e-10) return SR_FIX;
  if (w >= ub - 1e-10 && w > lb + 1e-10) return SR_LOWER;
  if (w <= lb + 1e-10 && w < ub - 1e-10) return SR_UPPER;
  return SR_REDUNDANT;
}

// The row's single live entry leaves it and the row is gone (count -1).
void dropsingleton(PresolveModel *pm, int r, int64_t e, int j) {
  preppushcol(pm->stacks, j);
  pm->rowind[e] = -1;
  pm->rowcnt[r] = -1;
  pm->colcnt[j]--;
}

}  // namespace

int prepremoveemptyrowsarr(PresolveModel *pm, Env *env) {
  double tol = env->FeasibilityTol;
  int m = pm->nrows, removed = 0;
  for (int r = 0; r < m; r++) {
    int cnt = pm->rowcnt[r];
    if (cnt < 0) continue;
    bool eq = pm->sense[r] == '=';
    double rhs = pm->rhs[r];
    if (cnt == 0) {
      if ((eq && std::fabs(rhs) > tol) || (!eq && rhs < -tol)) {
        pm->nrowsdel += removed;
        prepchargeraw(pm, 5.0 * (r + 1));
        return infeasible(pm, r, r);
      }
      pm->rowcnt[r] = -1;
      removed++;
      continue;
    }
    if (eq || rhs < 1e20) continue;
    // A side this large never binds: the row goes without its columns
    // being revisited, since none of them loses anything it relied on.
    for (int64_t e = pm->rowbeg[r]; e < rowend(pm, r); e++) {
      if (!liverowentry(pm, e)) continue;
      pm->colcnt[pm->rowind[e]]--;
      pm->rowind[e] = -1;
    }
    prepchargeraw(pm, 3.0 * pm->rowlen[r]);
    pm->rowcnt[r] = -2;
    removed++;
  }
  prepchargeraw(pm, 5.0 * m);
  pm->nrowsdel += removed;
  return 0;
}

int prepsingletonrowsarr(PresolveModel *pm, Env *env) {
  double tol = env->FeasibilityTol, inf = env->TORV_PAR_INFBOUND;
  int count = 0;
  int32_t *rows = nullptr;
  prepgetrowstack(pm->stacks, &count, &rows);
  int reduced = 0;
  int rc = 0;
  for (int t = 0; t < count && !rc; t++) {
    int r = rows[t];
    if (pm->rowcnt[r] != 1) continue;
    int64_t e = pm->rowbeg[r], end = rowend(pm, r);
    while (e < end && !liverowentry(pm, e)) e++;
    prepchargeraw(pm, 2.0 * pm->rowlen[r]);
    if (e >= end) continue;
    int j = pm->rowind[e];
    double a = pm->rowval[e];
    if (std::fabs(a) < 1e-8) continue;
    bool eq = pm->sense[r] == '=';
    double lb = pm->lb[j], ub = pm->ub[j], rhs = pm->rhs[r];
    double w = rhs / a;
    int code = classify(eq, a, w, lb, ub, tol);
    if (code == SR_ALONE) continue;
    if (code == SR_REDUNDANT) {
      dropsingleton(pm, r, e, j);
      reduced++;
      continue;
    }
    if (code == SR_CANDIDATE) {
      // Violated by the bound alone, yet the row's own activity may still
      // hold within the tolerance; only then is it left in place.
      if (pm->minrel[r] >= tol || (eq && pm->maxrel[r] <= -tol)) {
        rc = infeasible(pm, j, r);
        break;
      }
      continue;
    }
    if (code == SR_UPPER && w < lb) {
      double w2 = (a > 0 ? rhs + tol : rhs - tol) / a;
      w = w2 >= lb ? lb : w2;
    } else if (code == SR_LOWER && w > ub) {
      double w2 = (a > 0 ? rhs - tol : rhs + tol) / a;
      w = w2 <= ub ? ub : w2;
    }
    if (pm->mode == 0 && pm->primalonly == 0 && (rc = redlogsingletonrow(env, pm, j, r, code, a, w))) break;
    double nlb = lb, nub = ub;
    if (code == SR_LOWER) {
      nlb = w < ub ? w : ub;
    } else if (code == SR_UPPER) {
      nub = std::max(w, lb);
    } else {
      nlb = nub = w;
    }
    prepupdateactivityarr(pm, j, lb, ub, nlb, nub, inf);
    pm->lb[j] = nlb;
    pm->ub[j] = nub;
    dropsingleton(pm, r, e, j);
    reduced++;
    if (code == SR_FIX) rc = prepfixcolarr(env, pm, j, 1, w, inf);
  }
  pm->nrowsdel += reduced;
  return rc;
}

int prepforcingrowsarr(PresolveModel *pm, Env *env) {
  double tol = env->FeasibilityTol, inf = env->TORV_PAR_INFBOUND;
  int count = 0;
  int32_t *rows = nullptr;
  prepdirtyrows(pm->stacks, pm, &count, &rows);
  int forced = 0;
  int rc = 0;
  for (int t = 0; t < count && !rc; t++) {
    int r = rows[t];
    if (pm->rowcnt[r] < 2) continue;
    double sigma;
    if (pm->mininf[r] == 0 && -1e-10 < pm->minrel[r] && pm->minrel[r] < tol)
      sigma = 1.0;
    else if (pm->sense[r] == '=' && pm->maxinf[r] == 0 && -tol < pm->maxrel[r] && pm->maxrel[r] < 1e-10)
      sigma = -1.0;
    else
      continue;
    int64_t b = pm->rowbeg[r], end = rowend(pm, r);
    bool narrow = false;
    for (int64_t e = b; e < end && !narrow; e++) {
      if (!liverowentry(pm, e)) continue;
      int k = pm->rowind[e];
      narrow = std::fabs((pm->ub[k] - pm->lb[k]) * pm->rowval[e]) < 100.0 * tol;
    }
    prepchargeraw(pm, 5.0 * pm->rowlen[r]);
    // A column whose whole range moves the row by less than the tolerance
    // would be fixed on the strength of rounding alone.
    if (narrow) continue;
    if ((rc = redlogforcingrowarr(env, pm, r, sigma))) break;
    pm->rowcnt[r] = -1;
    for (int64_t e = b; e < end; e++) {
      if (!liverowentry(pm, e)) continue;
      int k = pm->rowind[e];
      double a = pm->rowval[e];
      pm->rowind[e] = -1;
      pm->colcnt[k]--;
      bool low = (a > 0) == (sigma > 0);
      if ((rc = prepfixcolarr(env, pm, k, 1, low ? pm->lb[k] : pm->ub[k], inf))) break;
    }
    pm->rowcnt[r] = -2;
    prepchargeraw(pm, 12.0 * pm->rowlen[r]);
    forced++;
  }
  pm->nrowsdel += forced;
  return rc;
}

}  // namespace tvk
