// What the two auxiliary LPs of the simplex starts share: unscaling and
// rescaling around their change of the data, the quiet presolve, the
// sub-solve of the presolved model and the way back from it.
#include "simplex/auxlp.h"

#include <algorithm>

#include "env/env.h"
#include "env/limits.h"
#include "lp/lpwork.h"
#include "lp/scale.h"
#include "lp/simplexlog.h"
#include "lp/solrec.h"
#include "lp/sopt.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/wsquery.h"
#include "presolve/lppost.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

ProblemData *presolvedata(const Model *model) { return model->dualpdata ? model->dualpdata : model->pdata; }

void releasepresolve(AuxLp &a) {
  freemodelinternal(&a.model->presolved);
  freepresolverec(a.env, &a.model->presolverec);
}

}  // namespace

bool auxapplies(const Model *model, const LpWork *lp) {
  const ProblemData *pd = presolvedata(model);
  return pd && !model->presolved && !model->presolverec && lp->obj == pd->obj && lp->lb == pd->lb &&
         lp->ub == pd->ub && lp->rhs == pd->rhs;
}

int auxbegin(AuxLp &a, Model *model, WorkCounter *work) {
  a.model = model;
  a.lp = model->lpwork;
  a.env = model->env;
  a.work = work;
  a.pd = presolvedata(model);
  a.savedoutput = a.env->OutputFlag;
  a.savedwork = model->presolvework;
  a.savedtime = model->presolvetime;
  a.savedsymagg = model->symaggcount;
  // The cached answer whether the objective is bounded holds for the data
  // as they are, not for the changed copy presolve sees.
  a.savedbounded[0] = model->pdata->objbounded;
  a.savedbounded[1] = a.pd->objbounded;
  int mode = a.pd->colscale ? 1 : (a.pd->colflipped == 1 ? 0 : -1);
  if (mode >= 0) {
    if (int rc = unscalemodel(model, 1)) return rc;
    a.rescale = mode;
  }
  LpWork *lp = a.lp;
  lp->objscale = 1.0;
  lp->colscale = nullptr;
  lp->rowscale = nullptr;
  model->pdata->objbounded = -1;
  a.pd->objbounded = -1;
  return 0;
}

int auxpresolve(AuxLp &a, int *outcome) {
  Env *env = a.env;
  ProblemData *pd = a.pd;
  *outcome = 0;
  if (env->OutputFlag <= 2) env->OutputFlag = -1;
  int npwl = pd->numpwl;
  pd->numpwl = 0;
  int rc = presolvelp(a.model, a.work, outcome, 0);
  pd->numpwl = npwl;
  env->OutputFlag = a.savedoutput;
  return rc;
}

int auxsolve(AuxLp &a, int method, int32_t kind) {
  Env *env = a.env;
  Model *pre = a.model->presolved;
  Env *pe = pre->env;
  int presolve = env->Presolve;
  double cutoff = env->Cutoff;
  pe->Presolve = 0;
  pe->Cutoff = 1e100;
  if (pe != env) {
    // The sub-solve obeys the termination requests of the LP's environment.
    inheritterminate(pe, env);
  }
  if (SolQuality *q = pre->solquality) {
    const WorkCounter *w = a.work;
    if (a.savedoutput >= 0) q->runtime = w && w->start >= 0 ? getwalltime() - w->start : 0.0;
    q->headerdone = a.lp->headerdone;
    q->logcarry = 1;
  }
  pre->pdata->scaleword = kind;
  int rc = runsimplex(pre, method, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, a.work);
  env->Presolve = presolve;
  env->Cutoff = cutoff;
  return rc;
}

LpWork *auxsublp(const AuxLp &a) { return a.model->presolved ? a.model->presolved->lpwork : nullptr; }

void auxtakeover(AuxLp &a, bool optimal) {
  LpWork *lp = a.lp, *sub = auxsublp(a);
  if (!sub) return;
  if (sub->headerdone) lp->headerdone = 1;
  double iters = sub->itercount + sub->runiters;
  if (!optimal) {
    lp->itercount += iters;
    return;
  }
  lp->itercount += std::max(1.0, iters);
  lp->markowitztol = std::max(lp->markowitztol, sub->markowitztol);
  mergelpstats(&lp->lpstats, &sub->lpstats);
}

bool auxverdictholds(const AuxLp &a) {
  const LpWork *lp = a.lp, *sub = auxsublp(a);
  return sub && sub->numtrouble == 0 && sub->precision == lp->precision && lp->feastol > 0.5 * sub->feastol;
}

int auxmapback(AuxLp &a, bool values) {
  Model *model = a.model;
  const PresolveRec *rec = model->presolverec;
  if (!rec) return TVK_ERROR_DATA_NOT_AVAILABLE;
  size_t len = static_cast<size_t>(a.lp->n) + a.lp->m + 1;
  if (!a.basis && !(a.basis = envalloc<int32_t>(a.env, len))) return TVK_ERROR_OUT_OF_MEMORY;
  if (values && !a.values && !(a.values = envalloc<double>(a.env, len))) return TVK_ERROR_OUT_OF_MEMORY;
  Model *pre = model->presolved;
  return uncrushlpbasis(model, a.pd, pre ? pre->lpwork : nullptr, rec->maprows, rec->mapcols, rec, a.basis,
                        values ? a.values : nullptr, nullptr, pre ? pre->pdata : nullptr);
}

int auxend(AuxLp &a) {
  Model *model = a.model;
  releasepresolve(a);
  model->presolvework = a.savedwork;
  model->presolvetime = a.savedtime;
  model->symaggcount = a.savedsymagg;
  model->pdata->objbounded = a.savedbounded[0];
  a.pd->objbounded = a.savedbounded[1];
  int rc = 0;
  if (a.rescale >= 0) {
    rc = scalemodel(model, a.rescale);
    a.rescale = -1;
  }
  LpWork *lp = a.lp;
  const ProblemData *pd = a.pd;
  lp->colscale = pd->colscale;
  lp->rowscale = pd->rowscale;
  lp->objscale = pd->colscale ? pd->objscale : 1.0;
  return rc;
}

AuxLp::~AuxLp() {
  if (!env) return;
  envfree(env, basis);
  envfree(env, values);
}

}  // namespace tvk
