// Dual-redundant rows: an inequality that the objective of one of its
// columns always keeps satisfied at an optimum. The column's objective
// pushes it to the bound at which the row cannot be violated; the rows that
// push it the other way are checked to hold together with the row, so that
// the smallest move of the column that satisfies them also satisfies the
// row. Postsolve makes that move from the record each removal leaves.
#include <cmath>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/prepdualred.h"
#include "presolve/prepsubst.h"
#include "presolve/prepsubsume.h"
#include "presolve/redlog.h"
#include "runtime/numeric.h"

namespace tvk {

namespace {

constexpr double kMinCoef = 1e-4;

struct DualRed {
  PresolveModel *pm;
  Env *env;
  double inf;
  int32_t *pos;   // column -> 1 + position in the combined row, kept all zero
  int32_t *cols;  // the combined row's columns
  double *vals;   // and coefficients
};

bool infinite(const DualRed &d, double v) { return std::fabs(v) >= d.inf; }

// Column i with the fewest rows and no equality, flag, or oversized rows.
bool examinable(const DualRed &d, int i) {
  const PresolveModel *pm = d.pm;
  int cnt = pm->colcnt[i];
  if (cnt < 2 || cnt > 1000 || (pm->colflags[i] & ~PCF_PRIORITY) != 0) return false;
  int64_t rowsum = 0;
  for (const PresolveNz *z = pm->colhead[i]; z; z = z->nextincol) {
    if (z->col < 0) continue;
    if (pm->sense[z->row] == '=') return false;
    rowsum += pm->rowcnt[z->row];
  }
  prepcharge(d.pm, 3.0 * cnt);
  return rowsum <= 1000;
}

// Row r holds whatever its other columns are once x_i sits at the bound
// its objective prefers (lb for o > 0, ub for o < 0).
bool rowholdsatbound(const DualRed &d, int i, int r, double o) {
  const PresolveModel *pm = d.pm;
  double lo = pm->lb[i], hi = pm->ub[i];
  double keep = o > 0 ? lo : hi;   // the preferred bound
  double other = o > 0 ? hi : lo;  // the bound that gives the maximum term
  if (infinite(d, keep)) return true;
  int ninf = pm->maxinf[r];
  if (ninf == 0) return pm->maxrel[r] - (other - keep) * o < 1e-6;
  if (ninf == 1 && infinite(d, other)) return o * keep + pm->maxrel[r] < 1e-6;
  return false;
}

bool integral(double v) {
  double f = v - std::floor(v);
  return f <= 1e-10 || f >= 0.9999999999;
}

// An integer x_i moved by row s lands on an integer only when row s scaled
// by 1/|a_s| has integral coefficients and side and no continuous column.
bool integralrow(const DualRed &d, int s, double as) {
  const PresolveModel *pm = d.pm;
  double w = std::fabs(as);
  if (!integral(pm->rhs[s] / w)) return false;
  for (const PresolveNz *z = pm->rowhead[s]; z; z = z->nextinrow) {
    if (z->col < 0) continue;
    prepcharge(d.pm, 2.0);
    if (pm->coltype[z->col] == 'C' || !integral(z->value / w)) return false;
  }
  return true;
}

// Adds row t scaled by f into the combined row, x_i left out.
void addscaled(DualRed &d, int t, double f, int i, int *len) {
  for (const PresolveNz *z = d.pm->rowhead[t]; z; z = z->nextinrow) {
    int j = z->col;
    if (j < 0 || j == i) continue;
    if (d.pos[j] == 0) {
      d.cols[*len] = j;
      d.vals[*len] = 0.0;
      d.pos[j] = ++*len;
    }
    d.vals[d.pos[j] - 1] += f * z->value;
  }
  prepcharge(d.pm, 6.0 * d.pm->rowcnt[t]);
}

// (row r)/|o| + (row s)/|a_s| cannot exceed its side: with row s tight,
// row r holds.
bool pairholds(DualRed &d, int i, int r, double o, int s, double as) {
  const PresolveModel *pm = d.pm;
  int len = 0;
  addscaled(d, r, 1.0 / std::fabs(o), i, &len);
  addscaled(d, s, 1.0 / std::fabs(as), i, &len);
  for (int k = 0; k < len; k++) {
    d.pos[d.cols[k]] = 0;
    if (std::fabs(d.vals[k]) <= 1e-13) d.vals[k] = 0.0;
  }
  double z = pm->rhs[r] / std::fabs(o) + pm->rhs[s] / std::fabs(as);
  WorkCounter *wc = pm->workcounter;
  double work = 0.0;
  double negmax = minactivity(len, d.cols, d.vals, pm->lb, pm->ub, &work, -1.0);
  if (wc) wc->work += work * pm->workscale;
  prepcharge(d.pm, 2.0 * len);
  return negmax > -1e100 && -negmax <= z + 1e-6;
}

// Every row that pushes x_i against the objective holds together with r.
bool oppositerowshold(DualRed &d, int i, int r, double o) {
  const PresolveModel *pm = d.pm;
  bool isint = pm->coltype[i] != 'C';
  for (const PresolveNz *z = pm->colhead[i]; z; z = z->nextincol) {
    if (z->col < 0) continue;
    prepcharge(d.pm, 3.0);
    double as = z->value;
    if (std::fabs(as) < kMinCoef) return false;
    if (as * o >= 0.0) continue;
    int s = z->row;
    if (isint && !integralrow(d, s, as)) return false;
    if (!pairholds(d, i, r, o, s, as)) return false;
  }
  return true;
}

int scancolumn(DualRed &d, int i) {
  PresolveModel *pm = d.pm;
  double c = pm->obj[i];
  prepcharge(pm, 8.0 * pm->colcnt[i]);
  for (PresolveNz *z = pm->colhead[i]; z; z = z->nextincol) {
    if (z->col < 0 || pm->rowcnt[z->row] < 0) continue;
    double o = z->value;
    int r = z->row;
    if (std::fabs(o) < kMinCoef || !((c > 1e-6 && o > 0) || (c < -1e-6 && o < 0))) continue;
    if (!rowholdsatbound(d, i, r, o)) continue;
    if (!oppositerowshold(d, i, r, o)) continue;
    if (int rc = redlogdualred(d.env, pm, i, r, o > 0 ? 0 : 1)) return rc;
    prepremoveredundantrow(pm, r);
  }
  return 0;
}

}  // namespace

int prepdualredundant(PresolveModel *pm, Env *env) {
  if (pm->compressed || !pm->coltype) return 0;
  DualRed d{pm, env, env->TORV_PAR_INFBOUND, pm->marks, pm->iscratch0, pm->dscratch0};
  WorkCounter *wc = pm->workcounter;
  double start = wc ? wc->work : 0.0;
  double budget = 1000.0 * static_cast<double>(pm->nnz) + 1e6;
  for (int i = 0; i < pm->ncols; i++) {
    if (wc && wc->work - start > budget) break;
    // Only a column with a cost is scanned: nothing else can be examined.
    if (pm->colcnt[i] < 0 || !(std::fabs(pm->obj[i]) > 1e-6)) continue;
    prepcharge(pm, 3.0);
    if (!examinable(d, i)) continue;
    if (int rc = scancolumn(d, i)) return rc;
  }
  return 0;
}

}  // namespace tvk
