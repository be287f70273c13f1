// When an interior-point run ends, the per-iteration histories with the
// best iterate seen, and the projection of the run's total work.
#include <algorithm>
#include <cmath>

#include "barrier/barfactor.h"
#include "barrier/bariter.h"
#include "barrier/barwork.h"
#include "env/env.h"
#include "env/limits.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int OUT_OF_MEMORY = 10001;
constexpr int OPTIMAL = 2, INFEASIBLE = 3, INF_OR_UNBD = 4, UNBOUNDED = 5, CUTOFF = 6, ITERATION_LIMIT = 7;
constexpr int INTERRUPTED = 11, SUBOPTIMAL = 13, CONTINUE = 1;

double rho(const BarrierWork *w, int i) {
  return std::max(w->histpres[i] / (1 + w->bnorm), w->histdres[i] / (1 + w->cnorm));
}

// The two proofs the homogeneous iterate points to, read from the
// directions it holds rather than from its raw objectives and residuals.
// In a QP those carry the quadratic term (x'Qx / tau grows as tau falls,
// and Qx stays in the dual residual), and the iterate is not normalised:
// y or x grows without bound while the direction it points along sharpens.
// Neither proof involves Q; both are measured against the size of the
// vector they are read from. Cones keep the rules above alone.

// Whether the row multipliers y prove the rows and bounds inconsistent:
// y <= 0 on the inequality rows (stored as '<'), and A'y of a sign that
// the bounds hold from above, with y'b beyond that bound. The columns live
// in their shifted form: a finite lower bound is 0, a doubly bounded
// column's upper bound is its width.
bool provesinfeasible(Model *model, BarrierWork *w, WorkCounter *counter) {
  if (w->nconecols > 0) return false;
  const int n = w->cols, m = w->rows;
  double *g = w->refwork1;
  colproduct(model, w, w->y, g, counter);
  double value = 0, violation = 0;
  for (int i = 0; i < m; i++) {
    value += w->rhs[i] * w->y[i];
    if (w->boundtype[n + i] & 1) violation = std::max(violation, w->y[i]);
  }
  for (int j = 0; j < n; j++) {
    switch (w->boundtype[j]) {
      case 3: value -= w->ub[j] * std::max(g[j], 0.0); break;
      case 2:
        if (g[j] >= 0) value -= w->ub[j] * g[j];
        else violation = std::max(violation, -g[j]);
        break;
      case 1: violation = std::max(violation, g[j]); break;
      default: violation = std::max(violation, std::fabs(g[j]));
    }
  }
  const double Y = std::sqrt(w->ynorm2);
  return value > 1000 * w->tol * Y && violation < 0.01 * model->env->FeasibilityTol * Y;
}

// Whether the columns of x are a direction along which the objective falls
// without end: A d within the row senses, d within the directions the
// bounds leave open, Q d = 0 and c'd < 0.
bool provesray(Model *model, BarrierWork *w, WorkCounter *counter) {
  if (w->nconecols > 0) return false;
  const int n = w->cols, m = w->rows;
  double *d = w->refwork2, *ad = w->refwork1;
  for (int j = 0; j < n; j++) d[j] = w->x[j];
  for (int i = 0; i < m; i++) d[n + i] = 0;
  rowproduct(model, w, d, ad, counter);
  double violation = 0, gain = 0;
  for (int i = 0; i < m; i++) violation = std::max(violation, (w->boundtype[n + i] & 1) ? ad[i] : std::fabs(ad[i]));
  for (int j = 0; j < n; j++) {
    gain -= w->obj[j] * d[j];
    if (w->boundtype[j] == 3) violation = std::max(violation, std::fabs(d[j]));
    if (w->boundtype[j] == 2) violation = std::max(violation, d[j]);
    if (w->qdiag) violation = std::max(violation, std::fabs(w->qdiag[j] * d[j]));
  }
  const double X = std::sqrt(w->xnorm2);
  return gain > 1000 * w->tol * X && violation < 0.01 * model->env->FeasibilityTol * X;
}

// A ray proves the model unbounded only when it has a feasible point;
// without one the model is infeasible when y proves it so, and otherwise
// either (the end of the loop looks for a point).
int rayverdict(Model *model, BarrierWork *w, WorkCounter *counter) {
  if (w->feasibleseen) return UNBOUNDED;
  return provesinfeasible(model, w, counter) ? INFEASIBLE : INF_OR_UNBD;
}

// Rules that end a run that has converged, diverged or is proven
// infeasible; 0 when none fires.
int decided(Model *model, BarrierWork *w, WorkCounter *counter) {
  Env *env = model->env;
  const int k = w->iter;
  const double tol = w->tol, tau = w->tau, kappa = w->kappa;
  const double P = w->pobj, D = w->dobj, compl_ = w->complval, mu = w->mu;
  if (k > 5 && mu > 1e20 && mu > 0.99 * w->histmu[k - 1]) return SUBOPTIMAL;
  for (double q : {compl_, w->xnorm2, w->ynorm2})
    if (std::isnan(q) || q > 1e100) return SUBOPTIMAL;
  if (w->bestbound > w->cutoff) return CUTOFF;
  const double objcon = currentpdata(model)->objcon;
  const double gap1 = std::fabs(P - D) / (1 + std::fabs(P - objcon));
  const double gap2 = std::fabs(P - D) / (1 + 100 * std::fabs(P));
  const double G = w->crossoverplanned ? gap1 : std::max(gap1, gap2);
  const double nu = static_cast<double>(w->nu);
  const double N = nu * mu / (1 + std::fabs(w->pobjraw));
  const double C = nu * compl_ / (1 + std::fabs(P));
  const bool pf = std::sqrt(w->pres * w->pres + w->ubresraw * w->ubresraw + w->coneresraw * w->coneresraw) <
                      w->ptolabs ||
                  w->pinf < w->ptolrel;
  const bool df = w->dres < w->dtolabs || w->dinf < w->dtolrel;
  const bool nested = env->nestedbasisbuild != 0;
  // Complementarity in the units of the user's objective: the iterate lives
  // in the scaled model, and an objective scale below 1 would otherwise let
  // a point whose gap is still falling fast pass for converged.
  const double userscale = w->objscale > 0 && w->objscale < 1 ? 1 / w->objscale : 1.0;
  const bool S =
      (k > 0 && compl_ * userscale > tol && w->histcompl[k] < 0.5 * w->histcompl[k - 1]) || nested;
  const double FT = env->FeasibilityTol;
  const bool kappasmall = kappa < 100 * tol * tau;
  if (G < tol && C < 100 * tol && pf && df && kappasmall && !S) return OPTIMAL;
  if (N < tol) {
    if (C < 100 * tol && G < 0.1 && pf && df && !S) return OPTIMAL;
    if (nested) {
      if (w->pinf < FT && kappasmall) return OPTIMAL;
    } else if (G < tol && pf && df && k > 1 && w->histcompl[k] > 0.5 * w->histcompl[k - 1]) {
      return OPTIMAL;
    }
  }
  if (compl_ < 1e-16 && pf && df) return OPTIMAL;
  // A feasible iterate is what makes a later ray a proof of unboundedness.
  if (pf && k >= 0) w->feasibleseen = 1;
  if (tau < tol) {
    if (mu < tol && kappa > 1e6 * tau && w->presraw < w->ptolabs && w->dresraw < w->dtolabs) {
      if (w->dobjraw > 1e-10)
        return w->pobjraw < -1e-10 && -w->pobjraw >= w->dobjraw ? rayverdict(model, w, counter) : INFEASIBLE;
      if (w->pobjraw < -1e-10) return rayverdict(model, w, counter);
    }
    const double X = std::sqrt(w->xnorm2), Y = std::sqrt(w->ynorm2);
    if (w->pinf < 0.01 * FT * X && w->pobjraw < -1000 * tol * X) return rayverdict(model, w, counter);
    if (kappa > 1e6 * tau && w->dinf < 0.01 * FT * Y && w->dobjraw > 1000 * tol * Y) return INFEASIBLE;
  }
  if (w->homogeneous && kappa > 1e6 * tau) {
    if (provesinfeasible(model, w, counter)) return INFEASIBLE;
    if (provesray(model, w, counter)) return rayverdict(model, w, counter);
  }
  if (k > 10 && kappasmall && G < 10 * tol && pf && df && mu > 0.8 * w->histmu[k - 3]) return OPTIMAL;
  return 0;
}

// Rules that end a run that no longer makes progress; 1 to go on.
int stalled(BarrierWork *w) {
  const int k = w->iter;
  const double mu = w->mu;
  if (k > std::max(w->restartiter, w->bestiter) + 200) return SUBOPTIMAL;
  if (k > 10 && mu > 1e-10 && mu < 0.9 * w->histmu[k - 10]) return CONTINUE;
  if (k > 5 && 0.9 * rho(w, k - 5) > rho(w, k) && mu < 0.99 * w->histcompl[k - 5]) return CONTINUE;
  if (k > 1 && 0.9 * rho(w, k - 1) > rho(w, k) && mu < 0.99 * w->histcompl[k - 1]) return CONTINUE;
  if (k > 1) {
    if (k > w->restartiter + 20 &&
        ((w->crossoverplanned && k > w->lastgoodstep + 4) || k > w->lastgoodstep + 19))
      return SUBOPTIMAL;
    // The homogeneous run that follows an undecided end counts from its own
    // start: the iterates before it were measured in the other form and
    // stay best while the new run's tau falls.
    const int from = w->fallbackiter, j = k - from, best = std::max(w->bestiter, from);
    if (((j > 30 && w->crossoverplanned) || j > 50) && k > best + 9 &&
        !(k > w->bestiter2 + 9 && w->restartiter <= std::min(w->bestiter, w->bestiter2)))
      return SUBOPTIMAL;
  }
  if (w->nu > 0 && w->complval < 1e-16) return SUBOPTIMAL;
  if (w->stepprod1 == 0 && w->stepprod2 == 0) return k > w->restartiter + 2 ? SUBOPTIMAL : CONTINUE;
  return CONTINUE;
}

}  // namespace

int barriertermination(Model *model, BarrierWork *work, WorkCounter *counter) {
  Env *env = model->env;
  if (model->status != 1) return model->status;
  if (int s = decided(model, work, counter)) return s;
  if (work->iter >= env->BarIterLimit) return ITERATION_LIMIT;
  if (int s = checklimits(env, counter)) return s;
  if (work->projwork > env->TORV_PAR_VTIMELIMIT) return INTERRUPTED;
  if (env->BarIterLimit != 1000 && env->TORV_PAR_BARMAXITERMODE == 0) return CONTINUE;
  return stalled(work);
}

double relresidualof(BarrierWork *work, int iteration, int set) {
  const BarrierWork *w = work;
  double p, d;
  if (iteration < 0) {
    p = set ? w->minpresraw : w->minpres;
    d = set ? w->mindresraw : w->mindres;
  } else {
    p = (set ? w->histpresraw : w->histpres)[iteration];
    d = (set ? w->histdresraw : w->histdres)[iteration];
  }
  return std::max(p / (1 + w->bnorm), d / (1 + w->cnorm));
}

int isbetteriterate(BarrierWork *work, int set) {
  const BarrierWork *w = work;
  const int b = set ? w->bestiter2 : w->bestiter, k = w->iter;
  if (b < 0) return 1;
  const double *hc = set ? w->histmu : w->histcompl;
  const double scale = 1 + std::sqrt(w->xnorm2 * w->znorm2);
  const double nu = static_cast<double>(w->nu);
  const double e = nu * hc[k] / scale, f = nu * hc[b] / scale;
  const double l = relresidualof(work, k, set), g = relresidualof(work, b, set);
  if (std::max(l, e) < std::max(g, f) - 1e-10) return 1;
  const double o = relresidualof(work, -1, set);
  return (l < 10 * o && e < 0.1 * f) || (l < 100 * o && e < 0.01 * f) ? 1 : 0;
}

int recorditeration(Env *env, BarrierWork *work, int force) {
  BarrierWork *w = work;
  const int k = w->iter;
  if (k < 0) return 0;
  if (k >= w->histcap) {
    const int cap = w->histcap + 100;
    double **hist[] = {&w->histpobj, &w->histpres, &w->histpresraw, &w->histdobj,
                       &w->histdres, &w->histdresraw, &w->histcompl, &w->histmu};
    for (double **h : hist) {
      void *p = envrealloc(env, *h, sizeof(double) * static_cast<size_t>(cap));
      if (!p) return OUT_OF_MEMORY;
      *h = static_cast<double *>(p);
    }
    w->histcap = cap;
  }
  w->histpobj[k] = w->pobj;
  w->histpres[k] = w->pres;
  w->histpresraw[k] = w->presraw;
  w->histdobj[k] = w->dobj;
  w->histdres[k] = w->dres;
  w->histdresraw[k] = w->dresraw;
  w->histcompl[k] = w->complval;
  w->histmu[k] = w->mu;
  w->minpres = std::min(w->minpres, w->pres);
  w->mindres = std::min(w->mindres, w->dres);
  w->mincompl = std::min(w->mincompl, w->complval);
  w->minpresraw = std::min(w->minpresraw, w->presraw);
  w->mindresraw = std::min(w->mindresraw, w->dresraw);
  w->minmu = std::min(w->minmu, w->mu);
  if (force || isbetteriterate(work, 0)) {
    const int n = w->cols, m = w->rows;
    const double tau = w->tau;
    for (int k2 = 0; k2 < n + m; k2++) {
      w->bestx[k2] = w->x[k2] / tau;
      w->bestz[k2] = w->z[k2] / tau;
    }
    for (int j = w->nconecols; j < n; j++)
      if (w->lb[j] > -1e30) w->bestx[j] += w->lb[j];
    for (int i = 0; i < m; i++) w->besty[i] = w->y[i] / tau;
    for (int j = 0; j < n; j++) w->bestv[j] = w->v[j] / tau;
    w->bestiter = k;
  }
  if (isbetteriterate(work, 1)) w->bestiter2 = k;
  return 0;
}

void projectbarrierwork(Model *model, BarrierWork *work, BarrierFactor *factor, WorkCounter *counter) {
  Env *env = model->env;
  BarrierWork *w = work;
  const int k = w->iter;
  const double numeric = factor ? factor->partime : 0, solve = factor ? factor->solveops : 0;
  const double W = k < 0 ? 0.75 * numeric : 0.75 * (numeric + solve + 2 * w->matvecwork);
  double g = 1;
  if (w->crossoverplanned && k >= 0) g = std::min(static_cast<double>(env->BarIterLimit - k), 5.0);
  const double c = w->complval, target = 1000 * w->tol;
  double mult = 1;
  if (c >= 1e-20) {
    double r = 0.01;
    if (k > 0 && w->histcompl[k - 1] > 1e-20) r = c / w->histcompl[k - 1];
    if (r >= 1) {
      mult = c >= target ? g : 1;
    } else {
      const double left = (std::log(target) - std::log(c)) / std::log(r);
      mult = c >= target && left >= 2 ? std::min(g, std::floor(left)) : 1;
    }
  }
  const double now = counter ? counter->work : 0;
  w->projwork = std::max(w->projwork, now + mult * W);
}

}  // namespace tvk
