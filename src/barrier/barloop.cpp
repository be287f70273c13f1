// The predictor-corrector iteration of the interior-point method, the end
// of the loop (best iterate, closing log) and the progress line of a nested
// basis-building solve.
#include <algorithm>
#include <cmath>

#include "barrier/barfactor.h"
#include "barrier/bariter.h"
#include "barrier/barrun.h"
#include "barrier/barstep.h"
#include "barrier/barwork.h"
#include "barrier/itersolve.h"
#include "barrier/numeric.h"
#include "barrier/symbolic.h"
#include "env/env.h"
#include "env/limits.h"
#include "env/log.h"
#include "env/rowmatrix.h"
#include "lp/solrec.h"
#include "model/callback.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "runtime/signal.h"
#include "runtime/vtime.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Indexes of the phase timers of the record.
enum BarTimer {
  TIMER_FACTOR = 0,
  TIMER_PREDICTOR = 1,
  TIMER_CORRECTOR1 = 2,
  TIMER_CORRECTORS = 3,
  TIMER_UPDATE = 4,
  TIMER_RESIDUAL = 5,
  TIMER_COUNT = 12,
};

constexpr int BAR_CALLBACK = 7;

double timerwork(BarrierWork *w, int t, WorkCounter *counter) {
  return counter ? worktimerwork(&w->timers[t], counter) : 0.0;
}

// Wall seconds since the solve began; 0 without a timed counter.
double elapsedsince(const WorkCounter *counter) {
  return counter && counter->start >= 0 ? getwalltime() - counter->start : 0.0;
}

bool inlogdisplay(const BarrierWork *w) { return w->tau < 1e-6 || (w->tau < 0.01 && w->kappa > 1e4 * w->tau); }

void logiteration(Env *env, BarrierWork *w, WorkCounter *counter) {
  const double ds = w->dispsense;
  if (inlogdisplay(w)) {
    const double p = std::sqrt(w->presraw * w->presraw + w->ubresraw * w->ubresraw + w->coneresraw * w->coneresraw);
    logprintf(env, " %3d%c %15.8e %15.8e  %.2e %.2e  %.2e  %4.0fs\n", w->iter, '*', ds * w->pobj, ds * w->dobj, p,
              w->dresraw, w->mu, elapsedsince(counter));
  } else {
    logprintf(env, " %3d%c %15.8e %15.8e  %.2e %.2e  %.2e  %4.0fs\n", w->iter, ' ', ds * w->pobj, ds * w->dobj,
              w->pinf, w->dinf, w->complval, elapsedsince(counter));
  }
}

// A fresh start point for a restart or the switch to the homogeneous form.
int restartfrom(Model *model, BarrierWork *w, BarrierFactor *f, int k, WorkCounter *counter) {
  if (int err = barrierstart(model, w, f, counter)) return err;
  w->restartiter = k + 1;
  w->bestbound = -1e100;
  return 0;
}

// The corrector solves of one iteration; 0 or the error of a solve.
int runcorrectors(Model *model, BarrierWork *w, BarrierFactor *f, double target, WorkCounter *counter) {
  for (int j = 1; j <= w->ncorr; j++) {
    const int t = j == 1 ? TIMER_CORRECTOR1 : TIMER_CORRECTORS;
    worktimerstart(&w->timers[t], counter);
    correctorrhs(model, w, j, counter, target);
    int err = computedirection(model, w, f, 1, counter);
    if (err) {
      worktimerstop(&w->timers[t], counter);
      return err;
    }
    const double before = w->palpha * w->dalpha;
    bool stop = weightcorrector(model, w, j, w->ntrialweights, counter) != 0;
    worktimerstop(&w->timers[t], counter);
    const double trial = w->palphatrial * w->dalphatrial;
    if (w->palphatrial >= 1.001 && w->dalphatrial >= 1.001) stop = true;
    if (j >= 2 && trial < 1e-100) stop = true;
    if (j >= 2 && !(w->ncorr > 19 && j <= w->ncorr / 10) && before > 0.99 * trial) stop = true;
    if (w->presstep > 1e30 || w->dresstep > 1e30) stop = true;
    w->palpha = w->palphatrial;
    w->dalpha = w->dalphatrial;
    if (stop) break;
  }
  return 0;
}

// The corrector count for the next iteration from the share of
// work the extra correctors took and the recent step quality.
void adaptcorrectors(BarrierWork *w, int k, WorkCounter *counter) {
  const int n = std::max(1, w->cols);
  const int L = static_cast<int>(std::floor(std::log10(static_cast<double>(n))));
  const int B = L > 2 ? L - 2 : 1;
  const double Q = k <= 2 ? 1.0 : (w->stepprod1 + w->stepprod2 + w->stepprod3) / 3;
  const double base = timerwork(w, TIMER_FACTOR, counter) + timerwork(w, TIMER_PREDICTOR, counter) +
                      timerwork(w, TIMER_CORRECTOR1, counter) + timerwork(w, TIMER_UPDATE, counter);
  const double extra = timerwork(w, TIMER_CORRECTORS, counter);
  const double R = base > 0 ? extra / base : 0.0;
  int c = w->ncorr;
  if (c <= 19 && R < 0.25)
    c++;
  else if (c < B && R < 0.5 && Q < 0.1)
    c++;
  else if (c > B && R > 0.25)
    c--;
  else if (c >= 2 && R > 0.25 && Q > 0.1)
    c--;
  w->ncorr = c;
  w->ntrialweights = std::min(std::max(c + 1, 3), 10);
}

// Cuts steps whose predicted residuals would grow; true when cut.
bool guardresidualgrowth(BarrierWork *w) {
  if (!(w->complval < 1e-4)) return false;
  bool cut = false;
  const double pb = std::max(1.2 * w->pres, w->ptolabs);
  if (w->presstep > pb) {
    w->palpha = std::min(w->palpha, pb / w->presstep);
    if (w->equalsteps) w->dalpha = std::min(w->dalpha, w->palpha);
    cut = true;
  }
  const double db = std::max(1.2 * w->dres, w->dtolabs);
  if (w->dresstep > db) {
    w->dalpha = std::min(w->dalpha, db / w->dresstep);
    if (w->equalsteps) w->palpha = std::min(w->palpha, w->dalpha);
    cut = true;
  }
  return cut;
}

enum Next { NEXT_STEP, NEXT_RESTARTED };

// Restart or switch to the homogeneous form. 0 or an error.
int restartorswitch(Model *model, BarrierWork *w, BarrierFactor *f, int k, WorkCounter *counter, Next *next) {
  Env *env = model->env;
  *next = NEXT_STEP;
  double cc = static_cast<double>(w->nu) * w->mu / (1 + std::fabs(w->pobjraw));
  if (w->pinf < 1e-7 && w->dinf < 1e-7) cc *= 0.1;
  bool pprog = false, dprog = false;
  if (k >= 2) {
    pprog = w->pinf < w->ptolrel || w->histpres[k] < 0.9 * w->histpres[k - 2];
    dprog = w->dinf < w->dtolrel || w->histdres[k] < 0.9 * w->histdres[k - 2];
  }
  double g = 0;
  if (k - w->restartiter > 2) g = w->histcompl[k - 3] == 0 ? 1.0 : w->histcompl[k] / w->histcompl[k - 3];
  if (w->restartiter == 0) {
    const bool stalled = w->startscale == 0 && w->ncones == 0 && w->stepprod1 < 0.001 && w->stepprod2 < 0.001 &&
                         w->stepprod3 < 0.001 && g > 0.98 && w->presstep < 0.001 && w->dresstep < 0.001 &&
                         cc > 1e-4;
    const bool blocked = w->stepprod1 == 0 && w->stepprod2 == 0 && cc > 1e-4;
    if (stalled || blocked) {
      const double F = w->qdiag || w->careful ? 5000.0 : 1000.0;
      w->startscale = std::max(F, 10 * w->startscaleused);
      *next = NEXT_RESTARTED;
      return restartfrom(model, w, f, k, counter);
    }
  }
  if (env->BarHomogeneous == -1 && !w->homogeneous) {
    const double xn = std::sqrt(w->xnorm2), yn = std::sqrt(w->ynorm2);
    // x is measured against the right-hand side the iteration solves with:
    // once the lower bounds are shifted to 0 that can be far larger than
    // the model's (rows whose right-hand sides are all 0 still hold x of
    // the size of its bounds), and a feasible LP must not be switched for x
    // of that size.
    double xb = std::max(w->bmax, 1.0);
    if (xn > 1e8 * xb) xb = std::max(xb, maxabs(w->rows, w->rhs));
    const double yb = std::max(w->cmax, 1.0);
    bool diverging = xn > 1e15 * xb || yn > 1e15 * yb;
    if (!diverging && k > 9) diverging = (xn > 1e8 * xb && !pprog) || (yn > 1e8 * yb && !dprog);
    if (diverging) {
      w->homogeneous = 1;
      *next = NEXT_RESTARTED;
      return restartfrom(model, w, f, k, counter);
    }
  }
  if (k > w->lastgoodstep && env->BarCorrectors == -1) {
    w->ntrialweights = 10;
    w->ncorr = std::max(w->ncorr, 10);
  }
  return 0;
}

// The rest of an iteration once the factor of the iterate exists: the
// predictor, the centring target, the correctors and the step.
int stepiteration(Model *model, BarrierWork *w, BarrierFactor *f, int k, double mu0, WorkCounter *counter) {
  Env *env = model->env;
  w->refinetarget = refinementtarget(w);
  // Predictor.
  worktimerstart(&w->timers[TIMER_PREDICTOR], counter);
  int err = 0;
  if (w->homogeneous && w->kappa > 0) err = solvetaucolumn(model, w, f, counter);
  if (!err) err = computedirection(model, w, f, 0, counter);
  double muaff = 0;
  if (!err) {
    steptoboundary(model, w, &w->palpha, &w->dalpha, counter, 0);
    muaff = trialmu(w, w->dx, w->dz, w->dw, w->dv, w->dsc, w->dzcone, w->dtau, w->dkappa, w->palpha, w->dalpha,
                    w->conedx, w->conedz);
  }
  worktimerstop(&w->timers[TIMER_PREDICTOR], counter);
  if (err) return err;
  // Centring target and corrector count.
  const bool iterative = w->iterativemode > 0;
  const double r = muaff / std::max(mu0, 1e-30);
  const double sigma = r * r * std::min(r, w->qdiag ? 0.9 : 0.1);
  double target;
  if (k > w->lastgoodstep)
    target = 0.9 * mu0;
  else
    target = iterative ? mu0 * std::max(sigma, 0.1) : sigma * mu0;
  if (iterative)
    w->ncorr = 1;
  else if (env->BarCorrectors >= 0)
    w->ncorr = std::max(1, env->BarCorrectors);
  if ((err = runcorrectors(model, w, f, target, counter))) return err;
  adaptcorrectors(w, k, counter);
  const bool guarded = guardresidualgrowth(w);
  w->stepprod3 = w->stepprod2;
  w->stepprod2 = w->stepprod1;
  w->stepprod1 = w->palpha * w->dalpha;
  if (f->single && !iterative && (f->minpivotratio < 1e-4 || w->complval < 1e-8 || guarded)) f->single = 0;
  worktimerstart(&w->timers[TIMER_UPDATE], counter);
  takestep(w, w->dx, w->dy, w->dz, w->dw, w->dv, w->dsc, w->dzcone, w->dtau, w->dtaud, w->dkappa, w->palpha,
           w->dalpha, w->conedx, w->conedz);
  worktimerstop(&w->timers[TIMER_UPDATE], counter);
  return 0;
}

// The termination test; true when the run ends with the status it stored.
bool terminated(Model *model, BarrierWork *w, WorkCounter *counter) {
  const int st = barriertermination(model, w, counter);
  if (st == 1) return false;
  model->status = st;
  return true;
}

}  // namespace

void logbasisprogress(Env *env, double *lastseconds, WorkCounter *counter) {
  if (env->savedoutputflag < 0) return;
  const double elapsed = elapsedsince(counter);
  const double interval = env->DisplayInterval > 0 ? env->DisplayInterval : 1;
  if (std::floor(elapsed / interval) <= std::floor(*lastseconds / interval)) return;
  const int muted = env->OutputFlag;
  env->OutputFlag = env->savedoutputflag;
  logprintf(env, "  Building initial crossover basis %33.0fs\n", elapsed);
  env->OutputFlag = muted;
  *lastseconds = elapsed;
}

int barrieriterations(Model *model, BarrierWork *w, BarrierFactor *f, WorkCounter *counter) {
  Env *env = model->env;
  double lastreport = 0;
  for (int k = w->iter + 1;; k++) {
    w->iter = k;
    worktimerstart(&w->timers[TIMER_RESIDUAL], counter);
    barrierresidual(model, w, 1, counter);
    worktimerstop(&w->timers[TIMER_RESIDUAL], counter);
    logiteration(env, w, counter);
    if (env->nestedbasisbuild) {
      logbasisprogress(env, &lastreport, counter);
      pollcallback(env, nullptr);
    } else if (int err = invokecb(env, nullptr, BAR_CALLBACK, w, 0, counter ? &counter->work : nullptr)) {
      return err;
    }
    if (int err = recorditeration(env, w, 0)) return err;
    if (w->homogeneous && w->kappa == 0) {
      if (int err = homogeneousstart(model, w, counter)) return err;
    }
    const double mu0 = w->mu;
    w->equalsteps = w->qdiag ? 1 : 0;
    projectbarrierwork(model, w, f, counter);
    if (terminated(model, w, counter)) return 0;
    updateiterativemode(model, w, f);
    if (w->iterativemode <= 0) {
      worktimerstart(&w->timers[TIMER_FACTOR], counter);
      const int err = numericfactor(model, w, f, counter);
      worktimerstop(&w->timers[TIMER_FACTOR], counter);
      if (err) return err;
      if (model->status != 1) return 0;
      if (terminated(model, w, counter)) return 0;
    }
    if (int err = stepiteration(model, w, f, k, mu0, counter)) return err;
    Next next;
    if (int err = restartorswitch(model, w, f, k, counter, &next)) return err;
    if (model->status != 1) return 0;
  }
}

namespace {

// No rule may call a point optimal while its objectives disagree by a
// tenth or more: complementarity alone also goes to zero on an unbounded
// or infeasible LP, and the rules that read it would otherwise report such
// a model solved.
bool objectivesdisagree(const BarrierWork *w) {
  return std::fabs(w->pobj - w->dobj) / (1 + std::fabs(w->pobj)) >= 0.1;
}

// The final iterate or the best one becomes the result
// and the status of the loop is settled. 0 or an error.
int settlestatus(Model *model, BarrierWork *w, WorkCounter *counter) {
  Env *env = model->env;
  int status = model->status;
  // The iterate that holds a ray is the result also when the model may
  // still be infeasible.
  bool force = status == STATUS_OPTIMAL || status == STATUS_UNBOUNDED || status == STATUS_INF_OR_UNBD;
  if (!force && w->bestiter >= 0 && w->bestiter < w->iter) {
    const double p = w->histpobj[w->bestiter], d = w->histdobj[w->bestiter];
    force = std::fabs(p - d) / (1 + std::fabs(p)) > 0.1;
  }
  if (force)
    if (int err = recorditeration(env, w, 1)) return err;
  if (status == STATUS_SUBOPTIMAL && w->pinf / (1 + w->xmax) < w->tol && w->dinf / (1 + w->zmax) < w->tol &&
      std::min(static_cast<double>(w->nu) * w->complval, std::fabs(w->pobj - w->dobj)) /
              std::max(1.0, std::min(std::fabs(w->pobj), std::fabs(w->dobj))) <
          10 * w->tol)
    status = STATUS_OPTIMAL;
  for (int t = 0; t < TIMER_COUNT; t++) worktimerstopifon(&w->timers[t], counter);
  if (w->bestiter >= 0) {
    const int n = w->cols, m = w->rows, b = w->bestiter;
    std::copy(w->bestx, w->bestx + n + m, w->x);
    std::copy(w->besty, w->besty + m, w->y);
    std::copy(w->bestz, w->bestz + n + m, w->z);
    std::copy(w->bestv, w->bestv + n, w->v);
    w->pobj = w->histpobj[b];
    w->pres = w->histpres[b];
    w->dobj = w->histdobj[b];
    w->dres = w->histdres[b];
    w->complval = w->histcompl[b];
    if (status == STATUS_SUBOPTIMAL) {
      if (objectivesdisagree(w))
        status = STATUS_NUMERIC;
      else if (w->complval < w->tol && ((w->pres < 10 * w->ptolabs && w->dres < 10 * w->dtolabs) ||
                                        (w->pinf < 10 * w->ptolrel && w->dinf < 10 * w->dtolrel)))
        status = STATUS_OPTIMAL;
    }
  }
  if (status == STATUS_OPTIMAL && objectivesdisagree(w)) status = STATUS_NUMERIC;
  model->status = status;
  return 0;
}

// A run that ended without a verdict is not given up while the
// homogeneous form, which the automatic choice of BarHomogeneous may still
// switch to, has not been tried: that form ends with a certificate where
// the plain one, on a model that is infeasible or unbounded, only stalls.
// That is the case of numerical trouble (the best point's objectives
// disagree) and of a stall whose best point is not feasible; a stall at a
// feasible point with a small gap stays sub-optimal. Cones keep the plain
// run's answer.
bool wantshomogeneous(const Model *model, const BarrierWork *w) {
  if (model->env->BarHomogeneous != -1 || w->homogeneous || w->ncones > 0) return false;
  const int status = model->status;
  const bool infeasiblepoint = w->pres >= 10 * w->ptolabs || w->dres >= 10 * w->dtolabs;
  return status == STATUS_NUMERIC || (status == STATUS_SUBOPTIMAL && infeasiblepoint);
}

// Starts the homogeneous form from a fresh start point after the last
// iteration; the histories and the best iterate carry over, so that the
// better end of both runs is the result. 0 or an error.
int switchtohomogeneous(Model *model, BarrierWork *w, BarrierFactor *f, WorkCounter *counter) {
  const int k = w->iter;
  w->homogeneous = 1;
  w->fallbackiter = k + 1;
  model->status = STATUS_LOADED;
  w->stepprod1 = w->stepprod2 = w->stepprod3 = 1e100;
  w->lastgoodstep = k + 1;
  return restartfrom(model, w, f, k, counter);
}

// A ray without a feasible point leaves the model infeasible or
// unbounded; its linear rows and bounds without the objective decide
// which. They are solved quietly as an LP of their own, with the method in
// force and no crossover: a feasible point makes the ray a proof that the
// model is unbounded, and rows proved inconsistent make it infeasible. Any
// other end leaves the verdict as it was. 0 or an error.
int settleinforunbd(Model *model, WorkCounter *counter) {
  Env *env = model->env;
  const ProblemData *pd = currentpdata(model);
  const int n = pd->numvars, m = pd->numconstrs;
  double *obj = envzalloc<double>(env, static_cast<size_t>(n) + 1);
  char *sense = envalloc<char>(env, static_cast<size_t>(m) + 1);
  EnvGuard g1(env, obj), g2(env, sense);
  if (!obj || !sense) return TVK_ERROR_OUT_OF_MEMORY;
  // '>' rows are stored negated: they read as '<'.
  for (int i = 0; i < m; i++) sense[i] = pd->sense[i] == '>' ? '<' : pd->sense[i];
  const int crossover = env->Crossover, predual = env->PreDual, outputflag = env->OutputFlag;
  const int homogeneous = env->BarHomogeneous;
  const int nested = env->nestedbasisbuild, savedflag = env->savedoutputflag;
  const double cutoff = env->Cutoff;
  env->Crossover = 0;
  if (env->PreDual == 1) env->PreDual = 0;
  // The homogeneous form proves rows inconsistent where the plain one,
  // without an objective to bound the duals, only lets them grow.
  env->BarHomogeneous = 1;
  env->Cutoff = 1e100;
  env->nestedbasisbuild = 1;
  env->savedoutputflag = -1;
  env->OutputFlag = -1;
  Model *aux = nullptr;
  int rc = loadmodelinternal(env, &aux, 0, 0, "", n, m, 1, 0.0, obj, sense, pd->rhs, pd->vbeg, pd->vlen, pd->vind,
                             pd->vval, pd->lb, pd->ub, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  if (!rc) rc = solvemodel(aux, counter);
  const int found = rc || !aux ? STATUS_LOADED : aux->status;
  env->Crossover = crossover;
  env->PreDual = predual;
  env->BarHomogeneous = homogeneous;
  env->Cutoff = cutoff;
  env->nestedbasisbuild = nested;
  env->savedoutputflag = savedflag;
  env->OutputFlag = outputflag;
  freemodelinternal(&aux);
  if (rc) return rc;
  if (found == STATUS_OPTIMAL) model->status = STATUS_UNBOUNDED;
  if (found == STATUS_INFEASIBLE) model->status = STATUS_INFEASIBLE;
  return 0;
}

}  // namespace

int runbarrierloop(Model *model, BarrierWork *w, BarrierFactor *f, WorkCounter *counter) {
  for (;;) {
    if (int err = barrieriterations(model, w, f, counter)) return err;
    if (int err = settlestatus(model, w, counter)) return err;
    if (!wantshomogeneous(model, w)) return 0;
    if (int err = switchtohomogeneous(model, w, f, counter)) return err;
    if (model->status != STATUS_LOADED) return 0;
  }
}

int endbarrierloop(Model *model, BarrierWork *w, BarrierFactor **factor, WorkCounter *counter, int err,
                   int symbolicdone) {
  Env *env = model->env;
  int status = model->status;
  const int k = std::max(w->iter, 0);
  for (int t = 0; t < TIMER_COUNT; t++) worktimerstopifon(&w->timers[t], counter);
  if (!err && status == STATUS_OPTIMAL && objectivesdisagree(w)) model->status = status = STATUS_NUMERIC;
  BarrierFactor *f = *factor;
  if (symbolicdone && f && f->perm) {
    // The rows go back to the problem's order through the inverse map.
    int *inverse = envalloc<int>(env, static_cast<size_t>(f->n) + 1);
    if (inverse) {
      for (int v = 0; v < f->n; v++) inverse[f->perm[v]] = v;
      permutebarrierrows(model, w, inverse, w->refwork1);
      envfree(env, inverse);
    } else if (!err) {
      err = TVK_ERROR_OUT_OF_MEMORY;
    }
    freerowmatrix(env, &currentpdata(model)->rowmatrix);
  }
  const ProblemData *pd = currentpdata(model);
  if (!err && status == STATUS_INF_OR_UNBD && pd->numcones == 0 && pd->numqconstrs == 0) {
    // The factor is not needed any more; the solve that settles the
    // verdict builds its own.
    freebarrierfactor(env, f);
    *factor = f = nullptr;
    err = settleinforunbd(model, counter);
    status = model->status;
  }
  const double seconds = elapsedsince(counter), units = counter ? counter->work / 1e9 : 0.0;
  logprintf(env, "\n");
  if (!err && status == STATUS_OPTIMAL)
    logprintf(env, "Barrier solved model in %d iterations and %.2f seconds (%.2f work units)\n", k, seconds, units);
  else
    logprintf(env, "Barrier performed %d iterations in %.2f seconds (%.2f work units)\n", k, seconds, units);
  const bool concurrent = env->concurrentinst != 0;
  switch (err ? -1 : status) {
    case STATUS_OPTIMAL:
      logprintf(env, "Optimal objective %.8e\n", w->dispsense * w->pobj);
      if (w->dobj < w->bestbound - 1e-6 * (1 + std::fabs(w->dobj)) && model->interiorsol)
        model->interiorsol->inaccurate = 1;
      break;
    case STATUS_INFEASIBLE: logprintf(env, "Infeasible model\n"); break;
    case STATUS_INF_OR_UNBD: logprintf(env, "Infeasible or unbounded model\n"); break;
    case STATUS_UNBOUNDED: logprintf(env, "Unbounded model\n"); break;
    case STATUS_CUTOFF: logprintf(env, "Objective cutoff exceeded\n"); break;
    case STATUS_ITERATION_LIMIT: logprintf(env, "Iteration limit reached\n"); break;
    case STATUS_TIME_LIMIT:
      if (concurrent && (env->TimeLimit >= 1e100 || env->TimeLimit > seconds))
        logprintf(env, "Barrier solve interrupted - model solved by another algorithm\n");
      else
        logprintf(env, "Time limit reached\n");
      break;
    case STATUS_INTERRUPTED:
      logprintf(env, concurrent ? "Barrier solve interrupted - model solved by another algorithm\n"
                                : "Optimization interrupted\n");
      break;
    case STATUS_NUMERIC:
      logprintf(env, "Numerical trouble encountered\n");
      if (!w->homogeneous) {
        logprintf(env, "\n");
        logprintf(env, "Model may be infeasible or unbounded.  Consider using the\n");
        logprintf(env, "homogeneous algorithm (through parameter 'BarHomogeneous')\n");
      }
      break;
    case STATUS_SUBOPTIMAL:
      logprintf(env, "Sub-optimal termination - objective %.8e\n",
                w->dispsense * (w->bestiter >= 0 ? w->histpobj[w->bestiter] : w->pobj));
      break;
    case STATUS_WORK_LIMIT: logprintf(env, "Work limit reached\n"); break;
    case STATUS_MEM_LIMIT: logprintf(env, "Memory limit reached\n"); break;
    default:
      if (err == TVK_ERROR_OUT_OF_MEMORY)
        logprintf(env, "Optimization exhausted available memory\n");
      else if (!err)
        logprintf(env, "Unknown termination status\n");
      else
        logprintf(env, "Error termination\n");
      break;
  }
  logprintf(env, "\n");
  freebarrierfactor(env, f);
  *factor = nullptr;
  if (w->gpu) {
    gpufreebarrier(model, w);
    gpufreecontext(model);
  }
  return err;
}

}  // namespace tvk
