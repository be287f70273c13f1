// Residuals, stop tests, the progress line and the callback data of PDHG.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/limits.h"
#include "env/log.h"
#include "model/callback.h"
#include "model/model.h"
#include "pdhg/pdhgwork.h"
#include "torvek_c.h"

namespace tvk {

// Counts the slots that can add a term to the complementarity sum in pdhgresiduals. A column with
// two finite bounds counts once, because the sign of its reduced cost selects one bound there. Two
// bounded columns, one free column and one inequality row give 3.
int countboundedslots(Model *, PdhgWork *w) {
  int count = 0;
  for (int j = 0; j < w->n; j++)
    if (w->lb[j] > -1e30 || w->ub[j] < 1e30) count++;
  for (int i = 0; i < w->m; i++)
    if (w->rowsense[i] != '=') count++;
  return count;
}

// Runs on all threads together, since the products and reductions combine every thread's share. It
// measures xplus and yplus, not the averaged x and y, and overwrites ax and aty with their
// products. With first == 0 it reads lambda, which pdhgprimalstep fills only when its full flag is
// set.
void pdhgresiduals(Model *, PdhgWork *w, PdhgThread *th, int first, WorkCounter *counter) {
  const int m = w->m, n = w->n;
  parmatvec(th, w->xplus, w->ax);
  parmatvect(th, w->yplus, w->aty);
  auto r = [&](int j) { return w->c[j] - w->aty[j]; };
  double csum = threadsumf(th, n, [&](int j) {
    double rj = r(j);
    // Each term is distance to a bound times reduced cost, nonnegative inside the bounds: x = 3,
    // lb = 1, r = 0.5 adds 1, and ub = 5, r = -0.5 also adds 1.
    if (w->lb[j] > -1e30 && rj > 1e-10) return (w->xplus[j] - w->lb[j]) * rj;
    if (w->ub[j] < 1e30 && rj < -1e-10) return (w->xplus[j] - w->ub[j]) * rj;
    return 0.0;
  });
  // Inequality duals are kept at or below zero by pdhgdualstep, so subtracting adds a nonnegative
  // amount: slack 2 with dual -3 raises csum by 6.
  csum -= threadsumf(th, m, [&](int i) {
    if (w->rowsense[i] == '=') return 0.0;
    double t = w->b[i] - w->ax[i];
    return t > 1e-10 ? t * w->yplus[i] : 0.0;
  });
  auto pviol = [&](int i) {
    double p = (w->b[i] - w->ax[i]) * w->rowweight[i];
    // Inequality rows read Ax <= b, so only an activity above b counts as violation.
    return w->rowsense[i] == '=' ? std::fabs(p) : std::max(0.0, -p);
  };
  double pmax = 0.0;
  for (int i = th->rowstart; i < th->rowstart + th->rowcount; i++) pmax = std::max(pmax, pviol(i));
  pmax = threadmax(th, pmax);
  double p2 = threadsumf(th, m, [&](int i) {
    double v = pviol(i);
    return v * v;
  });
  double cx = threadsumf(th, n, [&](int j) { return w->c[j] * w->xplus[j]; });
  // The reduced cost the dual measures use: lambda after a step, else the
  // part of c - Aᵀy that the bounds cannot absorb.
  auto dviol = [&](int j) {
    if (!first) return std::fabs((r(j) - w->lambda[j]) * w->colweight[j]);
    double v = r(j) * w->colweight[j];
    bool haslb = w->lb[j] > -1e30, hasub = w->ub[j] < 1e30;
    if (!haslb && !hasub) return std::fabs(v);
    // A positive reduced cost needs a finite lower bound to absorb it and a negative one a finite
    // upper bound, so a missing bound exposes just that sign.
    if (!haslb) return std::max(v, 0.0);
    if (!hasub) return std::max(-v, 0.0);
    return 0.0;
  };
  double dmax = 0.0;
  for (int j = th->colstart; j < th->colstart + th->colcount; j++) dmax = std::max(dmax, dviol(j));
  dmax = threadmax(th, dmax);
  double d2 = threadsumf(th, n, [&](int j) {
    double v = dviol(j);
    return v * v;
  });
  double dsum = threadsumf(th, m, [&](int i) { return w->yplus[i] * w->b[i]; });
  dsum += threadsumf(th, n, [&](int j) {
    double l = first ? r(j) : w->lambda[j];
    if (l > 0 && w->lb[j] > -1e30) return l * w->lb[j];
    if (l < 0 && w->ub[j] < 1e30) return l * w->ub[j];
    return 0.0;
  });
  // Thread 0 alone writes the shared measures; the closing barrier keeps the others from reading
  // them too early.
  if (th->index == 0) {
    w->compl_ = w->boundedcount > 0 ? std::max(0.0, csum / w->boundedcount) : csum;
    w->maxpres = pmax;
    w->pres2 = std::sqrt(p2);
    w->pobj = cx / w->objscale + w->objconst;
    w->maxdres = dmax;
    w->dres2 = std::sqrt(d2);
    w->dobj = dsum / w->objscale + w->objconst;
    w->relpres = w->pres2 / (w->bnorm + 1.0);
    w->reldres = w->dres2 / (w->cnorm + 1.0);
    // The gap is relative to both objectives: 10 against 9 gives 1 / 20 = 0.05.
    w->relgap = std::fabs(w->pobj - w->dobj) / (1.0 + std::fabs(w->pobj) + std::fabs(w->dobj));
    counter->work += 8.0 * th->rowcount + 14.0 * th->colcount;
  }
  threadbarrier(th);
}

// Returns 1 to go on, otherwise the final status. Convergence is tested before the limits, so a
// run that converges on its last permitted iteration still reports 2.
int pdhgcheckstop(Model *model, PdhgWork *w, WorkCounter *counter) {
  Env *env = model->env;
  if (model->status != 1) return model->status;
  if (w->maxpres < env->PDHGAbsTol && w->maxdres < env->PDHGAbsTol && w->relgap < env->PDHGConvTol) return 2;
  if (env->PDHGRelTol > 0 && w->relpres < env->PDHGRelTol && w->reldres < env->PDHGRelTol &&
      w->relgap < env->PDHGConvTol) {
    // The relative test weighs residuals against the norms of the whole
    // right-hand side and objective: a row or column far off its own data
    // may hide an infeasible or unbounded LP, which the exact decision
    // finds (once; a solvable LP, or a decision that ran out of budget,
    // keeps the answer).
    if (w->certified || pdhgentrywise(w) <= 1e-3) return 2;
    int status = 0;
    int rc = pdhgexactstatus(model, w, counter, &status);
    if (rc && w->error.load() == 0) w->error.store(rc);
    // A zero status means the exact decision reached no other verdict, so the relative test's
    // answer stands.
    return status ? status : 2;
  }
  if (static_cast<double>(w->iterations) >= env->PDHGIterLimit) return 7;
  if (int s = checklimits(env, counter)) return s;
  if (std::fabs(w->pobj) > 1e100 || std::fabs(w->dobj) > 1e100 || std::fabs(w->compl_) > 1e100) return 12;
  return 1;
}

static double elapsedsince(const WorkCounter *counter) {
  if (!counter || counter->start < 0) return 0.0;
  return getwalltime() - counter->start;
}

void pdhglogline(Model *model, PdhgWork *w, int force, WorkCounter *counter) {
  Env *env = model->env;
  double t = elapsedsince(counter);
  double period = env->DisplayInterval;
  // Prints once per display period: with a period of 5, times 4.9 and 5.1 fall in different
  // periods, 5.1 and 9.9 in the same one. A finished solve bypasses this.
  if (model->status == 1 && !force && std::floor(t / period) == std::floor(w->lastlogtime / period)) return;
  logprintf(env, "%9lld  %15.8e %15.8e  %.2e %.2e %9.2e %4.0fs\n", static_cast<long long>(w->iterations),
            w->logsign * w->pobj, w->logsign * w->dobj, w->maxpres, w->maxdres, w->compl_, t);
  w->lastlogtime = t;
}

// An unknown code leaves *out untouched and returns an error.
int pdhgcbvalue(const PdhgWork *w, int what, double *out) {
  switch (what) {
    case 10001: *out = static_cast<double>(w->iterations); return 0;
    case 10002: *out = w->logsign * w->pobj; return 0;
    case 10003: *out = w->logsign * w->dobj; return 0;
    case 10004: *out = w->pres2; return 0;
    case 10005: *out = w->dres2; return 0;
    case 10006: *out = w->compl_; return 0;
    default: return TVK_ERROR_CALLBACK;
  }
}

// A nonzero result reaches w->error through pdhgstepsize, which ends its loop.
int pdhgcallback(Model *model, PdhgWork *w, WorkCounter *counter) {
  Env *env = model->env;
  if (!hasactivecallback(env)) return 0;
  return invokecb(env, nullptr, CB_PDHG, w, 0, counter ? &counter->work : nullptr);
}


}  // namespace tvk
