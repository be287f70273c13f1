// The presolved model handed to the host: the presolve an optimisation
// would run, its result copied into a new, ordinary model that is not
// linked back to the source.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "derived/derived.h"
#include "env/attributes.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/log.h"
#include "env/qualityreport.h"
#include "lp/scale.h"
#include "model/load.h"
#include "model/model.h"
#include "remote/remoteopt.h"
#include "model/pdata.h"
#include "model/update.h"
#include "model/wsquery.h"
#include "presolve/presolve.h"
#include "remote/remotederived.h"
#include "runtime/export.h"
#include "runtime/modelkind.h"
#include "runtime/vtime.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// A continuous model presolved as the LP path does it, from its unscaled
// data; a non-convex one as a MIP when NonConvex allows.
int presolvecontinuous(Model *model, WorkCounter *counter, int *status) {
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  int rescale = pd->colscale ? 1 : (pd->colflipped == 1 ? 0 : -1);
  int rc = rescale >= 0 ? unscalemodel(model, 1) : 0;
  if (rc) return rc;
  rc = presolvelp(model, counter, status, 0);
  if ((rc == TVK_ERROR_Q_NOT_PSD || rc == TVK_ERROR_QCP_EQUALITY_CONSTRAINT) && !ismip(model) &&
      (env->NonConvex == 2 || env->NonConvex == -1)) {
    logprintf(env, "\n");
    logprintf(env, "Continuous model is non-convex -- presolving as a MIP\n");
    logprintf(env, "\n");
    model->solveasmip = 1;
    rc = presolvemipmodel(model, env->TORV_PAR_PREPROBE, nullptr, counter, status);
    model->solveasmip = 0;
  }
  if (rescale >= 0) {
    int rc2 = scalemodel(model, rescale);
    if (!rc) rc = rc2;
  }
  return rc;
}

// The presolve of the derived model: a model that already has a presolved
// model uses it; otherwise the MIP or LP presolve runs now.
int presolvenow(Model *model, WorkCounter *counter, int *status) {
  *status = 0;
  if (model->presolved) return 0;
  int rc = logmodelheader(model, "Presolve");
  if (!rc) rc = printcoefstats(model, 1);
  if (!rc)
    rc = ismip(model) ? presolvemipmodel(model, model->env->TORV_PAR_PREPROBE, nullptr, counter, status)
                      : presolvecontinuous(model, counter, status);
  endsolve(model, counter);
  return rc;
}

// The cones of the copy as the quadratic constraints m1² + ... + mk² −
// m0² <= 0 named cone0, cone1, ...: the form in which a user reads and
// writes them. Cones with fewer than two members all round stay cones.
int conestoqconstrs(Model *copy) {
  ProblemData *pd = copy->pdata;
  int widest = 0;
  for (int c = 0; c < pd->numcones; c++) widest = std::max(widest, pd->conebeg[c + 1] - pd->conebeg[c]);
  if (widest < 2) return 0;
  TVKmodel *h = handle(copy);
  std::vector<int> ind;
  std::vector<double> val;
  for (int c = 0; c < pd->numcones; c++) {
    ind.assign(pd->coneind + pd->conebeg[c], pd->coneind + pd->conebeg[c + 1]);
    val.assign(ind.size(), 1.0);
    if (!val.empty()) val[0] = -1.0;
    char name[32];
    std::snprintf(name, sizeof name, "cone%d", c);
    int k = static_cast<int>(ind.size());
    if (int rc = TVKaddqconstr(h, 0, nullptr, nullptr, k, ind.data(), ind.data(), val.data(), '<', 0.0, name))
      return rc;
  }
  if (int rc = TVKupdatemodel(h)) return rc;
  copy->pdata->numcones = 0;
  return 0;
}

// The copy of the presolved model, named after the source.
int copypresolved(Model *model, Model **out) {
  Model *copy = nullptr;
  int rc = copymodelcore(model->presolved, nullptr, &copy, 0, 0, 1, 0, 1);
  if (rc) return rc;
  const char *name = model->pdata->modelname;
  char buf[1024];
  std::snprintf(buf, sizeof buf, "%s_pre", name && *name ? name : "model");
  rc = TVKsetstrattr(handle(copy), "ModelName", buf);
  if (!rc) rc = TVKupdatemodel(handle(copy));
  if (!rc) rc = conestoqconstrs(copy);
  if (rc) {
    logprintf(model->env, "Out of memory for creating presolved model\n");
    freemodelinternal(&copy);
    return rc;
  }
  *out = copy;
  return 0;
}

// An empty model standing for a model that presolve removed completely.
int emptypresolved(Model *model, double objconst, Model **out) {
  Model *m = nullptr;
  int rc = newmodelinternal(model->env, &m, 1, "Presolved", 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!rc) rc = TVKsetdblattr(handle(m), "ObjCon", objconst);
  if (!rc) rc = TVKupdatemodel(handle(m));
  if (rc) {
    freemodelinternal(&m);
    return rc;
  }
  *out = m;
  return 0;
}

int newmodelparams(Model *model, Model *made) {
  int rc = TVKresetparams(reinterpret_cast<TVKenv *>(made->env));
  if (!rc) rc = copyparams(model->env, made->env);
  return rc;
}

int presolvedwork(Model *model, Model **out, WorkCounter *counter) {
  Env *env = model->env;
  printbanner(env, 0);
  beginsolve(model, counter);
  int rc = applypendingchanges(model);
  if (rc) {
    endsolve(model, counter);
    return rc;
  }
  if (ismultiscenario(model)) {
    logprintf(env, "Getting the presolved model for a multi-scenario model is not supported\n");
    setmodelerror(model, TVK_ERROR_NOT_SUPPORTED, 1, "Getting presolved model with multiple scenarios not supported");
    endsolve(model, counter);
    return TVK_ERROR_NOT_SUPPORTED;
  }
  if (model->remote > 0) {
    rc = remotederivedmodel(model, nullptr, out, DERIVED_PRESOLVED);
    endsolve(model, counter);
    return rc;
  }
  int restart = env->TORV_PAR_PRERESTART;
  env->TORV_PAR_PRERESTART = 0;
  int status = 0;
  rc = presolvenow(model, counter, &status);
  Model *made = nullptr;
  if (!rc && model->presolved) rc = copypresolved(model, &made);
  double objconst = model->presolverec ? presolveobjconst(env, model->presolverec) : 0.0;
  bool hasrec = model->presolverec != nullptr;
  if (env->TORV_PAR_MOREPREINFO == 0) {
    freepresolverec(env, &model->presolverec);
    freemodelinternal(&model->presolved);
  }
  env->TORV_PAR_PRERESTART = restart;
  if (rc) return rc;
  if (!made) {
    if (status == STATUS_INFEASIBLE || status == STATUS_INF_OR_UNBD || status == STATUS_UNBOUNDED) {
      logprintf(env, status == STATUS_INFEASIBLE   ? "Model is infeasible\n"
                     : status == STATUS_UNBOUNDED ? "Model is unbounded\n"
                                                  : "Model is infeasible or unbounded\n");
      return 0;
    }
    if ((rc = emptypresolved(model, hasrec ? objconst : 0.0, &made))) return rc;
  }
  if ((rc = newmodelparams(model, made))) {
    freemodelinternal(&made);
    return rc;
  }
  *out = made;
  return 0;
}

}  // namespace

int derivepresolvedmodel(Model *model, Model **out, int) {
  if (!out) return TVK_ERROR_INVALID_ARGUMENT;
  *out = nullptr;
  int rc = TVKcheckmodel(handle(model));
  if (rc) return rc;
  if (model->remote > 0) {
    rc = remotepresolvemodel(model, out);
    setmodelerrortext(model, rc);
    return rc;
  }
  CallLocale locale;
  if ((rc = locale.begin(model->env))) {
    setmodelerrortext(model, rc);
    return rc;
  }
  WorkCounter counter;
  workcounterinit(&counter, 1);
  Model *made = nullptr;
  rc = presolvedwork(model, &made, &counter);
  locale.end(made);
  if (rc) freemodelinternal(&made);
  setmodelerrortext(model, rc);
  *out = made;
  return rc;
}

}  // namespace tvk

using namespace tvk;

TVK_API int TVKpresolvemodel(TVKmodel *h, TVKmodel **outP) {
  return derivepresolvedmodel(reinterpret_cast<Model *>(h), reinterpret_cast<Model **>(outP), 1);
}
