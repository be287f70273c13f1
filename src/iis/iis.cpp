// The IIS entry: the exported call around the internal one, and the rule
// that sends a model to the LP driver or to the general driver.
#include "iis/iis.h"

#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/locale.h"
#include "env/log.h"
#include "iis/iisresult.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "remote/remoteopt.h"
#include "runtime/export.h"
#include "runtime/modelkind.h"
#include "runtime/signal.h"
#include "runtime/vtime.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Parts of a model that neither driver can reason about.
int refuse(Model *model) {
  const ProblemData *pd = model->pdata;
  const char *what = nullptr;
  // The first match decides the message: a model with both bilinear and cone constraints reports
  // the bilinear ones. If what stays null, the model is accepted.
  if (pd->numbilinear > 0) what = "IIS for model with bilinear constraints not supported";
  else if (pd->numnlconstrs > 0) what = "IIS for model with nonlinear constraints not supported";
  else if (pd->numcones > 0) what = "IIS for model with cone constraints not supported";
  else if (ismultiscenario(model)) what = "IIS for multi-scenario model not supported";
  if (!what) return 0;
  setmodelerror(model, TVK_ERROR_NOT_SUPPORTED, 1, "%s", what);
  return TVK_ERROR_NOT_SUPPORTED;
}

}  // namespace

// The refusal test runs between beginsolve and endsolve, so a refused model still goes through
// endsolve and also loses any earlier IIS result.
int computeiis(Model *model) {
  WorkCounter counter;
  workcounterinit(&counter, 1);
  beginsolve(model, &counter);
  int rc = refuse(model);
  if (!rc) {
    // IISMethod 1 sends even a purely continuous linear model to the general driver; otherwise
    // such a model goes to the LP driver.
    if (ismip(model) || ispureqcp(model) || model->env->IISMethod == 1) rc = computemipiis(model, &counter);
    else rc = computelpiis(model, &counter);
  }
  endsolve(model, &counter);
  // A failed computation leaves no IIS behind.
  if (rc) dropiisresult(model);
  return rc;
}

}  // namespace tvk

using namespace tvk;

// A handle that fails the check returns at once, before any state is touched. Later errors travel
// in rc to the common cleanup at the end.
TVK_API int TVKcomputeIIS(TVKmodel *handle) {
  int rc = TVKcheckmodel(handle);
  if (rc) return rc;
  Model *model = reinterpret_cast<Model *>(handle);
  Env *env = model->env;
  int kind = env->ClientKind;
  // Kept in a local so that the restore at the end matches the install here.
  bool handler = kind == 0 || kind == 6;
  if (handler) installsiginthandler(model);
  model->Runtime = model->Work = model->RunVTime = 0;
  setmodelerrortext(model, 0);
  SavedLocale locale;
  // The locale is restored only if it was really switched; the callback and envoptimizing are
  // reset on both paths.
  bool localeset = false;
  if (!(rc = setclocale(env, &locale))) {
    localeset = true;
    env->envoptimizing = 1;
    setactivecallback(env, registeredcallback(env));
    // Pending changes go in first so that the computation sees the updated model; an error here
    // skips it.
    rc = applypendingchanges(model);
  }
  if (!rc) {
    resetterminate(env);
    printbanner(env, 0);
    // Recording comes before the computation, and a recording error prevents it.
    if (model->recording) rc = recordcomputeiis(model);
    if (!rc) rc = model->remote > 0 ? remotecomputeiis(model) : computeiis(model);
  }
  setmodelerrortext(model, rc);
  lockerrormsg(model);
  if (handler) restoresiginthandler(model);
  logprintf(env, "IIS runtime: %.2f seconds (%.2f work units)\n", model->Runtime, model->Work);
  unlockerrormsg(model);
  setactivecallback(env, nullptr);
  if (localeset) restorelocale(&locale);
  env->envoptimizing = 0;
  return rc;
}
