#include "model/cbaction.h"

#include <algorithm>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "env/param.h"
#include "mip/mipcb.h"
#include "model/callback.h"
#include "model/inputcheck.h"
#include "model/model.h"
#include "model/pdata.h"
#include "remote/remotecb.h"
#include "runtime/export.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "solve/multiobjcb.h"

namespace tvk {

namespace {

constexpr int SET_TEXT = 0;
// A solution entry the search is to fill in.
constexpr double UNDEFINED = 1e101;
constexpr int MIN_QUEUE = 16;

// The record behind a host's cbdata, when it is one and has a host model.
CallbackData *cbrecord(void *cbdata) {
  auto *cb = static_cast<CallbackData *>(cbdata);
  if (!cb || cb->tag != CBDATA_TAG || !cb->model) return nullptr;
  return cb;
}

Model *solving(const CallbackData *cb) { return cb->curmodel ? cb->curmodel : cb->model; }
bool multiobj(const Model *m) { return m->pdata && m->pdata->numobj != 0; }
bool remote(const Model *m) { return m->remote > 0; }
int numvarsof(const Model *m) { return m && m->pdata ? m->pdata->numvars : 0; }

int refuse(Env *env, const char *text) {
  seterror(env, TVK_ERROR_CALLBACK, 1, "%s", text);
  return TVK_ERROR_CALLBACK;
}

// Parameter changes go to the model being solved, or to the working model
// of its multi-scenario optimisation.
Env *paramenv(const CallbackData *cb) {
  Model *t = solving(cb);
  return t->scenariomodel ? t->scenariomodel->env : t->env;
}

bool paramchangeallowed(int where) { return where != CB_POLLING && where != CB_MESSAGE && where != CB_IIS; }

// A solution vector of n entries: present when there are entries, and no
// NaN, which no search could complete or evaluate.
int checksolution(Env *env, int n, const double *x) {
  if (n > 0 && !x) return TVK_ERROR_NULL_ARGUMENT;
  return checknanarray(env, n, x);
}

int growqueue(CallbackData *cb) {
  if (cb->numsolutions < cb->solutioncap) return 0;
  int cap = std::max({2 * cb->solutioncap, cb->numsolutions + 1, MIN_QUEUE});
  if (!envresize(cb->env, &cb->solutions, static_cast<size_t>(cap))) return TVK_ERROR_OUT_OF_MEMORY;
  for (int i = cb->solutioncap; i < cap; i++) cb->solutions[i] = nullptr;
  cb->solutioncap = cap;
  return 0;
}

// Where 3 and 4 the search cannot take a solution: it waits in the record
// for the next MIPNODE call.
int queuesolution(CallbackData *cb, const double *x, double *objval) {
  int n = numvarsof(cb->model);
  int rc = checksolution(cb->model->env, n, x);
  if (rc) return rc;
  *objval = UNDEFINED;
  if ((rc = growqueue(cb))) return rc;
  double *copy = nullptr;
  if (n > 0) {
    copy = envalloc<double>(cb->env, static_cast<size_t>(n));
    if (!copy) return TVK_ERROR_OUT_OF_MEMORY;
    std::memcpy(copy, x, static_cast<size_t>(n) * sizeof(double));
  }
  cb->solutions[cb->numsolutions++] = copy;
  return 0;
}

// The scenario working model has more variables than the model the host
// sees: those are left for the search to fill in.
int extendedsolution(CallbackData *cb, Model *scen, const double *x, int n, double *objval) {
  int ns = numvarsof(scen);
  double *full = envalloc<double>(cb->env, static_cast<size_t>(ns));
  if (!full) return TVK_ERROR_OUT_OF_MEMORY;
  if (n > 0) std::memcpy(full, x, static_cast<size_t>(n) * sizeof(double));
  for (int j = n; j < ns; j++) full[j] = UNDEFINED;
  int rc = addcbsol(cb, scen, full, objval);
  envfree(cb->env, full);
  return rc;
}

int nodesolution(CallbackData *cb, const double *x, double *objval) {
  if (multiobj(cb->model)) return multiobjcbsolution(cb, x, objval);
  if (!cb->wheredata) return TVK_ERROR_CALLBACK;
  Model *m = solving(cb);
  int n = numvarsof(m);
  int rc = checksolution(cb->model->env, n, x);
  if (rc) return rc;
  Model *scen = m->scenariomodel;
  if (scen && numvarsof(scen) > n) return extendedsolution(cb, scen, x, n, objval);
  return addcbsol(cb, scen ? scen : m, x, objval);
}

int remotesolution(CallbackData *cb, const double *x, double *objval) {
  Model *t = solving(cb);
  if (t->scenariomodel) t = t->scenariomodel;
  if (validatemodel(t, 0)) return TVK_ERROR_CALLBACK;
  int rc = remotecbsolution(t, x);
  *objval = UNDEFINED;
  return rc;
}

int unknownvariable(Model *host) {
  setmodelerror(host, TVK_ERROR_CALLBACK, 1, "Unknown variable");
  return TVK_ERROR_CALLBACK;
}

// The row as the cut pool needs it: known variables, finite coefficients,
// a right-hand side that is a number and a sense it knows ('L', 'G' and
// 'E' become '<', '>' and '=').
int checkcbrow(Model *host, const Model *m, int len, const int *ind, const double *val, char *sense, double rhs) {
  if (len < 0) return TVK_ERROR_INVALID_ARGUMENT;
  if (len > 0 && (!ind || !val)) return TVK_ERROR_NULL_ARGUMENT;
  int n = numvarsof(m);
  for (int i = 0; i < len; i++)
    if (ind[i] < 0 || ind[i] >= n) return unknownvariable(host);
  int rc = checkdblarray(host->env, len, val);
  if (!rc) rc = checkdblvalue(host->env, rhs);
  if (!rc) rc = normalizesense(host, sense);
  return rc;
}

}  // namespace

int checkcbparam(Model *host, Env *env, const char *paramname) {
  int e = findparam(env, paramname);
  if (e < 0) {
    seterror(env, TVK_ERROR_UNKNOWN_PARAMETER, 1, "Unknown parameter: %s", paramname ? paramname : "");
    return TVK_ERROR_UNKNOWN_PARAMETER;
  }
  if (!(parinit[e].flags & PF_LIVECHANGE)) return refuse(env, "Parameter not settable in callback");
  if (remote(host) && multiobj(host))
    return refuse(env, "Parameter change in callback not supported for multi-objective model in Vazuvoz Arurid setup");
  return 0;
}

int cbsetparam(CallbackData *cb, int type, const char *paramname, int ivalue, double dvalue, const char *text) {
  Env *env = paramenv(cb);
  if (!paramchangeallowed(cb->where)) {
    seterror(env, TVK_ERROR_CALLBACK, 1, "Parameter changes are not allowed if where == %d", cb->where);
    return TVK_ERROR_CALLBACK;
  }
  int rc = checkcbparam(cb->model, env, paramname);
  if (rc) return rc;
  if (type == PARAM_STR) return TVK_ERROR_CALLBACK;
  if (multiobj(cb->model)) {
    if (type == PARAM_INT) return multiobjcbsetintparam(cb, paramname, ivalue);
    if (type == PARAM_DBL) return multiobjcbsetdblparam(cb, paramname, dvalue);
    return multiobjcbsetparam(cb, paramname, text);
  }
  // Quiet, as the library's own changes are: a callback must not flood the log.
  auto set = [&](Env *e) {
    if (type == PARAM_INT) return setintparamenv(e, paramname, ivalue, 1, 0);
    if (type == PARAM_DBL) return setdblparamenv(e, paramname, 1, 0, dvalue);
    return setparamstr(e, paramname, text, 1, 0);
  };
  rc = set(env);
  // A MIP search runs in a copy of the model's environment, made when it
  // started, and reads its limits there: when the record of the call
  // belongs to such a copy, the copy takes the change as well.
  Env *search = cb->env;
  if (!rc && search && search != env && search != cb->model->env) rc = set(search);
  return rc;
}

int cbsolution(CallbackData *cb, const double *x, double *objval) {
  double unused;
  if (!objval) objval = &unused;
  *objval = 1e100;
  if (cb->where != CB_MIP && cb->where != CB_MIPSOL && cb->where != CB_MIPNODE) return TVK_ERROR_CALLBACK;
  if (remote(cb->model)) return remotesolution(cb, x, objval);
  if (cb->where != CB_MIPNODE) return queuesolution(cb, x, objval);
  return nodesolution(cb, x, objval);
}

int cbinjectsolution(CallbackData *cb, const double *x) { return cbsolution(cb, x, nullptr); }

int addcbrow(CallbackData *cb, int flags, int len, const int *ind, const double *val, char sense, double rhs) {
  cb->rowsadded++;
  Model *host = cb->model;
  Model *m = solving(cb);
  int rc = checkcbrow(host, m, len, ind, val, &sense, rhs);
  if (rc) return rc;
  if (cb->solver) {
    int independent = 0;
    if ((rc = mipcbcomponents(cb, cb->solver, &independent))) return rc;
    if (independent) return 0;
  }
  if (multiobj(host) && !remote(host)) return multiobjcbcut(cb, flags, len, ind, val, sense, rhs);
  Model *target = m->scenariomodel ? m->scenariomodel : m;
  void *node = cb->where == CB_MIPNODE ? cb->wheredata : nullptr;
  return addusercut(cb, target, cb->solver, node, flags, len, ind, val, sense, rhs);
}

int cbcut(CallbackData *cb, int len, const int *ind, const double *val, char sense, double rhs) {
  Model *host = cb->model;
  if (cb->where != CB_MIPNODE) return refuse(host->env, "User cuts only allowed from MIPNODE callback");
  int rc = addcbrow(cb, CBROW_CUT, len, ind, val, sense, rhs);
  if (rc != CUT_NOT_MAPPED) return rc;
  // A cut that cannot reach the presolved model is dropped, with one
  // warning per search.
  int first = 0;
  if ((rc = mipcbcutignored(cb, cb->solver, &first))) return rc;
  if (first)
    logprintf(host->env, "Warning: Cut ignored, set PreCrush parameter to guarantee that a cut can be applied to "
                         "the presolved model!\n");
  return 0;
}

int cblazy(CallbackData *cb, int len, const int *ind, const double *val, char sense, double rhs) {
  Model *host = cb->model;
  Env *henv = host->env;
  if (henv->LazyConstraints == 0)
    return refuse(henv, multiobj(host) ? "Must set LazyConstraints parameter to use lazy constraints in the "
                                         "corresponding multi-objective environment"
                                       : "Must set LazyConstraints parameter to use lazy constraints");
  if (cb->where != CB_MIPSOL && cb->where != CB_MIPNODE)
    return refuse(henv, "Lazy constraints only allowed from MIPNODE or MIPSOL callback");
  Model *cur = cb->curmodel;
  if (cur && cur != host && cur != host->scenariomodel && cur != host->multiobjmodel)
    return refuse(henv, "Lazy constraints not supported in concurrent MIP");
  if (remote(host)) return remotecblazy(host, len, ind, val, sense, rhs);
  return addcbrow(cb, CBROW_LAZY, len, ind, val, sense, rhs);
}

}  // namespace tvk

using namespace tvk;

TVK_API int TVKcbsetintparam(void *cbdata, const char *paramname, int newvalue) {
  CallbackData *cb = cbrecord(cbdata);
  return cb ? cbsetparam(cb, PARAM_INT, paramname, newvalue, 0, nullptr) : TVK_ERROR_CALLBACK;
}

TVK_API int TVKcbsetdblparam(void *cbdata, const char *paramname, double newvalue) {
  CallbackData *cb = cbrecord(cbdata);
  return cb ? cbsetparam(cb, PARAM_DBL, paramname, 0, newvalue, nullptr) : TVK_ERROR_CALLBACK;
}

TVK_API int TVKcbsetstrparam(void *cbdata, const char *paramname, const char *newvalue) {
  CallbackData *cb = cbrecord(cbdata);
  return cb ? cbsetparam(cb, PARAM_STR, paramname, 0, 0, newvalue) : TVK_ERROR_CALLBACK;
}

TVK_API int TVKcbsetparam(void *cbdata, const char *paramname, const char *newvalue) {
  CallbackData *cb = cbrecord(cbdata);
  return cb ? cbsetparam(cb, SET_TEXT, paramname, 0, 0, newvalue) : TVK_ERROR_CALLBACK;
}

TVK_API int TVKcbsolution(void *cbdata, const double *solution, double *objvalP) {
  if (objvalP) *objvalP = 1e100;
  CallbackData *cb = cbrecord(cbdata);
  return cb ? cbsolution(cb, solution, objvalP) : TVK_ERROR_CALLBACK;
}

TVK_API int TVKcbcut(void *cbdata, int cutlen, const int *cutind, const double *cutval, char cutsense,
                     double cutrhs) {
  CallbackData *cb = cbrecord(cbdata);
  return cb ? cbcut(cb, cutlen, cutind, cutval, cutsense, cutrhs) : TVK_ERROR_CALLBACK;
}

TVK_API int TVKcblazy(void *cbdata, int lazylen, const int *lazyind, const double *lazyval, char lazysense,
                      double lazyrhs) {
  CallbackData *cb = cbrecord(cbdata);
  return cb ? cblazy(cb, lazylen, lazyind, lazyval, lazysense, lazyrhs) : TVK_ERROR_CALLBACK;
}
