// The primal simplex main loop: the start, then basis changes with
// refactorisation, value updates with pricing, the phase switch, the log,
// polling and limits and one iteration at a time, until the record's
// status is decided or a hand-over to the driver is asked for.
#include <cmath>

#include "env/env.h"
#include "env/limits.h"
#include "env/log.h"
#include "factor/factor.h"
#include "lp/basishelp.h"
#include "lp/lpservices.h"
#include "lp/lpwork.h"
#include "lp/simplexlog.h"
#include "model/callback.h"
#include "model/model.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "simplex/primal.h"
#include "simplex/primalkit.h"
#include "simplex/simplex.h"
#include "torvek_c.h"

namespace tvk {

void primalprintline(LpWork *lp, WorkCounter *work, double iteration, double objective, double pinf, double dinf) {
  logsimplexline(lp, LOG_ITERATION, 0, work, iteration, objective, pinf, dinf);
  savebasisstatus(lp, 0);
}

int primalpoll(LpWork *lp, WorkCounter *work) {
  Env *env = lpenv(lp);
  if (!env) return 0;
  if (env->callback && !env->intcallback) {
    double w = work ? work->work : 0;
    int rc = invokecb(env, nullptr, 2, nullptr, 0, &w);
    if (rc) return rc;
  }
  int st = checklimits(env, work);
  if (st == 0) st = checksimplexlimits(lp, work);
  if (st) lp->status = st;
  return 0;
}

namespace {

// Phase 2 begins: parked free columns come back, and a feasibility
// sub-problem ends here.
template <class T> void phaseswitch(LpWork *lp) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  pp->phase = 2;
  pp->dualstate = 0;
  pp->candstate = 0;
  if (lp->nparked > 0) {
    lp->nparked = 0;
    for (int j = 0; j < lp->n; j++) {
      if (lp->vstat[j] != -6) continue;
      if (lp->collen[j] == 0 && std::fabs(lp->obj[j]) <= lp->opttol) continue;
      lp->vstat[j] = -3;
      addnonbasicmatcol(lp->nbrows, lp, j, 1.0);
    }
    int k = 0;
    for (int t = 0; t < lp->ntmpfix; t++)
      if (lp->vstat[lp->stmpfixlist[t]] < -3) lp->stmpfixlist[k++] = lp->stmpfixlist[t];
    lp->ntmpfix = k;
  }
  if (lp->kindflag) {
    for (int j = 0; j < lp->n; j++) lp->obj[j] = 0;
    lp->refactorreason = 4;
  }
}

}  // namespace

template <class T> void primalstalltest(LpWork *lp) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  if (lp->pricemode != 0 || lp->entercol != -1) return;
  if (lp->runiters == pp->stalliter) {
    pp->stallcount++;
  } else {
    pp->stallcount = 0;
    pp->stalliter = lp->runiters;
  }
  if (pp->stallcount > 4) lp->status = LPS_SWITCH;
}
template void primalstalltest<double>(LpWork *);
template void primalstalltest<quad>(LpWork *);

namespace {

// The tolerances of the run come back after its final tightened pass.
template <class T> void restoretolerances(LpWork *lp) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  if (!pp || !pp->cleaned) return;
  lp->feastol = pp->keptfeastol;
  lp->opttol = pp->keptopttol;
  pp->cleaned = 0;
}

template <class T> void optimalend(LpWork *lp) {
  double obj = primalobjective<T>(lp, 0);
  lp->dualobj = obj;
  lp->objbound = obj;
  lp->objval = obj;
  debugprintf(lpenv(lp), "Iteration: %7.0f   Optimal Objective = %16.7e\n", lp->runiters, lp->objsense * obj);
}

// One turn of the loop from the given step; the next step (1, 6), or 0 at
// the end of the run, or -rc for an error.
template <class T> int turn(LpWork *lp, int step, WorkCounter *work) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  Env *env = lpenv(lp);
  if (step == 1) {
    if (!(lp->leaverow == -1 && lp->refactorreason == 0)) {
      if (int rc = primalbasischange<T>(lp, work)) return -rc;
      if (lp->status < -999) return 0;
      if (lp->refactorreason) {
        if (int rc = primalpricingswitch<T>(env, lp, work)) return -rc;
      }
    }
    int rc = lp->pricemode == 0 ? updateprimalvalues<T>(lp, work) : updateprimalvaluesse<T>(lp, work);
    if (rc) return -rc;
    lp->dualflags |= 2;
    if (lp->status != 1) return 0;
    if (!lp->refactorreason) {
      if (pp->phase == 1 && lp->ninf == 0) phaseswitch<T>(lp);
      // Feasibility lost in phase 2 (a refresh found infeasible basic
      // variables): back to phase 1 until it is regained.
      else if (pp->phase == 2 && lp->ninf > 0) {
        pp->phase = 1;
        // The tightened pass that keeps losing feasibility chases the
        // rounding of its basis: a few losses and it gives up.
        if (pp->cleaned == 1 && ++pp->tightlosses > 2) {
          if (int rc = primalbacktotightstart<T>(lp, work)) return -rc;
        }
      }
      if (!lp->refactorreason && pp->itersincefactor == 0 && pp->carryperiod <= 0) {
        int d = primalrecomputeduals<T>(lp, work);
        lp->dualflags |= 4;
        if (d) return 0;
        if (lp->sdispinterval == 0 && lp->iterflips - lp->lastlogiter >= 100) primallogline<T>(lp, work);
      }
      if (!lp->refactorreason && lp->sdispinterval != 0 && lp->iterflips - lp->lastlogiter >= lp->sdispinterval)
        primallogline<T>(lp, work);
      if (lp->status != 1) return 0;
    }
  }
  if (int rc = primalpoll(lp, work)) return -rc;
  if (lp->status != 1) return 0;
  if (!lp->refactorreason) {
    int rc = primaliterate<T>(lp, work);
    if (rc > 1) return -rc;
    if (rc == 1 || lp->status != 1) return 0;
  }
  if (lp->leaverow != -2 || lp->refactorreason) return 1;
  primalstalltest<T>(lp);
  return 6;
}

}  // namespace

template <class T> int primalsimplex(Model *model, WorkCounter *work) {
  LpWork *lp = model->lpwork;
  LuFactorT<T> *f = lp ? lpfactor<T>(lp) : nullptr;
  if (!f) return TVK_ERROR_DATA_NOT_AVAILABLE;
  lp->workfactor = primalworkfactor(lp) * 1.1;
  const int32_t *basis = f->slackstart == 0 ? lp->vstat : nullptr;
  if (int rc = primalstart<T>(model, basis, work)) return rc;
  lp->dualflags |= 1;
  lp->leaverow = -3;
  lp->entercol = -1;
  int step = 1;
  while (lp->status == 1) {
    step = turn<T>(lp, step, work);
    if (step <= 0) break;
  }
  restoretolerances<T>(lp);
  if (step < 0) return -step;
  if (lp->status == LPS_SWITCH) {
    if (lp->kindflag)
      for (int j = 0; j < lp->n; j++) lp->obj[j] = 0;
    lp->primdualswitch++;
  }
  lp->flags |= LPW_BASIS;
  if (lp->status == 2) {
    optimalend<T>(lp);
    lp->flags |= LPW_PRIMAL | LPW_DUAL;
  }
  // The store markers are left as they are: the factors still live in the
  // store, and the next start refactorises in any case.
  return 0;
}

template int primalsimplex<double>(Model *, WorkCounter *);
template int primalsimplex<quad>(Model *, WorkCounter *);

}  // namespace tvk
