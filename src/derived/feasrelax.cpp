// The feasibility relaxation of a model, in place: chosen bounds and rows
// may be violated, artificial variables measure the violations and the
// objective penalises them. With minrelax the call optimises the penalty
// (phase I), then puts the model's own objective back and holds the
// penalty at its minimum (phase II).
//
// The model is changed only after every refusal has been checked, and a
// copy taken just before the first change puts it back when a later step
// fails or phase I does not end optimal: the model then reads back as it
// was (apart from pending changes, which the call applies first).
#include <utility>

#include "derived/derived.h"
#include "derived/feasrelax.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/log.h"
#include "lp/pwapi.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "model/update.h"
#include "remote/remotederived.h"
#include "runtime/export.h"
#include "runtime/modelkind.h"
#include "runtime/signal.h"
#include "solve/solve.h"

namespace tvk {

namespace {

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// The model as it was before the relaxation changed it: a copy whose
// problem data and per-element arrays are swapped back in on failure.
class Snapshot {
 public:
  explicit Snapshot(Model *model) : model_(model) {}
  ~Snapshot() { freemodelinternal(&copy_); }
  Snapshot(const Snapshot &) = delete;
  Snapshot &operator=(const Snapshot &) = delete;
  int take() { return copymodelcore(model_, nullptr, &copy_, 0, 0, 0, 1, 1); }
  // Swaps the saved state in (nothing is allocated) and drops what the
  // relaxed state left: its queue, results and warm start.
  void putback() {
    Model *m = model_, *c = copy_;
    std::swap(*m->pdata, *c->pdata);
    std::swap(m->pdata->modelname, c->pdata->modelname);
    std::swap(m->branchpriority, c->branchpriority);
    std::swap(m->varhintpri, c->varhintpri);
    std::swap(m->partition, c->partition);
    std::swap(m->poolignore, c->poolignore);
    std::swap(m->iislbforce, c->iislbforce);
    std::swap(m->iisubforce, c->iisubforce);
    std::swap(m->varhintval, c->varhintval);
    std::swap(m->lazy, c->lazy);
    std::swap(m->iisconstrforce, c->iisconstrforce);
    std::swap(m->iissosforce, c->iissosforce);
    std::swap(m->iisqconstrforce, c->iisqconstrforce);
    std::swap(m->iisgenconstrforce, c->iisgenconstrforce);
    std::swap(m->lastmipsol, c->lastmipsol);
    std::swap(m->mipstarts, c->mipstarts);
    std::swap(m->nmipstarts, c->nmipstarts);
    freependingchanges(m->env, &m->pending);
    resetmodel(m, 0);
    m->fingerprint = 0;
    freemodelinternal(&copy_);
  }

 private:
  Model *model_;
  Model *copy_ = nullptr;
};

int refusetype(Model *model, int type) {
  setmodelerror(model, TVK_ERROR_INVALID_ARGUMENT, 1, "Invalid relaxobjtype %d: must be 0, 1 or 2", type);
  return TVK_ERROR_INVALID_ARGUMENT;
}

int refusemultiobj(Model *model) {
  logprintf(model->env, "Feasibility relaxation with minrelax != 0 is not supported for multi-objective\n");
  setmodelerror(model, TVK_ERROR_NOT_SUPPORTED, 1, "Multi-objective problem and minrelax != 0");
  return TVK_ERROR_NOT_SUPPORTED;
}

// Pending changes are part of the relaxed model, not left out.
int applypending(Model *model) {
  if (!haspendingchanges(model)) return 0;
  logprintf(model->env, "Warning: model has pending changes.\n");
  logprintf(model->env, "Performing update to include changes in feasrelax model.\n");
  return applypendingchanges(model);
}

// The penalty model in place of the model's objective.
int penaltymodel(FeasRelax &r) {
  ProblemData *pd = r.model->pdata;
  int rc = 0;
  if (pd->numobj > 0) {
    rc = TVKsetintattr(handle(r.model), "NumObj", 0);
    if (!rc) rc = TVKupdatemodel(handle(r.model));
    if (rc) return rc;
  }
  if ((rc = feasrelaxsave(r))) return rc;
  freepwlobj(r.env, pd);
  return feasrelaxbuild(r);
}

// Phase I and phase II; *value receives the minimal penalty, *status the
// status of a phase I that did not end optimal (0 otherwise).
int minimalrelaxation(FeasRelax &r, double *value, int *phase1) {
  Env *env = r.env;
  logprintf(env, "\n");
  logprintf(env, "Solve phase I feasrelax model to determine minimal relaxation\n");
  logprintf(env, "\n");
  resetterminate(env);
  int rc = optimizemodel(r.model);
  if (rc) return rc;
  int status = 0;
  if ((rc = TVKgetintattr(handle(r.model), "Status", &status))) return rc;
  if (status != STATUS_OPTIMAL) {
    *phase1 = status;
    return TVK_ERROR_DATA_NOT_AVAILABLE;
  }
  if ((rc = TVKgetdblattr(handle(r.model), "ObjVal", value))) return rc;
  EnvArray<double> x(env);
  if (ismip(r.model)) {
    int cols = r.model->pdata->numvars;
    if (!x.make(cols)) return TVK_ERROR_OUT_OF_MEMORY;
    if ((rc = TVKgetdblattrarray(handle(r.model), "X", 0, cols, x.get()))) return rc;
  }
  return feasrelaxrestore(r, *value, x.get());
}

int feasrelaxmodel(Model *model, int type, int minrelax, const double *lbpen, const double *ubpen,
                   const double *rhspen, double *feasobjP) {
  if (type < 0 || type > 2) return refusetype(model, type);
  int rc = 0;
  if (model->recording && (rc = recordfeasrelax(model, type, minrelax, lbpen, ubpen, rhspen))) return rc;
  if ((rc = applypending(model))) return rc;
  if (model->remote > 0) return remotefeasrelax(model, type, minrelax, lbpen, ubpen, rhspen, feasobjP);
  if (minrelax && model->pdata->numobj > 0) return refusemultiobj(model);
  FeasRelax r(model, model->env);
  r.type = type;
  r.minrelax = minrelax;
  r.n = model->pdata->numvars;
  r.m = model->pdata->numconstrs;
  if ((rc = feasrelaxprepare(r, lbpen, ubpen, rhspen))) return rc;
  Snapshot before(model);
  if ((rc = before.take())) return rc;
  double value = 0.0;
  int phase1 = 0;
  rc = penaltymodel(r);
  if (!rc && minrelax) rc = minimalrelaxation(r, &value, &phase1);
  if (rc) {
    before.putback();
    // Recorded after the model is back, which clears its solve's messages.
    if (phase1)
      setmodelerror(model, rc, 1, "Phase I of the feasibility relaxation ended with status %d, not optimal", phase1);
    return rc;
  }
  if (feasobjP) *feasobjP = value;
  return 0;
}

}  // namespace

}  // namespace tvk

using namespace tvk;

TVK_API int TVKfeasrelax(TVKmodel *h, int relaxobjtype, int minrelax, const double *lbpen, const double *ubpen,
                         const double *rhspen, double *feasobjP) {
  if (feasobjP) *feasobjP = -1;
  int rc = TVKcheckmodel(h);
  if (rc) return rc;
  Model *model = reinterpret_cast<Model *>(h);
  Env *env = model->env;
  CallLocale locale;
  if ((rc = locale.begin(env))) {
    setmodelerrortext(model, rc);
    return rc;
  }
  model->Runtime = model->Work = model->RunVTime = 0.0;
  // The same interfaces as an optimisation let SIGINT end phase I.
  bool handler = env->ClientKind == 0 || env->ClientKind == 6;
  if (handler) installsiginthandler(model);
  rc = feasrelaxmodel(model, relaxobjtype, minrelax, lbpen, ubpen, rhspen, feasobjP);
  setmodelerrortext(model, rc);
  if (handler) restoresiginthandler(model);
  return rc;
}
