// Column-type steps of the MIP presolve: semi-continuous columns whose
// bounds already decide them become ordinary columns (or are fixed at 0),
// and columns that appear in no row and whose objective is affine in them
// become binaries, since some optimal solution takes them at a bound.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "presolve/mipprep.h"
#include "presolve/prepmodel.h"
#include "presolve/prepquad.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"

namespace tvk {

namespace {

void push(PresolveModel *pm, int j) {
  if (pm->stacks) preppushcol(pm->stacks, j);
}

// Raises the lower bound of column j to v with the row activities kept
// current.
void raiselower(Env *env, PresolveModel *pm, int j, double v) {
  double l = pm->lb[j], u = pm->ub[j], inf = env->TORV_PAR_INFBOUND;
  if (v <= l) return;
  if (pm->compressed) prepupdateactivityarr(pm, j, l, u, v, u, inf);
  else prepupdateactivity(pm, j, l, u, v, u, inf);
  pm->lb[j] = v;
  pm->nbndtight++;
}

// The column leaves the semi-continuous set and is queued for the next
// passes; counted as settled.
void makeordinary(PresolveModel *pm, int j) {
  pm->colflags[j] &= ~PCF_SEMI;
  push(pm, j);
  pm->ntypechg++;
}

enum SemiVerdict { SEMI_KEEP, SEMI_SETTLED, SEMI_INFEASIBLE };

// Settles one semi-continuous column; 10001 or a fixing error in *rc.
SemiVerdict settlesemi(Env *env, PresolveModel *pm, int j, double inf, int *rc) {
  const double tol = pm->intfeastol;
  double l = pm->lb[j], u = pm->ub[j], t = pm->semibound ? pm->semibound[j] : 0.0;
  *rc = 0;
  if (u - l <= 1e-10) {
    double mid = 0.5 * (l + u);
    if (mid > tol && mid >= t - tol) {
      pm->colflags[j] &= ~PCF_SEMI;
      return SEMI_SETTLED;
    }
  }
  if (l > tol) {
    // The column cannot be 0, so it lies in [t, ub]: a threshold beyond
    // the upper bound leaves no value at all.
    if (t > u + tol) {
      pm->verdict[0] = j;
      return SEMI_INFEASIBLE;
    }
    if (l < t) raiselower(env, pm, j, std::min(t, u));
    makeordinary(pm, j);
    return SEMI_SETTLED;
  }
  if (t > tol) {
    if (t <= u + tol) return SEMI_KEEP;
    pm->colflags[j] &= ~PCF_SEMI;
    if (u > tol) {
      *rc = pm->compressed ? prepfixcolarr(env, pm, j, 1, 0.0, inf) : prepfixcol(env, pm, j, 1, 0.0, inf);
      if (*rc == 0) pm->ntypechg++;
    }
    return SEMI_SETTLED;
  }
  makeordinary(pm, j);
  return SEMI_SETTLED;
}

}  // namespace

int prepsemicontbounds(Env *env, PresolveModel *pm, double inf) {
  int kept = 0, rc = 0, s = 0;
  prepcharge(pm, 6.0 * pm->nsemi);
  for (; s < pm->nsemi; s++) {
    int j = pm->semicols[s];
    if (pm->colcnt[j] < 0 || !(pm->colflags[j] & PCF_SEMI)) continue;
    SemiVerdict v = settlesemi(env, pm, j, inf, &rc);
    if (v == SEMI_KEEP) pm->semicols[kept++] = j;
    if (v == SEMI_INFEASIBLE) rc = 3;
    if (rc) break;
  }
  // On a stop the columns not settled stay listed behind the kept ones.
  for (; rc && s < pm->nsemi; s++)
    if (pm->colflags[pm->semicols[s]] & PCF_SEMI) pm->semicols[kept++] = pm->semicols[s];
  pm->nsemi = kept;
  return rc;
}

int prepqcolstobin(Env *env, PresolveModel *pm, WorkCounter *counter) {
  if (env->DualReductions == 0 || !pm->qdiag || pm->compressed) return 0;
  constexpr int32_t ALLOWED = PCF_SOS1 | PCF_SOS2 | PCF_QOBJ;
  for (int j = 0; j < pm->ncols; j++) {
    double l = pm->lb[j], u = pm->ub[j];
    bool binary = pm->coltype && pm->coltype[j] != 'C' && l >= 0.0 && u <= 1.0;
    if (binary || pm->colcnt[j] != 0 || pm->qdiag[j] != 0.0 || (pm->colflags[j] & ~ALLOWED)) continue;
    if (!(u - l > 1e-10 && u - l <= 1e6)) continue;
    // An SOS may hold the column at 0, so 0 must stay one of the two values.
    int direction = 0;
    if ((pm->colflags[j] & (PCF_SOS1 | PCF_SOS2)) && std::fabs(l) > 1e-13) {
      if (std::fabs(u) > 1e-13) continue;
      direction = 1;
    }
    if (int rc = prepdualconvtobin(env, pm, j, direction, counter)) return rc;
  }
  chargecounter(counter, 3.0 * pm->ncols * pm->workscale);
  return 0;
}

}  // namespace tvk
