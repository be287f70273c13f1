// Columns whose only trace in the model is a square term of the objective:
// a column in no row and in no product is set to the minimiser of its own
// one-dimensional objective; in a MIP build the squares of binaries become
// linear terms (x^2 = x on {0, 1}).
#include <cmath>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/prepstubs.h"

namespace tvk {

namespace {

constexpr double TINYSQUARE = 1e-13;
constexpr double MINRANGE = 1e-10;
constexpr int UNBOUNDED = 5;

int products(const PresolveModel *pm, int j) { return pm->qcnt ? pm->qcnt[j] : 0; }

void push(PresolveModel *pm, int j) {
  if (pm->stacks) preppushcol(pm->stacks, j);
}

// The minimiser of 0.5 d x^2 + c x over [lb, ub] (integral points only for
// an integer column). Ties keep the earlier candidate: the lower bound
// before the upper one, the rounded-down vertex before the one above it.
double univariatemin(double d, double c, double lb, double ub, bool integer) {
  auto f = [&](double x) { return 0.5 * d * x * x + c * x; };
  double flb = f(lb), fub = f(ub);
  double choice = fub < flb ? ub : lb, best = std::min(flb, fub);
  double h = -c / d;
  if (!(lb < h && h < ub)) return choice;
  if (!integer) return f(h) < best ? h : choice;
  h = std::floor(h);
  double fh = lb < h ? f(h) : INFINITY;
  if (h + 1 < ub && f(h + 1) < std::min(best, fh)) return h + 1;
  if (lb < h && fh < best) return h;
  return choice;
}

}  // namespace

int prepfixemptyqcols(Env *env, PresolveModel *pm) {
  if (!pm->qdiag) return 0;
  const double inf = env->TORV_PAR_INFBOUND;
  for (int j = 0; j < pm->ncols; j++) {
    if (pm->colcnt[j] < 0) continue;
    double &d = pm->qdiag[j];
    if (std::fabs(d) <= TINYSQUARE) d = 0.0;
    if (products(pm, j) > 0) continue;
    if (d == 0.0) {
      if (pm->colflags[j] & PCF_QOBJ) {
        pm->colflags[j] &= ~PCF_QOBJ;
        push(pm, j);
      }
      continue;
    }
    if (pm->ub[j] - pm->lb[j] < MINRANGE || pm->colcnt[j] != 0 || (pm->colflags[j] & ~PCF_QOBJ)) continue;
    bool integer = pm->coltype && pm->coltype[j] != 'C';
    double v = univariatemin(d, pm->obj[j], pm->lb[j], pm->ub[j], integer);
    if (std::fabs(v) > 0.5 * inf) return UNBOUNDED;
    int rc = pm->compressed ? prepfixcolarr(env, pm, j, 1, v, inf) : prepfixcol(env, pm, j, 1, v, inf);
    if (rc) return rc;
  }
  if (pm->mode != 1 || !pm->coltype || env->TORV_PAR_QPREDUCE == 0) return 0;
  for (int j = 0; j < pm->ncols; j++) {
    if (pm->colcnt[j] < 0 || pm->coltype[j] != 'B' || pm->qdiag[j] == 0.0 || products(pm, j) > 0) continue;
    pm->obj[j] += 0.5 * pm->qdiag[j];
    pm->qdiag[j] = 0.0;
    pm->colflags[j] &= ~PCF_QOBJ;
    push(pm, j);
    pm->nqobjdel++;
  }
  return 0;
}

}  // namespace tvk
