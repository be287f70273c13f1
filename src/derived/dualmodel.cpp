// Three small derived models: the explicit LP dual of an LP, the model
// with its objective removed, and one scenario of a multi-scenario model
// as an ordinary model.
#include <algorithm>
#include <cstring>

#include "derived/derived.h"
#include "env/attributes.h"
#include "env/env.h"
#include "env/errors.h"
#include "lp/scale.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "model/wsquery.h"
#include "runtime/arrayset.h"
#include "runtime/export.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"

namespace tvk {

namespace {

// Second line of the pending-change warning, shared by the three public calls at the end through
// their DerivedCall.
const char *const DERIVED_CHANGES = "Derived model does not contain these changes.\n";

// Quadratic, piecewise-linear and discrete models have no LP dual; the
// refusal records no text of its own.
int refusedual(Model *model) {
  const ProblemData *pd = model->pdata;
  bool pwl = pd->numpwl > 0 || pd->pwlnpieced > 0;
  return isquadratic(model) || pwl || ismip(model) ? TVK_ERROR_NOT_SUPPORTED : 0;
}

// Every column continuous, and the infinite-bound markers of the dual's
// own bounds.
int finishdual(Env *env, ProblemData *d) {
  // Same layout as newdual: one slot per column and row, so 3 columns and 2 rows give 5. vtype is
  // filled in every slot; boundstate stays 0 past the columns.
  size_t slots = static_cast<size_t>(d->numvars) + static_cast<size_t>(d->numconstrs);
  if (slots == 0) slots = 1;
  d->vtype = envalloc<char>(env, slots);
  d->boundstate = envzalloc<char>(env, slots);
  // No cleanup here: what was allocated already hangs on d, which belongs to the model
  // builddualmodel frees on error.
  if (!d->vtype || !d->boundstate) return TVK_ERROR_OUT_OF_MEMORY;
  std::memset(d->vtype, 'C', slots);
  double inf = env->TORV_PAR_INFBOUND;
  // Bit 1 marks an infinite lower bound, bit 2 an infinite upper one. An equality row's dual
  // column, bounded by -inf and inf, gets 3; an inequality row's, starting at 0, gets 2.
  for (int j = 0; j < d->numvars; j++)
    d->boundstate[j] = static_cast<char>((d->lb[j] <= -inf ? 1 : 0) | (d->ub[j] >= inf ? 2 : 0));
  return 0;
}

// The dual of the unscaled data; the scaling is put back afterwards.
int dualdata(Model *model, Env *env, ProblemData **out) {
  ProblemData *pd = model->pdata;
  bool scaled = pd->colscale && pd->rowscale;
  int rc = scaled ? unscalemodel(model, 1) : 0;
  if (rc) return rc;
  // The dual's own infinite bounds use inf itself, but the primal's bounds count as infinite from
  // the smaller parameter on. With 1e30 and 1e20, a primal upper bound of 1e25 would get no dual
  // column.
  double inf = env->TORV_PAR_INFBOUND;
  *out = builddualproblem(env, pd, inf, std::min(inf, env->TORV_PAR_PREINFBND));
  // Scaling comes back before the null test, so a failed build also leaves the source scaled as it
  // was. Here src is a return code, and running out of memory takes precedence over it.
  int src = scaled ? scalemodel(model, 1) : 0;
  if (!*out) return TVK_ERROR_OUT_OF_MEMORY;
  return src;
}

int dualwork(Model *src, Env *, Model **out, void *) { return builddualmodel(src, out); }

int feasibilitywork(Model *src, Env *, Model **out, void *) {
  // Variable types and names are kept; the 1 after relax drops the objective and sets the sense to
  // 1.
  int rc = copymodelcore(src, nullptr, out, 0, 1, 0, 0, 1);
  if (!rc) (*out)->env->FuncNonlinear = src->env->FuncNonlinear;
  return rc;
}

int scenariowork(Model *src, Env *, Model **out, void *) { return buildscenariocopy(src, out); }

// The chosen scenario's changes, attribute by attribute, on the copy.
int applyscenario(Model *src, Model *copy, int s) {
  const ProblemData *pd = src->pdata;
  struct Changes {
    ArraySet *set;
    const char *attr;
  } kinds[] = {{pd->scenlb, "LB"}, {pd->scenub, "UB"}, {pd->scenobj, "Obj"}, {pd->scenrhs, "RHS"}};
  TVKmodel *h = reinterpret_cast<TVKmodel *>(copy);
  for (const Changes &k : kinds) {
    int count = 0, *ind = nullptr;
    double *val = nullptr;
    // Without a set for this attribute the copy keeps the base values.
    if (!k.set) continue;
    int rc = arraysetgetrow(src->env, k.set, s, &count, &ind, &val);
    // Indices from the source's scenario data are used unchanged on the copy, whose columns and
    // rows have the same order. The values stay queued until the apply after the loop.
    if (!rc && count > 0) rc = TVKsetdblattrlist(h, k.attr, count, ind, val);
    if (rc) return rc;
  }
  return applypendingchanges(copy);
}

}  // namespace

int builddualmodel(Model *model, Model **out) {
  *out = nullptr;
  // Repeats the test TVKdualmodel runs as its refuse hook, because callers without the frame come
  // straight here.
  int rc = refusedual(model);
  if (rc) return rc;
  Model *dual = allocmodel(model->env, 1, 1);
  if (!dual) return TVK_ERROR_OUT_OF_MEMORY;
  dual->status = 1;
  // The data goes directly into the new model, so one free below covers a failure in any of the
  // three steps.
  rc = dualdata(model, dual->env, &dual->pdata);
  if (!rc) rc = finishdual(dual->env, dual->pdata);
  if (!rc) rc = buildattrindex(dual);
  if (rc) {
    freemodelinternal(&dual);
    return rc;
  }
  dual->env->FuncNonlinear = model->env->FuncNonlinear;
  *out = dual;
  return 0;
}

int buildscenariocopy(Model *model, Model **out) {
  *out = nullptr;
  if (!ismultiscenario(model)) {
    setmodelerror(model, TVK_ERROR_INVALID_ARGUMENT, 1, "Model is not a multi-scenario model");
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  // The scenario is picked by the model environment's parameter, counted from 0: with 3 scenarios,
  // 0 to 2 are accepted.
  int s = model->env->ScenarioNumber;
  if (s < 0 || s >= model->pdata->numscen) {
    setmodelerror(model, TVK_ERROR_VALUE_OUT_OF_RANGE, 1, "Specified scenario number does not exist");
    return TVK_ERROR_VALUE_OUT_OF_RANGE;
  }
  Model *copy = nullptr;
  int rc = copymodelcore(model, nullptr, &copy, 0, 0, 0, 0, 1);
  // The copy loses its scenarios first and has that applied; applyscenario then reads the chosen
  // one from the source, which still has them, and writes it as ordinary data.
  if (!rc) rc = TVKsetintattr(reinterpret_cast<TVKmodel *>(copy), "NumScenarios", 0);
  if (!rc) rc = applypendingchanges(copy);
  if (!rc) rc = applyscenario(model, copy, s);
  if (rc) {
    freemodelinternal(&copy);
    return rc;
  }
  copy->env->FuncNonlinear = model->env->FuncNonlinear;
  *out = copy;
  return 0;
}

}  // namespace tvk

using namespace tvk;

TVK_API int TVKdualmodel(TVKmodel *h, TVKmodel **outP) {
  DerivedCall call{DERIVED_DUAL, DERIVED_CHANGES, nullptr, refusedual, dualwork, nullptr};
  return runderived(reinterpret_cast<Model *>(h), reinterpret_cast<Model **>(outP), call);
}

TVK_API int TVKfeasibility(TVKmodel *h, TVKmodel **outP) {
  DerivedCall call{DERIVED_FEASIBILITY, DERIVED_CHANGES, nullptr, nullptr, feasibilitywork, nullptr};
  return runderived(reinterpret_cast<Model *>(h), reinterpret_cast<Model **>(outP), call);
}

TVK_API int TVKsinglescenariomodel(TVKmodel *h, TVKmodel **outP) {
  // No refuse hook: the scenario checks sit in buildscenariocopy and run only with the local work.
  DerivedCall call{DERIVED_SCENARIO, DERIVED_CHANGES, nullptr, nullptr, scenariowork, nullptr};
  return runderived(reinterpret_cast<Model *>(h), reinterpret_cast<Model **>(outP), call);
}
