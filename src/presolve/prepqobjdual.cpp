// Dual reductions of columns whose only nonlinear trace is the quadratic
// objective. Where the objective's slope in x_j has one sign over the
// whole box and the rows let x_j move that way, x_j goes to that bound;
// where a binary neighbour alone decides the sign, x_j follows it between
// its bounds.
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/prepquad.h"
#include "presolve/prepred.h"
#include "presolve/prepsubst.h"
#include "runtime/envbuf.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double TINYSQUARE = 1e-13;
constexpr double MINRANGE = 1e-13;
constexpr double TOL = 1e-10;
constexpr double INFBND = 1e30;
constexpr double UNBOUNDEDSLOPE = 1e100;

enum : int { UP = 1, DOWN = 2 };

// Directions in which no linear row of column j stops x_j.
int freedirections(const PresolveModel *pm, int j) {
  int dirs = (pm->ub[j] < INFBND ? UP : 0) | (pm->lb[j] > -INFBND ? DOWN : 0);
  auto cancel = [&](int r, double a) {
    if (pm->sense[r] == '=') dirs = 0;
    else if (a > TOL) dirs &= ~UP;
    else if (a < -TOL) dirs &= ~DOWN;
  };
  if (pm->compressed) {
    for (int64_t p = pm->colbeg[j]; p < pm->colbeg[j] + pm->collen[j] && dirs; p++) cancel(pm->colind[p], pm->colval[p]);
  } else {
    for (const PresolveNz *z = pm->colhead[j]; z && dirs; z = z->nextincol)
      if (z->col >= 0) cancel(z->row, z->value);
  }
  return dirs;
}

bool isbinary(const PresolveModel *pm, int k) {
  return pm->coltype && pm->coltype[k] != 'C' && pm->lb[k] == 0.0 && pm->ub[k] == 1.0;
}

// The range of a x over the bounds of column k, added to [*lo, *hi].
void addrange(const PresolveModel *pm, int k, double a, double *lo, double *hi) {
  double l = pm->lb[k], u = pm->ub[k];
  double atl = l <= -INFBND ? (a > 0 ? -UNBOUNDEDSLOPE : UNBOUNDEDSLOPE) : a * l;
  double atu = u >= INFBND ? (a > 0 ? UNBOUNDEDSLOPE : -UNBOUNDEDSLOPE) : a * u;
  if (a == 0.0) atl = atu = 0.0;
  *lo = std::fmax(-UNBOUNDEDSLOPE, *lo + std::fmin(atl, atu));
  *hi = std::fmin(UNBOUNDEDSLOPE, *hi + std::fmax(atl, atu));
}

// The objective's slope in x_j over the box: for a binary the change from
// 0 to 1, else the derivative d_j x_j + c_j + sum q_jk x_k.
void sloperange(const PresolveModel *pm, int j, double *gmin, double *gmax) {
  bool bin = pm->coltype && (pm->coltype[j] == 'B' || isbinary(pm, j));
  double k0 = pm->obj[j] + (bin ? 0.5 * pm->qdiag[j] : 0.0);
  *gmin = *gmax = k0;
  if (!bin) addrange(pm, j, pm->qdiag[j], gmin, gmax);
  int b = pm->qbeg ? pm->qbeg[j] : 0, e = pm->qcnt ? b + pm->qcnt[j] : b;
  for (int t = b; t < e; t++) addrange(pm, pm->qind[t], pm->qval[t], gmin, gmax);
}

struct Sweep {
  Env *env = nullptr;
  PresolveModel *pm = nullptr;
  EnvBuf<int32_t> target;
  EnvBuf<double> scale, shift;
  EnvBuf<char> istarget;
  int nsubst = 0;

  int fix(int j, double v) {
    double inf = env->TORV_PAR_INFBOUND;
    return pm->compressed ? prepfixcolarr(env, pm, j, 1, v, inf) : prepfixcol(env, pm, j, 1, v, inf);
  }
  // The first binary neighbour whose term alone decides the slope's sign.
  // A neighbour already substituted, or a column others follow, is passed
  // over: substitutions of one sweep go to columns that stay.
  bool follow(int j, double gmin, double gmax) {
    int b = pm->qbeg ? pm->qbeg[j] : 0, e = pm->qcnt ? b + pm->qcnt[j] : b;
    if (istarget[j]) return false;
    for (int t = b; t < e; t++) {
      int k = pm->qind[t];
      double a = pm->qval[t], m = std::fabs(a);
      if (k == j || !isbinary(pm, k) || target[k] >= 0) continue;
      if (gmin + m < -TOL || gmax - m > TOL) continue;
      double range = pm->ub[j] - pm->lb[j];
      target[j] = k;
      scale[j] = a < 0 ? range : -range;
      shift[j] = a < 0 ? pm->lb[j] : pm->ub[j];
      istarget[k] = 1;
      nsubst++;
      return true;
    }
    return false;
  }
  int run(bool *changed);
};

int Sweep::run(bool *changed) {
  *changed = false;
  nsubst = 0;
  for (int j = 0; j < pm->ncols; j++) target[j] = -1, istarget[j] = 0;
  for (int j = 0; j < pm->ncols; j++) {
    if (pm->colcnt[j] < 0 || pm->ub[j] - pm->lb[j] <= MINRANGE || target[j] >= 0) continue;
    if (std::fabs(pm->qdiag[j]) <= TINYSQUARE) pm->qdiag[j] = 0.0;
    if (pm->colflags[j] != PCF_QOBJ) continue;
    int dirs = freedirections(pm, j);
    if (!dirs) continue;
    double gmin, gmax;
    sloperange(pm, j, &gmin, &gmax);
    prepcharge(pm, 2.0 * (pm->qcnt ? pm->qcnt[j] : 0) + 4.0);
    if ((dirs & UP) && gmax < TOL) {
      if (int rc = fix(j, pm->ub[j])) return rc;
      *changed = true;
    } else if ((dirs & DOWN) && gmin > -TOL) {
      if (int rc = fix(j, pm->lb[j])) return rc;
      *changed = true;
    } else if (dirs == (UP | DOWN) && !pm->compressed && gmin > -UNBOUNDEDSLOPE && gmax < UNBOUNDEDSLOPE &&
               gmin < -TOL && gmax > TOL) {
      follow(j, gmin, gmax);
    }
  }
  if (nsubst == 0) return 0;
  int count = 0;
  if (int rc = prepsubstcols(pm, env, target.get(), scale.get(), shift.get(), 1, &count)) return rc;
  if (count > 0) *changed = true;
  return 0;
}

}  // namespace

int prepqobjdual(Env *env, PresolveModel *pm) {
  if (!pm->qdiag) return 0;
  Sweep s;
  s.env = env;
  s.pm = pm;
  int n = pm->ncols;
  if (!s.target.make(env, n) || !s.scale.make(env, n) || !s.shift.make(env, n) || !s.istarget.make(env, n))
    return TVK_ERROR_OUT_OF_MEMORY;
  for (bool changed = true; changed;)
    if (int rc = s.run(&changed)) return rc;
  return 0;
}

}  // namespace tvk
