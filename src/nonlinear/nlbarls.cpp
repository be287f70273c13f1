/*
 * Finds how far the barrier may move along a Newton direction. The boundary routines cap the
 * primal and the dual step so that positive quantities keep a fraction 1 - tau of their distance
 * to zero or to their bound. nlbarlinesearch then halves the primal step alone: it builds a trial
 * point, evaluates it into the trial fields of the work record and compares merit and row
 * infeasibility with the current point. On entry that record must hold the function values that
 * belong to primal. The state carries the watchdog, the proximal values and the switch request
 * between iterations.
 */
#include "nonlinear/nlbarls.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace tvk {

namespace {

constexpr double EPS52 = 0x1p-52;
constexpr int MAX_HALVINGS = 64;
constexpr double MIN_STEP = 1e-10;

// The negated comparison also catches NaN, for which fabs(v) <= DBL_MAX is false.
bool notfinite(double v) { return !(std::fabs(v) <= DBL_MAX); }

// Lowers *step to ratio when the ratio is smaller.
void lowerto(double *step, double ratio) {
  if (ratio < *step) *step = ratio;
}

// Largest step along d that keeps the positive entries v[from .. to) a
// fraction tau away from zero.
void boundaryratio(const double *v, const double *d, int64_t from, int64_t to, double tau, double *step) {
  // With v = 1, d = -2 and tau = 0.99 the ratio is 0.495, which leaves v at 0.01. Entries with d
  // >= 0 move away from zero and set no limit.
  for (int64_t k = from; k < to; k++)
    if (d[k] < 0) lowerto(step, -tau * v[k] / d[k]);
}

double primalboundary(const NlpData *d, const NlBarLayout *lay, int mode, const double *x, const double *dx,
                      double tau, WorkCounter *work) {
  double amax = 1.0;
  int64_t n = d->nvars, m = d->nrows;
  for (int64_t j = 0; j < d->numlower; j++)
    if (dx[lay->x + j] < 0) lowerto(&amax, -tau * (x[lay->x + j] - d->lb[j]) / dx[lay->x + j]);
  // Upper bounds count only from numonesided on; variables in this range are limited from both
  // sides, those before it only from below.
  for (int64_t j = d->numonesided; j < d->numlower; j++)
    if (dx[lay->x + j] > 0) lowerto(&amax, tau * (d->ub[j] - x[lay->x + j]) / dx[lay->x + j]);
  boundaryratio(x + lay->s, dx + lay->s, d->numeq, m, tau, &amax);
  workcounteradd(work, 2.0 * (n + d->numboxed + m));
  if (mode == 1) {
    boundaryratio(x + lay->p, dx + lay->p, 0, m, tau, &amax);
    boundaryratio(x + lay->q, dx + lay->q, 0, d->numeq, tau, &amax);
    workcounteradd(work, 2.0 * (m + d->numeq));
  }
  return amax;
}

double dualboundary(const NlpData *d, const NlBarLayout *lay, int mode, double rho, const double *z,
                    const double *dz, double tau, WorkCounter *work) {
  double amax = 1.0;
  int64_t m = d->nrows;
  boundaryratio(z + lay->zl, dz + lay->zl, 0, d->numlower, tau, &amax);
  boundaryratio(z + lay->zu, dz + lay->zu, d->numonesided, d->numlower, tau, &amax);
  boundaryratio(z + lay->y, dz + lay->y, d->numeq, m, tau, &amax);
  workcounteradd(work, 2.0 * (d->numlower + d->numboxed + m));
  if (mode == 1) {
    const double *y = z + lay->y, *dy = dz + lay->y;
    // In restoration y also has to stay below rho, and on equality rows above -rho; inequality
    // rows were already kept above zero. With rho = 1000, y = 990, dy = 20 and tau = 0.99 the
    // ratio is 0.99 * 10 / 20 = 0.495.
    for (int64_t i = 0; i < m; i++)
      if (dy[i] > 0) lowerto(&amax, tau * (rho - y[i]) / dy[i]);
    for (int64_t i = 0; i < d->numeq; i++)
      if (dy[i] < 0) lowerto(&amax, -tau * (rho + y[i]) / dy[i]);
    workcounteradd(work, 2.0 * (m + d->numeq));
  }
  return amax;
}

// theta = || b - c(x) - s ||_1 over all rows.
double rowinfeasibility(const NlpData *d, const NlBarLayout *lay, const double *rowvals, const double *primal,
                        WorkCounter *work) {
  double theta = 0;
  for (int64_t i = 0; i < d->nrows; i++) theta += std::fabs(d->rhs[i] - rowvals[i] - primal[lay->s + i]);
  workcounteradd(work, 5.0 * d->nrows);
  return theta;
}

double sumlog(const double *v, int64_t from, int64_t to) {
  double sum = 0;
  // A zero entry gives -infinity and a negative one NaN; either makes the merit nonfinite, so
  // acceptable rejects the point.
  for (int64_t k = from; k < to; k++) sum += std::log(v[k]);
  return sum;
}

// trial = primal + alpha dprimal, with x kept strictly inside its bounds.
// A point that reaches a bound moves inwards by one unit in the last place
// of the bound, and at least by 2^-52 so that a zero bound moves too.
void trialpoint(const NlpData *d, const NlBarLayout *lay, const double *primal, const double *dprimal, double alpha,
                double *trial, WorkCounter *work) {
  for (int64_t k = 0; k < lay->primallen; k++) trial[k] = primal[k] + alpha * dprimal[k];
  double *x = trial + lay->x;
  // Rounding can land x on its bound, where the barrier logarithm is infinite. A bound of 0 moves
  // x to 2^-52, a bound of 1000 to about 1000 + 2.2e-13.
  for (int64_t j = 0; j < d->numlower; j++)
    if (d->lb[j] >= x[j]) x[j] = d->lb[j] + std::max(std::fabs(d->lb[j]), 1.0) * EPS52;
  for (int64_t j = d->numonesided; j < d->numlower; j++)
    if (d->ub[j] <= x[j]) x[j] = d->ub[j] - std::max(std::fabs(d->ub[j]), 1.0) * EPS52;
  workcounteradd(work, 3.0 * lay->primallen + 2.0 * (d->numlower + d->numboxed));
}

double proximalterm(const NlpData *d, const NlBarState *st, const double *x, WorkCounter *work) {
  double sum = 0;
  for (int64_t j = 0; j < d->nvars; j++) {
    double dev = x[j] - st->xref[j];
    sum += st->proxweight[j] * dev * dev;
  }
  workcounteradd(work, 3.0 * d->nvars);
  return st->zeta / 2 * sum;
}

bool acceptable(bool merittest, double phi, double theta, double phi0, double theta0, double alpha,
                double steplinres) {
  // This holds even with the merit test off: a point where a function can't be evaluated is
  // refused and the step shrinks.
  if (notfinite(phi) || notfinite(theta)) return false;
  if (!merittest) return true;
  if (theta > 100 * std::max(1.0, theta0)) return false;
  // Progress in either measure is enough, with a small relative slack so that rounding near
  // convergence does not block a step. The cap above still bounds theta: with theta0 = 0.5 a point
  // with theta over 100 fails however good its merit.
  return phi < phi0 + 1e-10 * std::max(1.0, std::fabs(phi0)) ||
         theta < theta0 + 1e-10 * std::max(1.0, theta0) + alpha * steplinres;
}

}  // namespace

double nlbarmerit(const NlpData *d, const NlBarLayout *lay, int mode, const double *primal, WorkCounter *work,
                  double objective, double proxvalue, double mu) {
  const double *x = primal + lay->x;
  double barrier = 0;
  for (int64_t j = 0; j < d->numlower; j++) barrier += std::log(x[j] - d->lb[j]);
  for (int64_t j = d->numonesided; j < d->numlower; j++) barrier += std::log(d->ub[j] - x[j]);
  barrier += sumlog(primal + lay->s, d->numeq, d->nrows);
  workcounteradd(work, 2.0 * (d->numlower + d->numboxed) + d->numineq);
  if (mode == 1) {
    barrier += sumlog(primal + lay->p, 0, d->nrows) + sumlog(primal + lay->q, 0, d->numeq);
    workcounteradd(work, 1.0 * (d->nrows + d->numeq));
  }
  return (mode == 1 ? proxvalue : objective) - mu * barrier;
}

int nlbarlinesearch(Model *model, const NlpData *d, NlpEvalWork *ws, const NlBarLayout *lay, NlBarState *st,
                    int lssetting, const double *primal, const double *dual, const double *dprimal,
                    const double *ddual, double *trial, double *primalstep, double *dualstep, WorkCounter *work) {
  bool merittest = lssetting != 0;
  // The watchdog holds the iteration at which a run of long searches began. If that was iteration
  // 10, the searches of 11 to 13 are still tested and the one of 14 runs without the merit test.
  if (st->iterations - st->watchdog > 3) {
    st->watchdog = NLBAR_NOT_RUNNING;
    merittest = false;
  }
  // The fraction tightens as mu falls: mu = 0.1 gives 0.99, mu = 1e-4 gives 0.9999.
  double tau = std::max(0.99, 1 - st->mu);
  double alpha = primalboundary(d, lay, st->mode, primal, dprimal, tau, work);
  *dualstep = dualboundary(d, lay, st->mode, st->rho, dual, ddual, tau, work);
  double theta0 = rowinfeasibility(d, lay, ws->rowvals, primal, work);
  double phi0 = nlbarmerit(d, lay, st->mode, primal, work, ws->objective, st->proxvalue, st->mu);
  int halvings = 0;
  for (;;) {
    trialpoint(d, lay, primal, dprimal, alpha, trial, work);
    nlpdataevaltrial(model, d, trial + lay->x, ws, work);
    if (st->mode == 1) st->proxtrial = proximalterm(d, st, trial + lay->x, work);
    double phi = nlbarmerit(d, lay, st->mode, trial, work, ws->trialobjective, st->proxtrial, st->mu);
    double theta = rowinfeasibility(d, lay, ws->trialrowvals, trial, work);
    if (acceptable(merittest, phi, theta, phi0, theta0, alpha, st->steplinres)) break;
    // Checked after the trial was refused, so even a tiny first step gets one evaluation. From
    // alpha = 1 it takes 34 halvings to get below 1e-10.
    if (alpha < MIN_STEP) {
      st->switchrequest = 1;
      break;
    }
    alpha /= 2;
    if (++halvings == MAX_HALVINGS) {
      st->switchrequest = 1;
      break;
    }
  }
  *primalstep = alpha;
  // Up to four halvings, a sixteenth of the first step, count as a short search and end the run. A
  // longer one starts the watchdog but leaves a running one at its first iteration.
  if (halvings <= 4)
    st->watchdog = NLBAR_NOT_RUNNING;
  else if (st->watchdog == NLBAR_NOT_RUNNING)
    st->watchdog = st->iterations;
  return 0;
}

}  // namespace tvk
