// The exported optimize calls and what they share: the bracket of start
// and end bookkeeping around the internal optimize, the objective limits
// of a maximisation, the start banner and the result file.
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/locale.h"
#include "env/log.h"
#include "env/paramfile.h"
#include "iis/iis.h"
#include "io/io.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "remote/async.h"
#include "remote/remoteopt.h"
#include "remote/remoteupdate.h"
#include "runtime/export.h"
#include "runtime/malloc.h"
#include "runtime/osutil.h"
#include "runtime/signal.h"
#include "runtime/thread.h"
#include "runtime/vtime.h"
#include "solve/solve.h"

namespace tvk {

namespace {

constexpr double NO_LIMIT = 1e100;

// The three objective limits of an environment, meant by the host in the
// model's own sense.
struct ObjLimits {
  double cutoff, bestobjstop, bestbdstop;
};

ObjLimits getlimits(const Env *env) { return {env->Cutoff, env->BestObjStop, env->BestBdStop}; }

void putlimits(Env *env, const ObjLimits &l) {
  env->Cutoff = l.cutoff;
  env->BestObjStop = l.bestobjstop;
  env->BestBdStop = l.bestbdstop;
}

// The solvers minimise; a limit at its no-limit default stays as it is.
void negatelimits(Env *env) {
  if (env->Cutoff < NO_LIMIT) env->Cutoff = -env->Cutoff;
  if (env->BestObjStop > -NO_LIMIT) env->BestObjStop = -env->BestObjStop;
  if (env->BestBdStop < NO_LIMIT) env->BestBdStop = -env->BestBdStop;
}

int localsolve(Model *model, WorkCounter *counter) {
  Env *env = model->env;
  warnupdatecost(model);
  int rc = applypendingchanges(model);
  if (rc) return rc;
  bool maximise = model->pdata && model->pdata->modelsense == -1;
  int nc = model->numconcurrentenvs;
  ObjLimits own = getlimits(env);
  ObjLimits *saved = nullptr;
  if (maximise && nc > 0) {
    saved = envalloc<ObjLimits>(env, static_cast<size_t>(nc));
    if (!saved) return TVK_ERROR_OUT_OF_MEMORY;
    for (int k = 0; k < nc; k++) {
      Env *ce = model->concurrentenvs[k];
      if (!ce) continue;
      saved[k] = getlimits(ce);
      negatelimits(ce);
    }
  }
  if (maximise) negatelimits(env);
  rc = solvemodel(model, counter);
  putlimits(env, own);
  for (int k = 0; saved && k < nc; k++)
    if (model->concurrentenvs[k]) putlimits(model->concurrentenvs[k], saved[k]);
  envfree(env, saved);
  if (!rc && model->recording) {
    rc = recordmodelsize(model);
    if (!rc) rc = recordresult(model);
  }
  return rc;
}

bool endswith(const char *name, const char *suffix) {
  size_t n = std::strlen(name), k = std::strlen(suffix);
  return n > k && std::strcmp(name + n - k, suffix) == 0;
}

bool isilpname(const char *name) {
  return endswith(name, ".ilp") || endswith(name, ".ilp.gz") || endswith(name, ".ilp.bz2");
}

void unwritten(Env *env, const char *name) {
  logprintf(env, "Warning: unable to write requested result file '%s'\n", name);
  logprintf(env, "\n");
}

// The result file the host asked for. A file that cannot be made is the
// host's failure as much as a failed solve: its code is returned, while
// the results of the solve stay readable.
int writeresultfile(Model *model) {
  Env *env = model->env;
  const char *name = env->ResultFile;
  if (!name || !name[0]) return 0;
  int status = 0;
  TVKgetintattr(reinterpret_cast<TVKmodel *>(model), "Status", &status);
  if ((status == STATUS_INFEASIBLE || status == STATUS_INF_OR_UNBD) && isilpname(name)) {
    int rc = model->remote > 0 ? remotecomputeiis(model) : computeiis(model);
    if (rc) {
      logprintf(env, "Error: IIS computation stopped with error code %d\n", rc);
      logprintf(env, "\n");
      unwritten(env, name);
      return rc;
    }
  }
  int rc = TVKwrite(reinterpret_cast<TVKmodel *>(model), name);
  logprintf(env, "\n");
  if (rc) {
    unwritten(env, name);
    return rc;
  }
  logprintf(env, "Wrote requested result file '%s'\n", name);
  logprintf(env, "\n");
  return 0;
}

void callbacksummary(Env *env) {
  const CallbackData *cb = env->cbdata;
  int kind = env->ClientKind;
  if (!activecallback(env) || !cb || cb->internal || kind == 4 || kind == 5 || kind == 8) return;
  logprintf(env, "\n");
  logprintf(env, "User-callback calls %.0lf, time in user-callback %.2lf sec\n", cb->calls, cb->seconds);
}

void resetrun(Model *model) {
  Env *env = model->env;
  resetterminate(env);
  env->proceed = 0;
  model->optimizing = 1;
  model->solfilecount = 0;
}

}  // namespace

int nullcallback(TVKmodel *, void *, int, void *) { return 0; }

void printbanner(Env *env, int worker) {
  if (env->OutputFlag < 0 || (env->OutputFlag == 0 && !hasactivecallback(env))) return;
  int kind = env->ClientKind;
  const char *format = worker ? "Torvek Vazuvoz Arurid Worker version %d.%d.%d build %s (%s%s%s%s%s)\n"
                              : "Torvek Optimizer version %d.%d.%d build %s (%s%s%s%s%s)\n";
  // The command-line and tuning tools name the library they loaded
  // instead; this build does not know its path, so they print no line.
  if (worker || (kind != 6 && kind != 7))
    logprintf(env, format, TVK_VERSION_MAJOR, TVK_VERSION_MINOR, TVK_VERSION_TECHNICAL, TVKgitrevision(),
              TVKplatform(), getgpuext(), TVKplatformext(), "", "");
  logprintf(env, "\n");
  const char *cpu = env->cpumodel[0] ? env->cpumodel : "unknown";
  if (env->cpuisa[0])
    logprintf(env, "CPU model: %s, instruction set [%s]\n", cpu, env->cpuisa);
  else
    logprintf(env, "CPU model: %s\n", cpu);
  int threads = getmaxthreads(env);
  logprintf(env, "Thread count: %d physical cores, %d logical processors, using up to %d threads\n",
            getphysicalcores(env), getlogicalcores(env), threads);
  warnthreadcount(env, threads);
  logprintf(env, "\n");
  lognondefaultparams(env, env);
}

int optimizemodel(Model *model) {
  if (model->remote <= 0 && atomicget(model->async) == 1) return startasyncoptimize(model);
  WorkCounter counter;
  workcounterinit(&counter, 1);
  beginsolve(model, &counter);
  int rc;
  if (model->remote > 0) {
    rc = remoteoptimize(model);
    if (!rc && model->recording) {
      rc = recordmodelsize(model);
      if (!rc) rc = recordresult(model);
    }
  } else {
    rc = localsolve(model, &counter);
  }
  endsolve(model, &counter);
  return rc;
}

int optimizemodelasync(Model *model) {
  atomicset(model->async, 1);
  return optimizemodel(model);
}

}  // namespace tvk

using namespace tvk;

namespace {

// Calls from a callback pass the handle check, but an optimize of the model
// that is being optimized would work on data the running solve uses.
int nested(Model *model) {
  if (!model->optimizing) return 0;
  setmodelerror(model, TVK_ERROR_OPTIMIZATION_IN_PROGRESS, 1, "%s", errorcodetext(TVK_ERROR_OPTIMIZATION_IN_PROGRESS));
  return TVK_ERROR_OPTIMIZATION_IN_PROGRESS;
}

}  // namespace

TVK_API int TVKoptimize(TVKmodel *handle) {
  Model *model = reinterpret_cast<Model *>(handle);
  int rc = TVKcheckmodel(handle);
  if (rc) {
    if (rc == TVK_ERROR_OUT_OF_MEMORY) setmodelerror(model, rc, 1, "Optimization exhausted available memory");
    return rc;
  }
  if ((rc = nested(model))) return rc;
  Env *env = model->env;
  SavedLocale locale;
  if ((rc = setclocale(env, &locale))) return rc;
  env->envoptimizing = 1;
  int kind = env->ClientKind;
  if (kind == 0 || kind == 6) installsiginthandler(model);
  resetrun(model);
  setactivecallback(env, registeredcallback(env));
  printbanner(env, 0);
  if (model->recording && !(rc = recordmodelupdate(model))) rc = recordoptimize(model);
  const char *solfiles = env->SolFiles;
  if (!rc && solfiles && solfiles[0] && !activecallback(env))
    rc = installcb(env, model, nullcallback, nullptr, nullptr, 1, 1 << CB_MIPSOL);
  if (!rc) {
    rc = optimizemodel(model);
    if (rc) lockerrormsg(model);
    callbacksummary(env);
    unlockerrormsg(model);
    if (rc == TVK_ERROR_OUT_OF_MEMORY)
      setmodelerror(model, rc, 1, "Optimization exhausted available memory");
    else
      setmodelerrortext(model, rc);
  }
  model->optimizing = 0;
  if (!rc) rc = writeresultfile(model);
  setactivecallback(env, nullptr);
  restoresiginthandler(model);
  restorelocale(&locale);
  env->envoptimizing = 0;
  return rc;
}

TVK_API int TVKoptimizeasync(TVKmodel *handle) {
  Model *model = reinterpret_cast<Model *>(handle);
  int rc = TVKcheckmodel(handle);
  if (!rc) rc = nested(model);
  if (rc) return rc;
  Env *env = model->env;
  SavedLocale locale;
  if ((rc = setclocale(env, &locale))) return rc;
  env->envoptimizing = 1;
  setactivecallback(env, registeredcallback(env));
  if (env->TORV_PAR_DUMP) rc = dumpmodel(model, "torvek");
  if (!rc && model->recording && !(rc = recordmodelupdate(model))) rc = recordoptimize(model);
  // The queue is applied here, on the host's thread, so that the element
  // counts the host may read during the solve never change under it.
  // A remote model sends its queue to the server instead.
  if (!rc && model->remote <= 0) rc = applypendingchanges(model);
  if (!rc) {
    resetrun(model);
    rc = optimizemodelasync(model);
    if (rc) {
      // The solve did not start: the model is idle again and the host
      // gets the start's error.
      atomicset(model->async, 0);
      model->optimizing = 0;
    }
  }
  restoresiginthandler(model);
  // A running solve owns the error record from here on.
  if (rc) {
    setactivecallback(env, nullptr);
    setmodelerrortext(model, rc);
  }
  restorelocale(&locale);
  env->envoptimizing = 0;
  return rc;
}
