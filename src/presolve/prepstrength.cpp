// Row passes of the MIP presolve that rewrite rows in place: inequality
// strengthening, negligible nonzeros, and modular substitutions on
// all-integer equations.
#include "presolve/prepstrength.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "mip/rowstrength.h"
#include "presolve/prepcoef.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "runtime/envbuf.h"
#include "runtime/numeric.h"

namespace tvk {

namespace {

// Packs the live nonzeros of row r into cols and vals; their count.
int packrow(const PresolveModel *pm, int r, int32_t *cols, double *vals) {
  int k = 0;
  for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
    if (z->col >= 0) cols[k] = z->col, vals[k++] = z->value;
  return k;
}

// Writes the strengthened coefficients (count k) back into row r's list:
// a column that left the row loses its node, a column whose coefficient
// moved is pushed.
void writeback(PresolveModel *pm, int r, int k, const int32_t *cols, const double *vals) {
  double *map = pm->accum;
  for (int t = 0; t < k; t++) map[cols[t]] = vals[t];
  prepcharge(pm, 3.0 * k);
  int live = 0;
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    int j = z->col;
    if (j < 0) continue;
    double v = map[j];
    map[j] = 0.0;
    if (std::fabs(v - z->value) > 1e-10) preppushcol(pm->stacks, j);
    z->value = v;
    if (v == 0.0) {
      pm->colcnt[j]--;
      z->col = -1;
    } else {
      live++;
    }
  }
  // The strengthener only keeps or drops columns of the row; the map is
  // left all zero whatever it returned.
  for (int t = 0; t < k; t++) map[cols[t]] = 0.0;
  pm->rowcnt[r] = live;
  prepcharge(pm, 4.0 * k);
}

}  // namespace

int prepstrengthenrows(PresolveModel *pm, Env *env) {
  int count = 0;
  int32_t *rows = nullptr;
  prepdirtyrows(pm->stacks, pm, &count, &rows);
  int32_t *cols = pm->iscratch0, *changedrows = pm->rowint;
  double *vals = pm->dscratch0;
  int nchanged = 0, examined = 0, rc = 0;
  for (int t = 0; t < count && rc == 0; t++) {
    int r = rows[t];
    if (pm->rowcnt[r] <= 0 || pm->sense[r] == '=') continue;
    examined++;
    int k = packrow(pm, r, cols, vals);
    prepcharge(pm, 5.0 * pm->rowcnt[r]);
    int changed = 0;
    double work = 0.0;
    rc = strengthenrow(env, &k, cols, vals, &pm->rhs[r], pm->lb, pm->ub, pm->coltype, env->TORV_PAR_PREPOWER, 2,
                       &changed, &work);
    prepchargeraw(pm, work);
    if (rc || !changed) continue;
    changedrows[nchanged++] = r;
    preppushrow(pm->stacks, r);
    writeback(pm, r, k, cols, vals);
  }
  prepcharge(pm, 6.0 * examined);
  if (nchanged > 0) {
    pm->ncoefmod += nchanged;
    prepcomputeactivity(pm, env, nchanged, changedrows);
  }
  return rc;
}

void prepdropnegligible(PresolveModel *pm, Env *env) {
  prepcharge(pm, static_cast<double>(pm->nnz));
  const double epsf = 0.1 * std::min(env->FeasibilityTol, 1e-6), epso = 0.1 * env->OptimalityTol;
  for (int r = 0; r < pm->nrows; r++) {
    if (pm->rowcnt[r] <= 0) continue;
    double F = 0.0, O = 0.0;
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      int j = z->col;
      if (j < 0) continue;
      // An infinite bound gives an infinite (or undefined) range, which
      // fails both tests.
      double w = pm->ub[j] - pm->lb[j];
      double f = F + std::fabs(z->value * w), o = O + std::fabs(pm->obj[j] * w);
      if (!(f < epsf && o < epso)) continue;
      pm->rhs[r] -= z->value * pm->lb[j];
      pm->rowcnt[r]--;
      pm->colcnt[j]--;
      z->col = -1;
      preppushcol(pm->stacks, j);
      F = f, O = o;
    }
    if (F > 0.0) {
      preppushrow(pm->stacks, r);
      prepcomputeactivity(pm, env, 1, &r);
    }
  }
}

int prepmodeqrows(PresolveModel *pm, Env *env) {
  // Own copies of the packed row: the substitutions below may use the
  // model's scratch, and later positions read the packed values.
  EnvBuf<int32_t> cols;
  EnvBuf<double> vals, out;
  int n = std::max(pm->ncols, 1);
  if (!cols.make(env, n) || !vals.make(env, n) || !out.make(env, n)) return 10001;
  for (int r = 0; r < pm->nrows; r++) {
    if (pm->rowcnt[r] <= 2 || pm->sense[r] != '=') continue;
    int k = 0;
    bool integral = true, equal = true;
    for (const PresolveNz *z = pm->rowhead[r]; z && integral; z = z->nextinrow) {
      int j = z->col;
      if (j < 0) continue;
      integral = pm->coltype[j] == 'B' || pm->coltype[j] == 'I';
      if (k > 0 && std::fabs(std::fabs(z->value) - std::fabs(vals[0])) > 1e-10) equal = false;
      cols[k] = j, vals[k++] = z->value;
    }
    prepchargeraw(pm, 8.0 * k);
    if (!integral || equal) continue;
    double g = gcddblvec(k, vals.get()), rhs = pm->rhs[r];
    if (!(g >= 0.001) || g > 10000.0 || std::fabs(rhs / g) > 1e6) continue;
    bool fits = true;
    for (int t = 0; t < k; t++) {
      vals[t] = std::floor(vals[t] / g + 0.5);
      fits = fits && std::fabs(vals[t]) <= 2e9;
    }
    if (!fits) continue;
    int h = static_cast<int>(std::floor(rhs / g + 0.5));
    double work = 0.0;
    if (int rc = gcdleaveoneout(env, k, vals.get(), out.get(), &work)) return rc;
    for (int l = 0; l < k; l++) {
      double o = out[l];
      if (o == 0.0 || o == 1.0 || !(o < 1e8) || pm->colflags[cols[l]] != 0) continue;
      int done = 0;
      if (int rc = prepmodsubst(pm, env, cols[l], static_cast<int>(vals[l]), static_cast<int>(o), h, &done)) return rc;
    }
  }
  return 0;
}

}  // namespace tvk
