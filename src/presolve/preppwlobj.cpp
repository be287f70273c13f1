// Piecewise-linear objectives in the MIP presolve. Piece k of column j
// (from pwlbeg[j]) is the line pwlslope x + pwlicept; piece 0 covers
// x < pwlbrk[0], piece k covers pwlbrk[k-1] <= x < pwlbrk[k], and the last
// one ends at its breakpoint. Each list is cut down to the pieces that meet
// the column's bounds; a bound that sits within the feasibility tolerance
// of a breakpoint across which the cost jumps down is moved onto it, so the
// cheap side stays reachable; a list left with one piece becomes a linear
// cost; and with dual reductions a column whose cost is least at a bound is
// offered to the dual fixing of one column.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "presolve/mipprep.h"
#include "presolve/prepmodel.h"
#include "presolve/prepquad.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/prepstubs.h"

namespace tvk {

namespace {

// A slope at or beyond this magnitude marks a vertical piece (a jump).
constexpr double VERTICAL = 1e30;

struct PwlStep {
  Env *env;
  PresolveModel *pm;
  double ft, ot, inf;

  double *slope(int j) const { return pm->pwlslope + pm->pwlbeg[j]; }
  double *icept(int j) const { return pm->pwlicept + pm->pwlbeg[j]; }
  double *brk(int j) const { return pm->pwlbrk + pm->pwlbeg[j]; }
  double value(int j, int k, double x) const { return slope(j)[k] * x + icept(j)[k]; }
  // How much dearer one side of a breakpoint must be, at distance d from
  // the bound, before the bound is moved onto it or the piece dropped.
  double jump(double d) const { return (d + 1e-10) * 10.0 * ot / ft; }
  // The piece that holds x: the first whose breakpoint lies beyond it.
  int holding(int j, double x) const {
    const double *b = brk(j);
    int n = pm->pwlcnt[j];
    for (int k = 0; k < n - 1; k++)
      if (b[k] > x) return k;
    return n - 1;
  }
  bool vertical(int j) const {
    for (int k = 0; k < pm->pwlcnt[j]; k++)
      if (std::fabs(slope(j)[k]) >= VERTICAL) return true;
    return false;
  }

  void movebounds(int j, double nl, double nu) {
    double ol = pm->lb[j], ou = pm->ub[j];
    if (pm->compressed) prepupdateactivityarr(pm, j, ol, ou, nl, nu, inf);
    else prepupdateactivity(pm, j, ol, ou, nl, nu, inf);
    pm->lb[j] = nl;
    pm->ub[j] = nu;
    pm->nbndtight++;
    if (pm->stacks) preppushcol(pm->stacks, j);
  }
  void droplist(int j) {
    pm->pwlcnt[j] = 0;
    pm->colflags[j] &= ~PCF_PWL;
    pm->npwlcols--;
  }

  int firstpiece(int j);
  int lastpiece(int j);
  void trim(int j, int h, int l);
  int dualfix(int j);
  int column(int j);
};

int PwlStep::firstpiece(int j) {
  const double *b = brk(j);
  int n = pm->pwlcnt[j];
  double lb = pm->lb[j];
  int h = holding(j, lb);
  if (h > 0 && b[h - 1] > lb - ft && value(j, h, lb) - value(j, h - 1, b[h - 1]) > jump(lb - b[h - 1])) {
    movebounds(j, b[h - 1], pm->ub[j]);
    return h - 1;
  }
  if (h + 1 < n && b[h] - lb <= 1e-10 && value(j, h, lb) - value(j, h + 1, lb) > jump(b[h] - lb)) return h + 1;
  return h;
}

int PwlStep::lastpiece(int j) {
  double *b = brk(j);
  int n = pm->pwlcnt[j];
  double ub = pm->ub[j];
  int l = holding(j, ub);
  if (l + 1 < n && b[l] - ub < ft && b[l] > ub && value(j, l, ub) - value(j, l + 1, b[l]) > jump(b[l] - ub)) {
    movebounds(j, pm->lb[j], b[l]);
    return l + 1;
  }
  b[l] = ub;
  if (l > 0 && ub - b[l - 1] <= 1e-10 && value(j, l, ub) - value(j, l - 1, ub) > jump(ub - b[l - 1])) return l - 1;
  return l;
}

// Keeps pieces h..l at the front of the list; the last ends at the upper
// bound when it reached beyond.
void PwlStep::trim(int j, int h, int l) {
  double *s = slope(j), *c = icept(j), *b = brk(j);
  int k = l - h + 1;
  if (h > 0) {
    for (int t = 0; t < k; t++) {
      s[t] = s[t + h];
      c[t] = c[t + h];
      b[t] = b[t + h];
    }
    prepcharge(pm, 3.0 * k);
  }
  pm->pwlcnt[j] = k;
  if (b[k - 1] > pm->ub[j]) b[k - 1] = pm->ub[j];
}

// The least value of the function over its pieces' ends: the first piece
// at its breakpoint, every further one at its left breakpoint when rising
// and at its right one when falling.
int PwlStep::dualfix(int j) {
  int n = pm->pwlcnt[j];
  double lb = pm->lb[j], ub = pm->ub[j];
  if (!(lb > -1e6 || ub < 1e6)) return 0;
  const double *s = slope(j), *b = brk(j);
  double atlb = value(j, 0, lb), atub = value(j, n - 1, ub);
  double m = std::min({atlb, atub, value(j, 0, b[0])});
  for (int k = 1; k < n; k++) m = std::min(m, value(j, k, s[k] >= 0 ? b[k - 1] : b[k]));
  prepcharge(pm, 3.0 * n);
  m += 1e-10;
  bool lowatlb = atlb < m && lb > -1e6, lowatub = atub < m && ub < 1e6;
  // With no rows a zero cost would let the fixing pick 0 inside the
  // bounds, where the function need not be least; the bound is as good.
  double cost;
  if (lowatlb) cost = lowatub && pm->colcnt[j] > 0 ? 0.0 : 1.0;
  else if (lowatub) cost = -1.0;
  else return 0;
  pm->obj[j] = cost;
  pm->colflags[j] &= ~PCF_PWL;
  int rc = pm->compressed ? prepdualfixcolarr(env, pm, j, inf, ot) : prepdualfixcol(env, pm, j, inf, ot);
  pm->obj[j] = 0.0;
  bool removed = pm->colcnt[j] < 0 || pm->lb[j] == pm->ub[j];
  if (!removed) {
    pm->colflags[j] |= PCF_PWL;
    return rc;
  }
  double v = pm->lb[j];
  double f = std::fabs(v - lb) <= 1e-13 ? atlb : atub;
  pm->objconst += f - cost * v;
  pm->pwlcnt[j] = 0;
  pm->npwlcols--;
  pm->npwldel++;
  return rc;
}

int PwlStep::column(int j) {
  int n = pm->pwlcnt[j];
  prepcharge(pm, 11.0 + 3.0 * n);
  if (pm->lb[j] - pm->ub[j] > ft || vertical(j)) return 0;
  if (pm->obj[j] != 0.0) {
    for (int k = 0; k < n; k++) slope(j)[k] += pm->obj[j];
    pm->obj[j] = 0.0;
  }
  bool wasfixed = pm->lb[j] == pm->ub[j];
  int h = firstpiece(j);
  int l = lastpiece(j);
  if (h >= l) {
    pm->obj[j] = slope(j)[h];
    pm->objconst += icept(j)[h];
    droplist(j);
    pm->npwldel++;
    if (pm->stacks) preppushcol(pm->stacks, j);
    return 0;
  }
  trim(j, h, l);
  if (env->DualReductions == 0 || wasfixed) return 0;
  return dualfix(j);
}

}  // namespace

int preppwlobj(PresolveModel *pm, Env *env) {
  if (pm->npwlcols <= 0 || !pm->pwlcnt) return 0;
  PwlStep st{env, pm, env->FeasibilityTol, env->OptimalityTol, env->TORV_PAR_INFBOUND};
  for (int j = 0; j < pm->ncols && pm->npwlcols > 0; j++) {
    if (pm->colcnt[j] < 0 || pm->pwlcnt[j] <= 0 || !(pm->colflags[j] & PCF_PWL)) continue;
    if (int rc = st.column(j)) return rc;
  }
  return 0;
}

}  // namespace tvk
