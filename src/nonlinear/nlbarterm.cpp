// Measures, validity count and stop test of the nonlinear barrier iterate.
#include "nonlinear/nlbarterm.h"

#include <cfloat>
#include <cmath>

#include "env/env.h"
#include "model/model.h"
#include "nonlinear/nlbardata.h"
#include "nonlinear/nlpvec.h"

namespace tvk {

namespace {

// Compared with a strict greater-than in diverged(), so a measure of exactly 1e100 still passes.
constexpr double DIVERGED = 1e100;
constexpr double VANISHING_STEP = 1e-30;

// The larger of a and b; NaN when either is, so that a broken entry is
// never hidden by the comparison.
double nanmax(double a, double b) {
  // Every comparison with NaN is false, so without this test nanmax(NAN, 3) would return 3 and a
  // later valid entry would wipe out the broken one.
  if (std::isnan(a) || std::isnan(b)) return NAN;
  return a > b ? a : b;
}

// The comparison is negated on purpose: NaN fails v <= DBL_MAX just as the infinities do, so one
// test catches all three.
bool nonfinite(double v) { return !(std::fabs(v) <= DBL_MAX); }

double infnorm(int64_t len, const double *v) { return vecnorm(static_cast<int>(len), v, VECNORM_INF); }
double twonorm(int64_t len, const double *v) { return vecnorm(static_cast<int>(len), v, 2); }

// Largest |c_i - b_i| over equality rows and c_i - b_i over inequality rows,
// in unscaled terms, at least 0.
double rowviolation(const NlpData *d, const double *cx, WorkCounter *work) {
  // Starting from zero means an inequality row with room to spare, whose difference is negative,
  // adds nothing.
  double viol = 0;
  for (int32_t i = 0; i < d->nrows; i++) {
    double v = cx[i] - d->rhs[i];
    if (i < d->numeq) v = std::fabs(v);
    // Dividing undoes the row scaling: a scaled excess of 0.02 in a row with scale 0.1 is a
    // violation of 0.2 in the user's terms.
    if (d->rowscale) v /= d->rowscale[i];
    viol = nanmax(viol, v);
  }
  workcounteradd(work, (d->rowscale ? 3.0 : 2.0) * d->nrows);
  return viol;
}

// Infinity norm of s + c(x) - b: the rows without their elastic variables.
double elasticfreeinf(const NlpData *d, const double *s, const double *cx) {
  double r = 0;
  for (int32_t i = 0; i < d->nrows; i++) r = nanmax(r, std::fabs(s[i] + cx[i] - d->rhs[i]));
  return r;
}

struct Compl {
  double sum = 0;
  double max = 0;
  void add(double prod) {
    sum += prod;
    max = nanmax(max, prod);
  }
};

// The complementarity products, mu minus the complementarity residual for
// slacks and bounds, and the elastic products in restoration mode.
void complproducts(const NlpData *d, const NlBarLayout *lay, const double *primal, const double *dual,
                   const double *res, NlBarState *st, WorkCounter *work) {
  // The three loops follow the variable order one-sided, boxed, free. With numonesided 3 and
  // numlower 5, lower-bound products come from columns 0 to 4 and upper-bound products from
  // columns 3 and 4 only. For complavg to be a true mean, numcompl has to equal the number of
  // terms added here.
  Compl c;
  double mu = st->mu;
  for (int32_t i = d->numeq; i < d->nrows; i++) c.add(mu - res[lay->rs + i]);
  for (int32_t j = 0; j < d->numlower; j++) c.add(mu - res[lay->rzl + j]);
  for (int32_t j = d->numonesided; j < d->numlower; j++) c.add(mu - res[lay->rzu + j]);
  double count = static_cast<double>(d->numcompl);
  workcounteradd(work, count);
  if (st->mode == NLBAR_RESTORATION) {
    const double *y = dual + lay->y;
    // The multipliers of p and q are not stored but follow from y as rho - y and rho + y. With rho
    // 1000, y 200 and p 0.01 the product is 8. Only equality rows have a q.
    for (int32_t i = 0; i < d->nrows; i++) c.add((st->rho - y[i]) * primal[lay->p + i]);
    for (int32_t i = 0; i < d->numeq; i++) c.add((st->rho + y[i]) * primal[lay->q + i]);
    double elastic = static_cast<double>(d->nrows) + d->numeq;
    count += elastic;
    workcounteradd(work, 3.0 * elastic);
  }
  st->complmax = c.max;
  // Without any products the average keeps its former value, which avoids 0/0; complmax is then 0.
  if (count > 0) st->complavg = c.sum / count;
}

void pushhistory(NlBarState *st, double value) {
  for (int k = 1; k < NLBAR_PINFHISTORY; k++) st->pinfhistory[k - 1] = st->pinfhistory[k];
  st->pinfhistory[NLBAR_PINFHISTORY - 1] = value;
}

// Counts the entries of a block of length len for which bad(k) holds.
template <class Bad> int64_t countblock(int64_t len, Bad bad) {
  int64_t count = 0;
  for (int64_t k = 0; k < len; k++) count += bad(k) ? 1 : 0;
  return count;
}

// The barrier needs a strict interior, so a value exactly on its bound, or a zero slack or elastic
// variable that is in use, already counts. Entries without a role in the mode must be exactly
// zero, not merely small.
int64_t invalidprimal(const NlpData *d, const NlBarLayout *lay, int mode, const double *v) {
  bool normal = mode != NLBAR_RESTORATION;
  const double *x = v + lay->x, *s = v + lay->s, *p = v + lay->p, *q = v + lay->q;
  int64_t count = countblock(d->nvars, [&](int64_t j) {
    return nonfinite(x[j]) || x[j] <= d->lb[j] || x[j] >= d->ub[j];
  });
  count += countblock(d->nrows, [&](int64_t i) { return nonfinite(s[i]) || (i < d->numeq ? s[i] != 0 : s[i] <= 0); });
  count += countblock(d->nrows, [&](int64_t i) { return nonfinite(p[i]) || (normal ? p[i] != 0 : p[i] <= 0); });
  count += countblock(d->nrows, [&](int64_t i) {
    bool elastic = !normal && i < d->numeq;
    return nonfinite(q[i]) || (elastic ? q[i] <= 0 : q[i] != 0);
  });
  return count;
}

int64_t invaliddual(const NlpData *d, const NlBarLayout *lay, int mode, const double *v, double rho) {
  bool restoration = mode == NLBAR_RESTORATION;
  const double *y = v + lay->y, *zl = v + lay->zl, *zu = v + lay->zu;
  int64_t count = countblock(d->nrows, [&](int64_t i) {
    bool eq = i < d->numeq;
    if (nonfinite(y[i]) || (!eq && y[i] <= 0)) return true;
    // Keeps the implied elastic multipliers rho - y and rho + y strictly positive. With rho 1000,
    // an equality multiplier of -1000 counts as invalid, while 999 passes in any row. In normal
    // mode an equality multiplier may take any finite value and rho is not read.
    return restoration && ((eq && y[i] <= -rho) || y[i] >= rho);
  });
  count += countblock(d->nvars, [&](int64_t j) {
    return nonfinite(zl[j]) || (j < d->numlower ? zl[j] <= 0 : zl[j] != 0);
  });
  count += countblock(d->nvars, [&](int64_t j) {
    bool boxed = j >= d->numonesided && j < d->numlower;
    return nonfinite(zu[j]) || (boxed ? zu[j] <= 0 : zu[j] != 0);
  });
  return count;
}

// Residuals may have either sign, so only finiteness and the exact zeros of unused entries are
// checked.
int64_t invalidresidual(const NlpData *d, const NlBarLayout *lay, int mode, const double *v) {
  bool normal = mode != NLBAR_RESTORATION;
  const double *rs = v + lay->rs, *rzl = v + lay->rzl, *rzu = v + lay->rzu, *rp = v + lay->rp, *rq = v + lay->rq;
  int64_t count = countblock(d->nvars, [&](int64_t j) { return nonfinite(v[lay->rx + j]); });
  count += countblock(d->nrows, [&](int64_t i) { return nonfinite(v[lay->rc + i]); });
  count += countblock(d->nrows, [&](int64_t i) { return nonfinite(rs[i]) || (i < d->numeq && rs[i] != 0); });
  count += countblock(d->nvars, [&](int64_t j) { return nonfinite(rzl[j]) || (j >= d->numlower && rzl[j] != 0); });
  count += countblock(d->nvars, [&](int64_t j) {
    bool boxed = j >= d->numonesided && j < d->numlower;
    return nonfinite(rzu[j]) || (!boxed && rzu[j] != 0);
  });
  count += countblock(d->nrows, [&](int64_t i) { return nonfinite(rp[i]) || (normal && rp[i] != 0); });
  count += countblock(d->nrows, [&](int64_t i) {
    bool used = !normal && i < d->numeq;
    return nonfinite(rq[i]) || (!used && rq[i] != 0);
  });
  return count;
}

// Norms beyond 1e100, or NaN measures or objective.
bool diverged(const NlBarState *st, double objective) {
  double norms[] = {st->xnorm, st->elasticnorm, st->ynorm, st->znorm};
  // A NaN complmax slips through the greater-than test, but the product that caused it also makes
  // the sum, and hence complavg, NaN.
  if (st->complmax > DIVERGED || std::isnan(st->complavg) || std::isnan(objective)) return true;
  for (double v : norms)
    if (v > DIVERGED || std::isnan(v)) return true;
  return false;
}

// Beyond the sloppy limit L the run must keep cutting the row infeasibility:
// by 20 % per iteration from L, by half from 1.05 L, by 90 % from 1.1 L.
bool sloppy(const NlBarState *st, int limit) {
  // With a limit of 100, an iterate that keeps 0.6 of the previous infeasibility goes on at
  // iteration 102 but stops at 105. If both values are zero the comparisons hold, so a run with no
  // row infeasibility left stops at the limit itself.
  double it = st->iterations, lim = limit, pinf = st->pinfinf, prev = st->prevpinf;
  return (it >= lim && pinf >= 0.8 * prev) || (it >= 1.05 * lim && pinf >= 0.5 * prev) ||
         (it >= 1.1 * lim && pinf >= 0.1 * prev);
}

// The tight test, or the acceptable-point test held for four iterations.
bool converged(const NlBarState *st, const Env *env) {
  // A marker set at iteration 20 first passes at 24. While it is NLBAR_NOT_RUNNING the difference
  // is far below zero and this branch stays off.
  if (static_cast<int64_t>(st->iterations) - st->acceptiter > 3) return true;
  return st->pinfinf < 0.01 * env->NLBarPFeasTol && st->complmax < env->NLBarCFeasTol &&
         st->dinfinf < 0.01 * env->NLBarDFeasTol;
}

int convergedstatus(const NlBarState *st, const Env *env) {
  if (st->mode != NLBAR_RESTORATION) return NLBAR_CONVERGED;
  // Restoration can converge at a point that satisfies the rows after all; the unscaled violation
  // decides between that and local infeasibility.
  if (st->violation < env->FeasibilityTol) return STATUS_SUBOPTIMAL;
  return NLBAR_LOCALLYINFEASIBLE;
}

}  // namespace

// Reads mode and mu from the state, so both must already belong to this iterate and to the
// residual passed in. Each call shifts the history by one, so a repeated call for the same iterate
// would push out an older value.
void nlbarmeasures(const NlpData *data, const NlBarLayout *layout, const double *primal, const double *dual,
                   const double *residual, const double *cx, NlBarState *state, WorkCounter *work) {
  const NlpData *d = data;
  const NlBarLayout *lay = layout;
  int32_t n = d->nvars, m = d->nrows;
  state->pinfinf = infnorm(m, residual + lay->rc);
  state->dinfinf = infnorm(n, residual + lay->rx);
  state->xnorm = twonorm(n, primal + lay->x);
  // The hypotenuse of two block norms is the norm of the joined vector: 3 and 4 give 5.
  state->elasticnorm = std::hypot(twonorm(m, primal + lay->p), twonorm(m, primal + lay->q));
  state->ynorm = twonorm(m, dual + lay->y);
  state->znorm = std::hypot(twonorm(n, dual + lay->zl), twonorm(n, dual + lay->zu));
  double cr = infnorm(m, residual + lay->rs);
  cr = nanmax(cr, infnorm(n, residual + lay->rzl));
  cr = nanmax(cr, infnorm(n, residual + lay->rzu));
  cr = nanmax(cr, infnorm(m, residual + lay->rp));
  state->complresidual = nanmax(cr, infnorm(m, residual + lay->rq));
  workcounteradd(work, 7.0 * m + 8.0 * n);
  state->violation = rowviolation(d, cx, work);
  bool restoration = state->mode == NLBAR_RESTORATION;
  // In restoration mode the elastic variables can absorb the row error and leave r_c small, so the
  // infeasibility is recomputed without them. In normal mode they are zero and pinfinf, set above,
  // serves directly.
  state->primalinf = restoration ? elasticfreeinf(d, primal + lay->s, cx) : state->pinfinf;
  complproducts(d, lay, primal, dual, residual, state, work);
  pushhistory(state, state->primalinf);
}

int64_t nlbarcountinvalid(const NlpData *data, const NlBarLayout *layout, int mode, const double *primal,
                          const double *dual, const double *residual, WorkCounter *work, double rho) {
  int64_t count = 0;
  if (primal) {
    count += invalidprimal(data, layout, mode, primal);
    workcounteradd(work, static_cast<double>(layout->primallen) + 3.0 * data->nvars);
  }
  if (dual) {
    count += invaliddual(data, layout, mode, dual, rho);
    workcounteradd(work, static_cast<double>(layout->duallen));
  }
  if (residual) {
    count += invalidresidual(data, layout, mode, residual);
    workcounteradd(work, static_cast<double>(layout->residuallen));
  }
  return count;
}

// The order of the tests sets the priority: an iterate that meets the tolerances exactly at an
// iteration limit is still reported as that limit, and divergence is ruled out before convergence
// is considered.
int nlbartermination(Model *model, const NlBarState *state, double objective, WorkCounter *work) {
  if (model->status != STATUS_LOADED) return model->status;
  if (diverged(state, objective)) return STATUS_NUMERIC;
  Env *env = model->env;
  if (state->iterations >= env->NLBarIterLimit) return STATUS_ITERATION_LIMIT;
  if (sloppy(state, env->TORV_PAR_NLBARSLOPPYLIMIT)) return STATUS_ITERATION_LIMIT;
  if (int limit = checklimits(env, work)) return limit;
  if (converged(state, env)) return convergedstatus(state, env);
  // The smallest step stays at -1 until all four slots are filled, so three tiny steps after a
  // reset do not stop the run. After that the largest must be tiny too, so one longer step among
  // the four keeps it going.
  if (state->stepmin >= 0 && state->stepmax < VANISHING_STEP) return STATUS_NUMERIC;
  return NLBAR_CONTINUE;
}

}  // namespace tvk
