// The piecewise-linear objective of one column cut to its bounds for the
// presolved model. Piece k (from pwlbeg[j]) is pwlslope x + pwlicept; piece
// 0 covers x < pwlbrk[0], piece k covers pwlbrk[k-1] <= x < pwlbrk[k]. The
// bounds stay where they are: only pieces that meet them are kept. A
// breakpoint within 1e-10 of a bound is read in favour of the cheaper side,
// so a cost that jumps down right at the bound is not lost to rounding.
#include "presolve/trimpwlobj.h"

#include "env/env.h"
#include "presolve/prepmodel.h"

namespace tvk {

namespace {

constexpr double NEAR = 1e-10;

struct Pieces {
  double *s, *c, *b;
  int n;
  double value(int k, double x) const { return s[k] * x + c[k]; }
  // The piece that holds x: the first whose breakpoint lies beyond it.
  int holding(double x) const {
    for (int k = 0; k < n - 1; k++)
      if (b[k] > x) return k;
    return n - 1;
  }
};

}  // namespace

void trimpwlobj(PresolveModel *pm, Env *env, int j, double *cost, double *objconst) {
  if (!pm->pwlcnt || pm->pwlcnt[j] <= 0) return;
  const double factor = 10.0 * env->OptimalityTol / env->FeasibilityTol;
  auto dearer = [&](double by, double d) { return by > d * factor; };
  Pieces p{pm->pwlslope + pm->pwlbeg[j], pm->pwlicept + pm->pwlbeg[j], pm->pwlbrk + pm->pwlbeg[j], pm->pwlcnt[j]};
  double lb = pm->lb[j], ub = pm->ub[j];

  int h = p.holding(lb);
  if (h > 0 && lb - p.b[h - 1] <= NEAR && dearer(p.value(h, lb) - p.value(h - 1, lb), lb - p.b[h - 1])) {
    // The left piece is cheaper at lb: it becomes the first, ending at lb.
    p.b[h - 1] = lb;
    h--;
  } else if (h + 1 < p.n && p.b[h] - lb <= NEAR && dearer(p.value(h, lb) - p.value(h + 1, lb), p.b[h] - lb)) {
    h++;
  }

  int l = p.holding(ub);
  if (l < h) l = h;
  p.b[l] = ub;
  if (l > h) {
    double d = ub - p.b[l - 1], by = p.value(l, ub) - p.value(l - 1, ub);
    // A piece that covers the bound alone and is not cheaper there adds
    // nothing to the piece before it.
    if (d <= NEAR && (dearer(by, d) || (d == 0.0 && by >= 0.0))) l--;
  }
  prepcharge(pm, 3.0 * (l + 1));

  if (h >= l) {
    if (cost) *cost = p.s[h];
    if (objconst) *objconst += p.c[h];
    pm->pwlcnt[j] = 0;
    pm->colflags[j] &= ~PCF_PWL;
    pm->npwlcols--;
    pm->npwldel++;
    return;
  }
  pm->pwlbeg[j] += h;
  pm->pwlcnt[j] = l - h + 1;
  double &last = pm->pwlbrk[pm->pwlbeg[j] + l - h];
  if (last > ub) last = ub;
}

}  // namespace tvk
