// The numerical phases of PDHG: step size by power iteration on A·Aᵀ,
// primal and dual steps with projection and reflection, Halpern averaging
// toward the restart point, the restart metric and decision, and the
// primal-weight update in log space at each restart.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "model/model.h"
#include "pdhg/pdhgwork.h"
#include "runtime/signal.h"

namespace tvk {

void poweriterate(Model *model, PdhgWork *w, PdhgThread *th, int *count, double *tol, double *sigma,
                  WorkCounter *counter) {
  int limit = *count;
  *count = 0;
  *sigma = 0.0;
  if (limit < 1 || *tol > 1e100) {
    *tol = 1e100;
    return;
  }
  const int m = w->m, n = w->n;
  double *v = w->scratch + n;  // row part
  double *wc = w->scratch;     // column part
  double c = 0.0, d = 1e100;
  int done = 0;
  do {
    for (int i = th->rowstart; i < th->rowstart + th->rowcount; i++) v[i] = w->powervec[i];
    threadbarrier(th);
    double norm = std::sqrt(threaddot(th, m, v, v));
    double inv = norm > 0.0 ? 1.0 / norm : 0.0;
    for (int i = th->rowstart; i < th->rowstart + th->rowcount; i++) v[i] *= inv;
    threadbarrier(th);
    parmatvect(th, v, wc);
    parmatvec(th, wc, w->powervec);
    c = threaddot(th, m, v, w->powervec);
    for (int i = th->rowstart; i < th->rowstart + th->rowcount; i++) v[i] = w->powervec[i] - c * v[i];
    threadbarrier(th);
    d = std::sqrt(threaddot(th, m, v, v));
    if (th->index == 0) {
      pollcallback(model->env, nullptr);
      counter->work += 8.0 * th->rowcount + m;
    }
    done++;
  } while (done < limit && d >= *tol);
  *sigma = std::sqrt(std::max(c, 0.0));
  *count = done;
  *tol = d;
}

void pdhgstepsize(Model *model, PdhgWork *w, PdhgThread *th, WorkCounter *counter) {
  Env *env = model->env;
  if (w->m == 0 || w->n == 0) return;
  double B;
  if (w->powerits == 0) {
    B = w->usedstart ? 1000 : 250;
    if (w->powerres <= w->powertol) return;
  } else if (w->metric != 0.0) {
    if (w->powerres <= w->powertol) return;
    B = 0.1 * static_cast<double>(w->iterations) - static_cast<double>(w->powerits);
    if (B <= 100) return;
  } else {
    threadbarrier(th);
    if (th->index == 0 && w->powerres <= w->powertol) w->powertol = std::max(w->powertol / 10, 1e-16);
    threadbarrier(th);
    B = 1000;
    if (w->powerres <= w->powertol) return;
  }
  double P = env->PDHGIterLimit;
  if (P - static_cast<double>(w->iterations) < B) {
    B = P - static_cast<double>(w->iterations);
    if (B < 1) return;
  }
  double ran = 0, h = 1e100, sigma = 0.0;
  for (;;) {
    int count = static_cast<int>(std::min(B - ran, 100.0));
    double tol = w->powertol;
    poweriterate(model, w, th, &count, &tol, &sigma, counter);
    h = tol;
    ran += count;
    if (th->index == 0) {
      w->iterations += count;
      w->powerits += count;
      int rc = pdhgcallback(model, w, counter);
      if (rc && w->error.load() == 0) w->error.store(rc);
      // A stop found during the power iteration ends the loop at once.
      model->status = pdhgcheckstop(model, w, counter);
      pdhglogline(model, w, 0, counter);
    }
    threadbarrier(th);
    if (model->status != 1 || w->error.load() != 0 || h <= w->powertol || ran >= B || count < 1) break;
  }
  if (th->index == 0) {
    if (sigma > 0.0 && h < 1e100) {
      w->eta = h < 0.5 ? (1.0 - 2.0 * h) / sigma : 0.01 / sigma;
      w->powerres = h;
    }
    counter->work += 2.0 * (th->rowcount + th->colcount);
  }
  threadbarrier(th);
}

void pdhgprimalstep(Model *, PdhgWork *w, int full, PdhgThread *th, WorkCounter *counter) {
  parmatvect(th, w->y, w->aty);
  const double tau = w->eta / w->omega;
  for (int j = th->colstart; j < th->colstart + th->colcount; j++) {
    double p = w->x[j] - tau * (w->c[j] - w->aty[j]);
    double xp = std::min(w->ub[j], std::max(w->lb[j], p));
    w->xrefl[j] = 2.0 * xp - w->x[j];
    if (full) {
      w->xplus[j] = xp;
      w->lambda[j] = (xp - p) / tau;
    }
  }
  if (th->index == 0) counter->work += 6.0 * th->colcount;
  threadbarrier(th);
}

void pdhgdualstep(Model *, PdhgWork *w, PdhgThread *th, WorkCounter *counter) {
  parmatvec(th, w->xrefl, w->ax);
  const double sigma = w->eta * w->omega;
  for (int i = th->rowstart; i < th->rowstart + th->rowcount; i++) {
    double q = w->y[i] - sigma * (w->ax[i] - w->b[i]);
    double yp = w->rowsense[i] == '=' ? q : std::min(q, 0.0);
    w->yplus[i] = yp;
    w->yrefl[i] = 2.0 * yp - w->y[i];
  }
  if (th->index == 0) counter->work += 6.0 * th->rowcount;
  threadbarrier(th);
}

void pdhghalpern(Model *, PdhgWork *w, PdhgThread *th, WorkCounter *counter) {
  const double k = static_cast<double>(w->sincerestart);
  const double f = (k + 1.0) / (k + 2.0);
  for (int j = th->colstart; j < th->colstart + th->colcount; j++)
    w->x[j] = f * w->xrefl[j] + (1.0 - f) * w->xrestart[j];
  for (int i = th->rowstart; i < th->rowstart + th->rowcount; i++)
    w->y[i] = f * w->yrefl[i] + (1.0 - f) * w->yrestart[i];
  if (th->index == 0) counter->work += 3.0 * (th->rowcount + th->colcount);
  threadbarrier(th);
}

void pdhgrestartmetric(Model *, PdhgWork *w, PdhgThread *th, int reset, WorkCounter *) {
  const int n = w->n, m = w->m;
  double *dx = w->scratch, *dy = w->scratch + n;
  for (int j = th->colstart; j < th->colstart + th->colcount; j++) dx[j] = w->xrefl[j] - w->x[j];
  for (int i = th->rowstart; i < th->rowstart + th->rowcount; i++) dy[i] = w->yrefl[i] - w->y[i];
  threadbarrier(th);
  parmatvect(th, dy, w->aty);
  double g = threaddot(th, n, dx, dx);
  double h = threaddot(th, m, dy, dy);
  double l = threaddot(th, n, dx, w->aty);
  if (th->index == 0) {
    w->metric = std::sqrt(std::max(0.0, w->omega * g + h / w->omega + 2.0 * w->eta * l));
    if (reset) w->restartmetric = w->metric;
  }
  threadbarrier(th);
}

int pdhgrestartcode(const PdhgWork *w) {
  const long s = w->steps;
  if (s < 100) return 0;
  if (s == 100) return 1;
  if (w->metric == 0.0) return 5;
  if (w->metric <= 0.2 * w->restartmetric) return 2;
  if (w->metric <= 0.5 * w->restartmetric && w->metric > w->prevmetric) return 3;
  if (static_cast<double>(w->sincerestart) >= 0.36 * static_cast<double>(s)) return 4;
  return 0;
}

// ---- ray tests --------------------------------------------------------------

// The tolerance of a ray certificate once the ray is normalised so that its
// objective is 1.
constexpr double RAY_TOL = 1e-6;

// dy (rows of the scratch vector) proves primal infeasibility when it keeps
// the sign of the row duals, its reduced costs r = -Aᵀdy need only finite
// bounds, and the bound-weighted dual objective of the ray is positive.
int pdhginfeasray(PdhgWork *w, PdhgThread *th) {
  const int n = w->n, m = w->m;
  const double *dy = w->scratch + n;
  parmatvect(th, dy, w->aty);
  double norm = std::sqrt(threaddot(th, m, dy, dy));
  double q = threadsumf(th, m, [&](int i) { return w->b[i] * dy[i]; });
  q += threadsumf(th, n, [&](int j) {
    double r = -w->aty[j];
    if (r > 0 && w->lb[j] > -1e30) return r * w->lb[j];
    if (r < 0 && w->ub[j] < 1e30) return r * w->ub[j];
    return 0.0;
  });
  double vio = 0.0;
  for (int i = th->rowstart; i < th->rowstart + th->rowcount; i++)
    if (w->rowsense[i] != '=') vio = std::max(vio, dy[i]);
  for (int j = th->colstart; j < th->colstart + th->colcount; j++) {
    double r = -w->aty[j];
    if (r > 0 && w->lb[j] <= -1e30) vio = std::max(vio, r * w->colweight[j]);
    if (r < 0 && w->ub[j] >= 1e30) vio = std::max(vio, -r * w->colweight[j]);
  }
  vio = threadmax(th, vio);
  return norm > 1e-12 && q > 0.0 && vio <= RAY_TOL * q;
}

// dx (columns of the scratch vector) proves an unbounded objective when it
// decreases the objective, keeps every row satisfied along the ray and
// moves only in directions the bounds leave open.
int pdhgunbdray(PdhgWork *w, PdhgThread *th) {
  const int n = w->n, m = w->m;
  const double *dx = w->scratch;
  double *adx = w->ax;
  parmatvec(th, dx, adx);
  double norm = std::sqrt(threaddot(th, n, dx, dx));
  double q = -threaddot(th, n, w->c, dx);
  double vio = 0.0;
  for (int i = th->rowstart; i < th->rowstart + th->rowcount; i++) {
    double a = adx[i] * w->rowweight[i];
    vio = std::max(vio, w->rowsense[i] == '=' ? std::fabs(a) : std::max(0.0, a));
  }
  for (int j = th->colstart; j < th->colstart + th->colcount; j++) {
    if (dx[j] > 0 && w->ub[j] < 1e30) vio = std::max(vio, dx[j]);
    if (dx[j] < 0 && w->lb[j] > -1e30) vio = std::max(vio, -dx[j]);
  }
  vio = threadmax(th, vio);
  (void)m;
  return norm > 1e-12 && q > 0.0 && vio <= RAY_TOL * q;
}

static void rayteststatus(Model *model, PdhgWork *w, PdhgThread *th) {
  const int n = w->n;
  double *dx = w->scratch, *dy = w->scratch + n;
  for (int j = th->colstart; j < th->colstart + th->colcount; j++) dx[j] = w->xplus[j] - w->xrestart[j];
  for (int i = th->rowstart; i < th->rowstart + th->rowcount; i++) dy[i] = w->yplus[i] - w->yrestart[i];
  threadbarrier(th);
  int inf = pdhginfeasray(w, th);
  int unbd = pdhgunbdray(w, th);
  if (th->index == 0) {
    w->infpasses = inf ? w->infpasses + 1 : 0;
    w->unbdpasses = unbd ? w->unbdpasses + 1 : 0;
    // Two consecutive restarts must agree before a verdict is sought, and
    // it stands only with a certificate checked from the model data.
    bool i2 = w->infpasses >= 2, u2 = w->unbdpasses >= 2;
    if (model->status == 1 && (i2 || u2)) {
      int status = 0;
      int rc = pdhgrayverdict(model, w, th->counter, i2, u2, &status);
      if (rc && w->error.load() == 0) w->error.store(rc);
      if (status) model->status = status;
      w->infpasses = w->unbdpasses = 0;
    }
  }
  threadbarrier(th);
}

// ---- going back to the best candidate ---------------------------------------

static double relerror(const PdhgWork *w) { return std::max(w->relpres, std::max(w->reldres, w->relgap)); }

void pdhgkeepbest(PdhgWork *w, PdhgThread *th) {
  // All threads read the same shared measures and take the same way.
  const double k = relerror(w);
  if (!(k < w->kbest)) return;
  for (int j = th->colstart; j < th->colstart + th->colcount; j++) w->xbest[j] = w->xplus[j];
  for (int i = th->rowstart; i < th->rowstart + th->rowcount; i++) w->ybest[i] = w->yplus[i];
  threadbarrier(th);
  if (th->index == 0) {
    w->kbest = k;
    w->omegabest = w->omega;
  }
}

// The weight update measures how far the primal and the dual part moved
// since the last restart. On an LP whose data spread over many orders of
// magnitude this can feed on itself: a larger weight lets one side move
// further, which raises the weight again, until that side runs far from
// the solution and the relative error, once small, grows by orders of
// magnitude over a few restarts. From there the iterates seldom find their
// way back. Such a run goes back, once, to its best candidate with the
// weight it had there, and from then on moves the weight at a tenth of the
// rate, which no longer runs away. Runs that have not yet come within a
// tenth of a solution are left alone: their early error may jump and
// recover.
bool pdhgcarriedoff(const PdhgWork *w) {
  return !w->wentback && w->kbest < 0.1 && relerror(w) >= 1e3 * w->kbest;
}

void pdhgrestart(Model *model, PdhgWork *w, PdhgThread *th) {
  const int n = w->n, m = w->m;
  // Decided on every thread before thread 0 changes the weight state.
  const bool goback = pdhgcarriedoff(w);
  double dx = std::sqrt(threaddistsq(th, n, w->xplus, w->xrestart));
  double dy = std::sqrt(threaddistsq(th, m, w->yplus, w->yrestart));
  rayteststatus(model, w, th);
  // Iterates that run off without a ray test passing go to the exact
  // decision once.
  const double nx = std::sqrt(threaddot(th, n, w->xplus, w->xplus));
  const double ny = std::sqrt(threaddot(th, m, w->yplus, w->yplus));
  if (th->index == 0 && model->status == 1 && !w->certified && pdhgdiverging(w, nx, ny)) {
    int status = 0;
    int rc = pdhgexactstatus(model, w, th->counter, &status);
    if (rc && w->error.load() == 0) w->error.store(rc);
    if (status) model->status = status;
  }
  if (th->index == 0) {
    double rho = w->relpres == 0.0 ? 1e100 : w->reldres / w->relpres;
    if (goback) w->wentback = 1;
    if (!goback && dx > 1e-16 && dx < 1e12 && dy > 1e-16 && dy < 1e12 && rho > 1e-8 && rho < 1e8) {
      double e = std::log(dy) - std::log(dx) - std::log(w->omega);
      w->integ = 0.3 * w->integ + e;
      const double gain = w->wentback ? 0.1 : 1.0;
      w->omega *= std::exp(gain * (0.99 * e + 0.01 * w->integ));
      w->lastlog = e;
    } else {
      w->omega = w->wentback ? w->omegabest : w->omega0;
      w->integ = 0.0;
      w->lastlog = 0.0;
    }
    w->sincerestart = 0;
    w->prevmetric = 1e100;
  }
  const double *xs = goback ? w->xbest : w->xplus, *ys = goback ? w->ybest : w->yplus;
  for (int j = th->colstart; j < th->colstart + th->colcount; j++) w->xrestart[j] = w->x[j] = w->xplus[j] = xs[j];
  for (int i = th->rowstart; i < th->rowstart + th->rowcount; i++) w->yrestart[i] = w->y[i] = w->yplus[i] = ys[i];
  threadbarrier(th);
}

}  // namespace tvk
