// Fixing, in one sweep, many columns whose bounds are almost equal, as long
// as the activity of every row, and the objective, move by at most a budget
// in total. Meant for very large models, where such columns come by the
// thousand.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/prepstubs.h"
#include "presolve/redlog.h"
#include "runtime/sort.h"

namespace tvk {

namespace {

bool livecolentry(const PresolveModel *pm, int64_t e) {
  int r = pm->colind[e];
  return r != -1 && pm->rowcnt[r] >= 0;
}

// The value a nearly fixed column takes: 0 when its range holds 0, else
// the bound nearer to 0.
double fixvalue(double lb, double ub) {
  if (lb <= 0.0 && 0.0 <= ub) return 0.0;
  return lb + ub >= 0 ? lb : ub;
}

// Column j is accepted when no row's accumulated range would exceed the
// budget with it, and neither would the objective's (*objmove): held at
// one value, j gives up whatever its cost would gain over its range, so a
// tiny range with a large cost is no tiny change. Its range then enters the
// accumulators, maxrel summing the upper and minrel the lower contributions
// of each row. Work goes to *units.
bool accept(PresolveModel *pm, int j, double budget, double *objmove, double *units) {
  double lb = pm->lb[j], ub = pm->ub[j], range = ub - lb;
  double costmove = std::fabs(pm->obj[j]) * range;
  int64_t b = pm->colbeg[j];
  int len = std::max(pm->collen[j], 0);
  if (costmove + *objmove > budget) {
    *units += 6.0;
    return false;
  }
  for (int p = 0; p < len; p++) {
    if (!livecolentry(pm, b + p)) continue;
    int r = pm->colind[b + p];
    if (std::fabs(pm->colval[b + p]) * range + (pm->maxrel[r] - pm->minrel[r]) > budget) {
      *units += 6.0 * (p + 1);
      return false;
    }
  }
  *units += 6.0 * (len + 1);
  *objmove += costmove;
  for (int p = 0; p < len; p++) {
    if (!livecolentry(pm, b + p)) continue;
    int r = pm->colind[b + p];
    double a = pm->colval[b + p];
    pm->maxrel[r] += a * (a > 0 ? ub : lb);
    pm->minrel[r] += a * (a > 0 ? lb : ub);
  }
  *units += 6.0 * len + 7;
  return true;
}

// Column j leaves the model at v; its bounds and cost stay as they were.
int fixaway(Env *env, PresolveModel *pm, int j, double v) {
  int rc = redlogfixcolarr(env, pm, j, v);
  if (rc) return rc;
  pm->objconst += v * pm->obj[j];
  int64_t b = pm->colbeg[j];
  for (int64_t e = b; e < b + std::max(pm->collen[j], 0); e++) {
    if (!livecolentry(pm, e)) continue;
    int r = pm->colind[e];
    pm->rhs[r] -= v * pm->colval[e];
    pm->rowcnt[r]--;
    pm->colind[e] = -1;
  }
  pm->colcnt[j] = -2;
  pm->collen[j] = -1;
  return 0;
}

}  // namespace

int prepfixsmallrange(PresolveModel *pm, Env *env) {
  int n = pm->ncols;
  double fixtol = env->TORV_PAR_FIXTOL, f;
  int batch;
  if (fixtol < 0) {
    if (n < 10000 || env->TORV_PAR_INTBASIS > 0) return 0;
    f = 1e-8;
    batch = std::max(5000, static_cast<int>(0.2 * n));
  } else {
    if (fixtol <= 1e-10) return 0;
    f = fixtol;
    batch = 1;
  }
  PrepDscratchHold hold(env, pm);
  if (hold.rc) return hold.rc;
  int32_t *cand = pm->iscratch0;
  double *key = pm->dscratch0;
  int c = 0;
  for (int j = 0; j < n; j++) {
    if (pm->colcnt[j] < 0 || pm->colflags[j]) continue;
    double range = pm->ub[j] - pm->lb[j];
    if (range < -env->FeasibilityTol) {
      pm->verdict[0] = j;
      return 3;
    }
    if (range > 1e-10 && range <= f) {
      cand[c] = j;
      key[c++] = range;
    }
  }
  if (c < batch) return 0;
  for (int r = 0; r < pm->nrows; r++) pm->maxrel[r] = pm->minrel[r] = 0.0;
  sortdblint(c, key, cand);
  double units = 4.0 * c * std::log2(c + 1.0);
  int accepted = 0;
  double objmove = 0.0;
  for (int t = 0; t < c; t++)
    if (accept(pm, cand[t], 2.0 * f, &objmove, &units)) cand[accepted++] = cand[t];
  int rc = 0;
  if (accepted >= batch && accepted > 0) {
    for (int t = 0; t < accepted && !rc; t++) {
      int j = cand[t];
      rc = fixaway(env, pm, j, fixvalue(pm->lb[j], pm->ub[j]));
      units += 5;
    }
    int last = cand[accepted - 1];
    if (!rc) pm->maxfixrange = pm->ub[last] - pm->lb[last];
  }
  prepcharge(pm, units);
  return rc;
}

}  // namespace tvk
