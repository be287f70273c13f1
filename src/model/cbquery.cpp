// Progress queries from inside a callback, answered from the record and
// the solver context of the call in progress.
#include <cstring>

#include "barrier/barriercb.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/evalobj.h"
#include "lp/simplexcb.h"
#include "mip/mipcb.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "nonlinear/nlbarriercb.h"
#include "pdhg/pdhgcb.h"
#include "presolve/presolvecb.h"
#include "remote/remotecb.h"
#include "runtime/export.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "runtime/vtime.h"
#include "solve/multiobjcb.h"

namespace tvk {

namespace {

// Shared refusal for a what code that does not fit the where code in progress, and for a call
// whose solver context or data pointer is absent.
constexpr int NO_CODE = TVK_ERROR_CALLBACK;

// The result pointer carries no type. The what code alone decides whether an int or a double is
// stored, so the caller must pass a variable of the matching type.
int putint(void *result, int v) {
  *static_cast<int *>(result) = v;
  return 0;
}

int putdbl(void *result, double v) {
  *static_cast<double *>(result) = v;
  return 0;
}

bool within(int what, int lo, int hi) { return what >= lo && what <= hi; }

// The model whose variables a solution vector covers.
Model *solmodel(const CallbackData *cb) { return cb->curmodel ? cb->curmodel : cb->model; }

// A missing model or missing problem data counts as zero variables, so the loops and copies sized
// by this do nothing.
int numvarsof(const Model *m) { return m && m->pdata ? m->pdata->numvars : 0; }

int numscenof(const Model *m) { return m && m->pdata ? m->pdata->numscen : 0; }

// Reads the counter the invoker was given for this call, which may be absent. The work kept in the
// record itself is read by recordwork instead.
double callerwork(const CallbackData *cb) { return cb->workptr ? *cb->workptr : 0.0; }

double recordwork(CallbackData *cb) {
  // The mutex is optional. When there is one, the value is copied under it and used only after the
  // unlock, so no caller computes while holding the lock.
  if (cb->mutex) lockmutex(cb->mutex);
  double w = cb->work;
  if (cb->mutex) unlockmutex(cb->mutex);
  return w;
}

// The what codes every MIP-type call answers from the record itself.
int recordfield(CallbackData *cb, int what, void *result, bool *done) {
  *done = true;
  switch (what) {
    case 3008: case 4008: case 5009: return putint(result, cb->thread);
    case 3500: case 4501: return putdbl(result, callerwork(cb));
    case 3503: return putint(result, cb->nodestatus);
    case 3504: return putdbl(result, cb->nodebound);
    case 3505: return putint(result, cb->nodeval2);
    case 3506: return putint(result, cb->nodeval3);
    default: *done = false; return 0;
  }
}

// A distributed MIP stores its progress in the record.
int storedmip(CallbackData *cb, int what, void *result) {
  const CbStoredProgress &s = cb->progress;
  // Objective values and bounds are multiplied by the sense before they go out, while counts are
  // not. With a model sense of -1, a stored objbst of -42 is reported as 42.
  double sense = cbsense(cb);
  switch (what) {
    case 3000: return putdbl(result, sense * s.objbst);
    case 3001: return putdbl(result, sense * s.objbnd);
    case 3002: return putdbl(result, s.nodcnt);
    case 3003: return putint(result, s.solcnt);
    case 3004: return putint(result, s.cutcnt);
    case 3005: return putdbl(result, s.opennodes);
    case 3006: return putdbl(result, s.itrcnt);
    case 3501: return putdbl(result, s.extra1);
    case 3502: return putdbl(result, s.extra2);
    case 3507: return putdbl(result, sense * s.objbndc);
    // Of the codes answered here, this one alone prefers the solver context. Without a solver the
    // scenario count comes from the host's problem data.
    case 3007:
      if (cb->solver) return mipcbget(cb, what, result);
      return putint(result, numscenof(cb->model));
    default: return NO_CODE;
  }
}

int mipquery(CallbackData *cb, int what, void *result) {
  if (!within(what, 3000, 3008) && !within(what, 3500, 3507)) return NO_CODE;
  bool done;
  // Either source will do: a live solver context or progress stored in the record. This is checked
  // before recordfield, so even the thread number is refused when both are absent.
  if (!cb->solver && !cb->stored) return NO_CODE;
  int rc = recordfield(cb, what, result, &done);
  if (done) return rc;
  // Stored progress wins over the solver context when both are present.
  if (cb->stored) return storedmip(cb, what, result);
  return mipcbget(cb, what, result);
}

// The solution of a MIPSOL call over the variables of its model.
int mipsolvector(CallbackData *cb, double *x) {
  auto *sol = static_cast<const CbMipSol *>(cb->wheredata);
  Model *m = solmodel(cb);
  if (!sol || !m) return NO_CODE;
  int n = numvarsof(m);
  // Every entry starts as undefined (1e101), so one that the steps below leave unwritten cannot be
  // mistaken for a value.
  for (int j = 0; j < n; j++) x[j] = 1e101;
  if (sol->original) {
    if (n > 0) std::memcpy(x, sol->original, static_cast<size_t>(n) * sizeof(double));
    return 0;
  }
  // A presolved vector has its own variable space and must be mapped back to the variables of m.
  // It is used only when no original-space vector came with the call.
  if (sol->presolved) return uncrushcbsol(cb, m, sol->presolved, x);
  return mipcbget(cb, 4001, x);  // the incumbent of the model's MIP result
}

// Evaluates the objective at the candidate instead of reading a stored value. A vector in original
// space is used directly; otherwise mipsolvector first builds one in a temporary array.
int mipsolobjective(CallbackData *cb, double *result) {
  auto *sol = static_cast<const CbMipSol *>(cb->wheredata);
  Model *m = solmodel(cb);
  if (!sol || !m) return NO_CODE;
  double sense = cbsense(cb), value = 0;
  int rc;
  if (sol->original) {
    rc = evalobj(m, sol->original, &value);
  } else {
    int n = numvarsof(m);
    // At least one entry is requested, so a null return means failure and not an empty model.
    double *x = envalloc<double>(cb->env, n > 0 ? static_cast<size_t>(n) : 1);
    if (!x) return TVK_ERROR_OUT_OF_MEMORY;
    rc = mipsolvector(cb, x);
    if (!rc) rc = evalobj(m, x, &value);
    envfree(cb->env, x);
  }
  // Here the result is written although the code is still returned: -1e100 for sense 1, 1e100 for
  // sense -1. Any other failure leaves the result untouched.
  if (rc == TVK_ERROR_DATA_NOT_AVAILABLE) {
    *result = -1e100 * sense;
    return rc;
  }
  if (!rc) *result = sense * value;
  return rc;
}

int mipsolquery(CallbackData *cb, int what, void *result) {
  if (!within(what, 4001, 4008) && !within(what, 4500, 4502)) return NO_CODE;
  bool done;
  // Thread, work and node fields come first because they need neither the solution data nor a
  // solver.
  int rc = recordfield(cb, what, result, &done);
  if (done) return rc;
  auto *sol = static_cast<const CbMipSol *>(cb->wheredata);
  switch (what) {
    case 4001: return mipsolvector(cb, static_cast<double *>(result));
    case 4002: return mipsolobjective(cb, static_cast<double *>(result));
    case 4500: return sol ? putint(result, sol->flag) : NO_CODE;
    default: break;
  }
  // These two codes have an answer without a solver context. 4004 then gives -1e100 for sense 1
  // and 1e100 for sense -1.
  if (!cb->solver && what == 4004) return putdbl(result, -1e100 * cbsense(cb));
  if (!cb->solver && what == 4007) return putint(result, numscenof(solmodel(cb)));
  return mipcbget(cb, what, result);
}

int mipnodequery(CallbackData *cb, int what, void *result) {
  if (!within(what, 5001, 5009) && what != 5500) return NO_CODE;
  // Both the solver context and the node data are required, even for the thread number, which is
  // then read from the record.
  if (!cb->solver || !cb->wheredata) return NO_CODE;
  if (what == 5009) return putint(result, cb->thread);
  return mipcbget(cb, what, result);
}

int iisquery(CallbackData *cb, int what, void *result) {
  auto *iis = static_cast<const CbIisProgress *>(cb->wheredata);
  if (!within(what, 9001, 9006) || !iis) return NO_CODE;
  // The order must follow the what codes, since the code minus 9001 is the index: 9004 selects
  // entry 3, boundmin. The range check above keeps the index within 0 to 5.
  const int values[] = {iis->constrmin, iis->constrmax, iis->constrguess,
                        iis->boundmin,  iis->boundmax,  iis->boundguess};
  return putint(result, values[what - 9001]);
}

// Each where code admits its own range of what codes, and most cases also check the pointer their
// helper depends on before calling it. A new where code needs a case here, or its queries are
// refused.
int bywhere(CallbackData *cb, int what, void *result) {
  switch (cb->where) {
    case CB_PRESOLVE:
      if (!within(what, 1000, 1004) || !cb->presolve) return NO_CODE;
      return presolvecbget(cb, what, static_cast<int *>(result));
    case CB_SIMPLEX:
      if (!within(what, 2000, 2004) || !cb->curmodel) return NO_CODE;
      return simplexcbget(cb, what, result);
    case CB_MIP: return mipquery(cb, what, result);
    case CB_MIPSOL: return mipsolquery(cb, what, result);
    case CB_MIPNODE: return mipnodequery(cb, what, result);
    case CB_MESSAGE:
      // Hands out the record's own pointer, not a copy of the text.
      if (what != 6001) return NO_CODE;
      *static_cast<char **>(result) = cb->message;
      return 0;
    case CB_BARRIER:
      if (!within(what, 7001, 7006) || !cb->wheredata) return NO_CODE;
      return barriercbget(cb, what, result);
    case CB_MULTIOBJ:
      if (!within(what, 8001, 8012)) return NO_CODE;
      return multiobjcbget(cb, what, result);
    case CB_IIS: return iisquery(cb, what, result);
    case CB_PDHG:
      if (!within(what, 10001, 10006) || !cb->wheredata) return NO_CODE;
      return pdhgcbget(cb, what, static_cast<double *>(result));
    case CB_NLBARRIER:
      if (!within(what, 11001, 11005) || !cb->wheredata) return NO_CODE;
      return nlbarriercbget(cb, what, result);
    default: return NO_CODE;
  }
}

// Run time, work and memory answer at every where code.
int anywhere(CallbackData *cb, int what, void *result, bool *done) {
  *done = true;
  Model *host = cb->model;
  if (what == 6002 || what == 6003) {
    if (!host) return NO_CODE;
    // Without a start time both codes answer 0, so work is reported as 0 too, whatever the record
    // holds.
    if (cb->starttime == 0) return putdbl(result, 0.0);
    return putdbl(result, what == 6002 ? getwalltime() - cb->starttime : recordwork(cb) / WORK_UNIT);
  }
  if (what == 6004 || what == 6005) {
    if (host && host->remote > 0) return remotecbget(host, cb->where, what, result);
    // Memory is counted on the master environment when there is one, so a callback on a derived
    // environment reports the master's totals. 2500000000 bytes are returned as 2.5.
    Env *m = cb->env->master ? cb->env->master : cb->env;
    double bytes = static_cast<double>(what == 6004 ? m->memused.load() : m->mempeak.load());
    return putdbl(result, bytes / 1e9);
  }
  *done = false;
  return 0;
}

}  // namespace

// Only a model sense of exactly -1 gives -1. A missing host or missing problem data counts as 1,
// so callers can multiply without a check.
int cbsense(const CallbackData *cb) {
  const Model *host = cb->model;
  return host && host->pdata && host->pdata->modelsense == -1 ? -1 : 1;
}

// Tries the sources in a fixed order: codes valid everywhere, then the remote server, then the
// multi-objective solve, then the solver of the current where code. It checks neither the record's
// tag nor the result pointer, so a caller inside the library must pass valid ones.
int cbgetcore(CallbackData *cb, int what, void *result) {
  if (!cb) return NO_CODE;
  bool done;
  int rc = anywhere(cb, what, result, &done);
  if (done) return rc;
  Model *host = cb->model;
  // Message calls skip this branch and the next one, because the text lies in the local record.
  if (host && host->remote > 0 && cb->where != CB_MESSAGE) return remotecbget(host, cb->where, what, result);
  if (cb->multiobj && cb->where != CB_MESSAGE) return multiobjcbget(cb, what, result);
  return bywhere(cb, what, result);
}

}  // namespace tvk

using namespace tvk;

// The where argument is ignored: the record's own where code decides what may be asked. The tag is
// tested before any other field of the record is used.
TVK_API int TVKcbget(void *cbdata, int, int what, void *resultP) {
  auto *cb = static_cast<CallbackData *>(cbdata);
  if (!cb || cb->tag != CBDATA_TAG) return TVK_ERROR_CALLBACK;
  if (cb->model && cb->model->env) seterrortext(cb->model->env, 0);
  if (!resultP) return TVK_ERROR_NULL_ARGUMENT;
  return cbgetcore(cb, what, resultP);
}

TVK_API int TVKcbproceed(void *cbdata) {
  auto *cb = static_cast<CallbackData *>(cbdata);
  if (!cb || cb->tag != CBDATA_TAG) return TVK_ERROR_CALLBACK;
  if (cb->multiobj) return multiobjcbproceed(cb);
  // The request goes to the model being solved now, if any, and not to the host. A scenario model
  // attached to it takes its place below.
  Model *m = cb->curmodel ? cb->curmodel : cb->model;
  if (!m) return TVK_ERROR_CALLBACK;
  if (m->scenariomodel) m = m->scenariomodel;
  // The tag is checked after the redirections, on the model whose environment will actually be
  // used.
  if (m->tag != MODEL_TAG || !m->env) return TVK_ERROR_CALLBACK;
  if (m->remote > 0) return remotecbproceed(m);
  if (validateenv(m->env)) return TVK_ERROR_INVALID_ARGUMENT;
  // Only raises a flag on the environment; nothing is stopped or advanced inside this call.
  m->env->proceed = 1;
  return 0;
}
