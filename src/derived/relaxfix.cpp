// The continuous relaxation of a model and the fixed model of a MIP at a
// solution, as new models or (TVKconverttofixed) in place.
#include "derived/derived.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "model/delete.h"
#include "model/genconstr.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "model/update.h"
#include "nonlinear/nlcopy.h"
#include "remote/remotederived.h"
#include "runtime/export.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"

namespace tvk {

namespace {

// Both derived calls below pass this text for changes still pending on the source, which the new
// model leaves out.
const char *const DERIVED_CHANGES = "Derived model does not contain these changes.\n";

bool hasindicator(const ProblemData *pd) {
  for (int i = 0; i < pd->numgenconstrs; i++)
    if (pd->genconstrs[i]->type == GC_INDICATOR) return true;
  return false;
}

// The test looks at the result, not the source: if the relaxed copy still counts as a MIP, some
// part could not be made continuous. That earns a warning only, and the model is still returned
// with code 0.
int relaxwork(Model *src, Env *, Model **out, void *) {
  int rc = relaxmodelinternal(src, out);
  if (!rc && ismip(*out))
    logprintf(src->env, "Warning: model attributes, such as non-convex PWL objective, cannot be relaxed\n");
  return rc;
}

// The solution to fix at, as a vector of NumVars values that the caller
// frees: X, else the MIP start StartNumber when X is not available.
int fixingsolution(Model *model, double **x) {
  // At least one element is requested, so a null result means a failed allocation even for a model
  // without variables.
  int n = model->pdata->numvars;
  *x = envalloc<double>(model->env, static_cast<size_t>(n > 0 ? n : 1));
  if (!*x) return TVK_ERROR_OUT_OF_MEMORY;
  int rc = TVKgetdblattrarray(reinterpret_cast<TVKmodel *>(model), "X", 0, n, *x);
  int s = model->env->StartNumber;
  // Only a missing X falls back to a start; other errors go to the caller. StartNumber must name
  // an existing, non-null start: with nmipstarts 2, the values 0 and 1 qualify, while 2 or -1
  // keeps the error.
  if (rc == TVK_ERROR_DATA_NOT_AVAILABLE && s >= 0 && s < model->nmipstarts && model->mipstarts[s]) {
    for (int j = 0; j < n; j++) (*x)[j] = model->mipstarts[s][j];
    // The failed query for X has left its error behind, which must not outlive a successful
    // fallback.
    clearerror(model->env);
    rc = 0;
  }
  // Both callers hand x to an EnvGuard even after a failure, so the buffer must not be left for a
  // second release.
  if (rc) envfreep(model->env, x);
  return rc;
}

// A source that is not a MIP returns 0 with *out untouched.
int fixwork(Model *src, Env *, Model **out, void *) {
  if (!ismip(src)) return 0;
  double *x = nullptr;
  int rc = fixingsolution(src, &x);
  EnvGuard guard(src->env, x);
  return rc ? rc : buildfixedmodel(src, x, 0, 0, 0, out);
}

// ---- TVKconverttofixed --------------------------------------------------

// The refusal texts, in the order they are checked; null when none holds.
const char *refusedfixing(Model *model) {
  // Objectives take precedence over their environments in the text; the environments are named
  // only when no objectives exist.
  const ProblemData *pd = model->pdata;
  bool objenvs = model->nummultiobjenvs > 0, objs = pd->numobj > 0;
  if (objenvs && objs) return "multi-objectives";
  if (objenvs) return "multi-objective environments";
  if (objs) return "multi-objectives";
  if (model->numconcurrentenvs > 0) return "concurrent environments";
  if (model->env->numtuneenvs > 0) return "tune environments";
  if (pd->numscen > 0) return "multi-scenarios";
  return nullptr;
}

int refusefixing(Model *model) {
  // The conversion applies the queue itself, so edits the user still has pending would be carried
  // out along with it.
  if (haspendingchanges(model)) {
    setmodelerror(model, TVK_ERROR_NOT_SUPPORTED, 1,
                  "Error: model has pending changes, not supported for TVKconverttofixed()");
    return TVK_ERROR_NOT_SUPPORTED;
  }
  const char *what = refusedfixing(model);
  if (!what) return 0;
  setmodelerror(model, TVK_ERROR_NOT_SUPPORTED, 1, "Error: TVKconverttofixed not supported for models with %s", what);
  return TVK_ERROR_NOT_SUPPORTED;
}

// The discrete parts removed: every SOS and general constraint, every type
// continuous.
int dropdiscrete(Model *model) {
  ProblemData *pd = model->pdata;
  int rc = 0;
  if (pd->numsos > 0) rc = delsosinternal(model, -1, nullptr);
  if (!rc && pd->numgenconstrs > 0) rc = delgenconstrsinternal(model, -1, nullptr);
  if (rc) return rc;
  for (int j = 0; pd->vtype && j < pd->numvars; j++) pd->vtype[j] = 'C';
  // These counts must agree with the types just overwritten.
  pd->numint = 0;
  pd->numbin = 0;
  return applypendingchanges(model);
}

// Order matters: x is copied out before the reset, and the discrete parts go last because the
// indicator step still needs the general constraints.
int converttofixed(Model *model) {
  if (model->remote > 0) return remoteconverttofixed(model);
  if (!ismip(model)) return 0;
  double *x = nullptr;
  int rc = fixingsolution(model, &x);
  EnvGuard guard(model->env, x);
  if (!rc) rc = resetmodel(model, 1);
  if (rc) return rc;
  int32_t *select = nullptr;
  // The model is both source and target here. Without this step select stays null, and
  // fixmarkedvars gets no selection.
  if (model->env->FixVarsInIndicators == 0 && hasindicator(model->pdata))
    rc = addactiveindicators(model, x, model, &select);
  EnvGuard selguard(model->env, select);
  if (!rc) rc = fixmarkedvars(model->env, model, model, x, 0, 0, select);
  return rc ? rc : dropdiscrete(model);
}

}  // namespace

// The fourth argument is 1 here and in buildfixedmodel, but 0 where a plain copy is wanted.
int relaxmodelinternal(Model *model, Model **out) {
  int rc = copymodelcore(model, nullptr, out, 1, 0, 0, 0, 1);
  if (!rc) (*out)->env->FuncNonlinear = model->env->FuncNonlinear;
  return rc;
}

int buildfixedmodel(Model *model, const double *x, int allrows, int skipnl, int keepnl, Model **out) {
  *out = nullptr;
  // The work is done on a local pointer, so *out stays null unless every step succeeds.
  Model *copy = nullptr;
  int rc = copymodelcore(model, nullptr, &copy, 1, 0, 0, 0, 1);
  if (!rc) copy->env->FuncNonlinear = model->env->FuncNonlinear;
  int32_t *select = nullptr;
  if (!rc && model->env->FixVarsInIndicators == 0 && hasindicator(model->pdata))
    rc = addactiveindicators(model, x, copy, &select);
  EnvGuard selguard(model->env, select);
  if (!rc) rc = fixmarkedvars(model->env, model, copy, x, allrows, skipnl, select);
  const ProblemData *pd = model->pdata;
  // Nonlinear constraints are added after the fixing, and only on request; fixwork passes keepnl
  // as 0.
  if (!rc && keepnl && pd->numnlconstrs > 0) {
    rc = addnlconstrcopies(copy, pd->numnlconstrs, pd->nlconstrs, nullptr);
    if (!rc) rc = applypendingchanges(copy);
  }
  // The text is set on the source, since the copy is freed on failure.
  setmodelerrortext(model, rc);
  if (rc) {
    freemodelinternal(&copy);
    return rc;
  }
  *out = copy;
  return 0;
}

}  // namespace tvk

using namespace tvk;

TVK_API int TVKrelaxmodel(TVKmodel *h, TVKmodel **outP) {
  DerivedCall call{DERIVED_RELAXED, DERIVED_CHANGES, nullptr, nullptr, relaxwork, nullptr};
  return runderived(reinterpret_cast<Model *>(h), reinterpret_cast<Model **>(outP), call);
}

TVK_API int TVKfixmodel(TVKmodel *h, TVKmodel **outP) {
  DerivedCall call{DERIVED_FIXED, DERIVED_CHANGES, nullptr, nullptr, fixwork, nullptr};
  return runderived(reinterpret_cast<Model *>(h), reinterpret_cast<Model **>(outP), call);
}

// The error code is dropped here; callers who need it use TVKfixmodel.
TVK_API TVKmodel *TVKfixedmodel(TVKmodel *h) {
  TVKmodel *fixed = nullptr;
  if (TVKfixmodel(h, &fixed) == 0) return fixed;
  TVKfreemodel(fixed);
  return nullptr;
}

TVK_API int TVKconverttofixed(TVKmodel *h) {
  int rc = TVKcheckmodel(h);
  if (rc) return rc;
  Model *model = reinterpret_cast<Model *>(h);
  CallLocale locale;
  if ((rc = locale.begin(model->env))) return rc;
  // Refusals come before any change, so a refused model keeps its contents.
  rc = refusefixing(model);
  if (!rc) rc = converttofixed(model);
  setmodelerrortext(model, rc);
  return rc;
}
