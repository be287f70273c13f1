// The callback invoker every solver reports through, the dispatch core and
// the intermediate solution files of MIPSOL calls.
#include <cstdio>

#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "io/solfile.h"
#include "mip/mipcb.h"
#include "model/callback.h"
#include "model/cbaction.h"
#include "model/model.h"
#include "model/pdata.h"
#include "remote/async.h"
#include "remote/remotecb.h"
#include "runtime/malloc.h"
#include "runtime/thread.h"
#include "runtime/vtime.h"
#include "solve/multiobjcb.h"

namespace tvk {

namespace {

// Polling calls closer together than this reach the host only once.
constexpr double POLL_GAP = 0.001;

bool terminating(Env *env) { return ownterminate(env) || checkterminate(env); }

// Codes after which no work synchronisation or restart handling follows.
bool endsearly(int where) { return where == CB_POLLING || where == CB_MESSAGE || where == CB_IIS; }

bool masked(const CallbackData *cb, int where) { return where >= 0 && where < 12 && ((cb->wheremask >> where) & 1); }

double recordwork(CallbackData *cb) {
  if (cb->mutex) lockmutex(cb->mutex);
  double w = cb->work;
  if (cb->mutex) unlockmutex(cb->mutex);
  return w;
}

// Calls the active callback as the host sees it, counting the call and its
// time unless the callback is one of the library's own.
int callhost(Env *env, CallbackData *cb, int where) {
  double t0 = getwalltime();
  cb->lastcalltime = t0;
  int rc = activecallback(env)(reinterpret_cast<TVKmodel *>(cb->model), cb, where, cb->usrdata);
  if (!cb->internal) {
    cb->calls += 1;
    cb->seconds += getwalltime() - t0;
  }
  return rc;
}

int callinternal(Env *env) {
  Model *m = env->intcbmodel;
  CallbackData *mcb = m && m->env ? m->env->cbdata : nullptr;
  int savedflag = m ? m->incallback : 0;
  int savedwhere = mcb ? mcb->where : 0;
  if (m) m->incallback = 1;
  if (mcb) mcb->where = CB_POLLING;
  auto fn = reinterpret_cast<UserCallback>(env->intcallback);
  int rc = fn(reinterpret_cast<TVKmodel *>(m), nullptr, CB_POLLING, env->intcbdata);
  if (mcb && savedwhere != -1) mcb->where = savedwhere;
  if (m) m->incallback = savedflag;
  return rc;
}

// Turns a restart asked by the callback into a request to the search.
int takerestart(Env *env, MipWork *solver, Model *host) {
  Env *henv = host->env;
  int rc = 0;
  if (henv->TORV_PAR_TRIGGERRESTART != 0) rc = mipcbrestart(env, solver);
  henv->TORV_PAR_TRIGGERRESTART = 0;
  return rc;
}

// A model solved on a server for a client reports its work to the relay
// callback: first at once, later whenever the interval has passed.
int syncwork(Env *env, CallbackData *cb, Model *host) {
  double interval = env->TORV_PAR_CSSYNCWORKINTERVAL;
  if (host->remote >= 0 || !(interval < 1e100)) return 0;
  double work = recordwork(cb);
  int code;
  if (interval == 0 || cb->lastsyncwork == 1e101)
    code = CB_WORKSYNC_FIRST;
  else if ((work - cb->lastsyncwork) / WORK_UNIT > interval)
    code = CB_WORKSYNC_NEXT;
  else
    return 0;
  cb->lastsyncwork = work;
  int saved = cb->where;
  cb->where = code;
  int rc = activecallback(env)(reinterpret_cast<TVKmodel *>(host), cb, code, cb->usrdata);
  cb->where = saved;
  if (rc) host->env->TORV_PAR_TRIGGERRESTART = 0;
  return rc;
}

struct CallPlan {
  Model *host;
  bool internal;  // the internal callback may stand in
  bool writesol;
  bool capture;
};

int elseinternal(Env *env, const CallPlan &p) { return p.internal ? callinternal(env) : 0; }

int dispatchpath(Env *env, CallbackData *cb, const CallPlan &p, MipWork *solver, int where, void *wheredata,
                 double *work) {
  if (where == CB_POLLING) {
    if (getwalltime() - cb->lastcalltime < POLL_GAP) return 0;
    if (terminating(env)) return elseinternal(env, p);
    return cbdispatch(env, solver, where, wheredata, work);
  }
  if (where == CB_MESSAGE && !p.host) {
    cb->where = CB_MESSAGE;
    return callhost(env, cb, where);
  }
  // Only new incumbents and messages get through while the solve ends.
  if (where != CB_MIPSOL && where != CB_MESSAGE && terminating(env)) return elseinternal(env, p);
  int rc = cbdispatch(env, solver, where, wheredata, work);
  if (rc) return rc;
  if (where != CB_MESSAGE && p.capture && cb->capture == activecallback(env)) {
    rc = storeasyncprogress(p.host, cb, where);
    if (rc) return rc;
  }
  // A candidate the callback cut off with lazy constraints is not written.
  if (p.writesol && cb->rowsadded == 0) {
    rc = writesolfiles(cb);
    if (rc) return rc;
  }
  if (endsearly(where) || !p.host) return 0;
  rc = syncwork(env, cb, p.host);
  if (rc) return rc;
  return solver ? takerestart(env, solver, p.host) : 0;
}

CallPlan plancall(Env *env, CallbackData *cb, int where) {
  CallPlan p{cb ? cb->model : nullptr, env->intcallback && !ownterminate(env), false, false};
  if (!p.host || !p.host->env) return p;
  const char *files = p.host->env->SolFiles;
  p.writesol = where == CB_MIPSOL && files && files[0] && p.host->remote >= 0 &&
               activecallback(env) != multiobjcallback;
  p.capture = p.host->asyncrec != nullptr;
  return p;
}

int setthread(Env *env, CallbackData *cb, MipWork *solver, int where) {
  if (!solver) {
    cb->thread = 1;
    return 0;
  }
  if (where < CB_MIP || where > CB_MIPNODE) return 0;
  return mipcbthread(env, solver, &cb->thread);
}

// Restart requests left by a call that ended early, and the restart
// parameter outside a search.
int settlerestart(Env *env, MipWork *solver, Model *host, int where) {
  if (endsearly(where)) return 0;
  if (solver && host) return takerestart(env, solver, host);
  if (!solver) (host ? host->env : env)->TORV_PAR_TRIGGERRESTART = 0;
  return 0;
}

}  // namespace

int cbdispatch(Env *env, MipWork *solver, int where, void *wheredata, double *) {
  CallbackData *cb = env->cbdata;
  Model *host = cb->model;
  int swhere = cb->where, srows = cb->rowsadded;
  MipWork *ssolver = cb->solver;
  void *sdata = cb->wheredata;
  int nested = host ? host->incallback : 0;
  cb->where = where;
  cb->solver = solver;
  cb->wheredata = wheredata;
  cb->rowsadded = 0;
  if (host) host->incallback = 1;
  int rc = 0;
  if ((where == CB_MIP || where == CB_MIPNODE) && solver && wheredata) rc = mipcbnodevalues(cb);
  bool skip = where == CB_MIPNODE && (!solver || !wheredata);
  if (!rc && !skip && where == CB_MIPNODE) {
    for (int i = 0; i < cb->numsolutions && !rc; i++) rc = cbinjectsolution(cb, cb->solutions[i]);
    if (!rc) freecbsolutions(env, cb);
  }
  if (!rc && !skip && masked(cb, where)) rc = callhost(env, cb, where);
  if (!rc && !skip && (where == CB_MIP || where == CB_MIPNODE) && cb->rowsadded > 0 && wheredata)
    rc = mipcbaddedrows(cb);
  if (nested) {
    cb->where = swhere;
    cb->solver = ssolver;
    cb->wheredata = sdata;
    cb->rowsadded = srows;
  }
  if (host) host->incallback = nested;
  return rc;
}

int invokecb(Env *env, MipWork *solver, int where, void *wheredata, int, double *work) {
  CallbackData *cb = env->cbdata;
  CallPlan p = plancall(env, cb, where);
  if (cb) {
    cb->env = env;
    cb->workptr = work;
    if (work) cbupdatework(cb, *work);
  }
  flushmemdelta(env, getthreaddata(env));
  // Other threads of the search may record errors meanwhile: the text is
  // read and put back under the message lock.
  char saved[513];
  bool restore = p.host && saveerrortext(env, saved, sizeof saved);
  if (p.host) seterrortext(p.host->env, 0);
  int rc = cb ? setthread(env, cb, solver, where) : 0;
  if (!rc && hasactivecallback(env)) {
    if (masked(cb, where) || p.writesol || p.capture) rc = dispatchpath(env, cb, p, solver, where, wheredata, work);
  } else if (!rc && p.internal) {
    rc = callinternal(env);
  }
  int rc2 = settlerestart(env, solver, p.host, where);
  if (!rc) rc = rc2;
  if (restore) restoreerrortext(env, saved);
  return rc;
}

int invokecbmipsol(Env *env, MipWork *solver, const double *presolved, const double *original, int flag, int reserved,
                   double *work) {
  CbMipSol sol{presolved, original, flag};
  return invokecb(env, solver, CB_MIPSOL, &sol, reserved, work);
}

int writesolfiles(CallbackData *cb) {
  Model *host = cb->model;
  Env *henv = host->env;
  char name[1100];
  std::snprintf(name, sizeof name, "%s_%d.sol", henv->SolFiles ? henv->SolFiles : "", host->solfilecount);
  host->solfilecount++;
  Model *m = cb->curmodel ? cb->curmodel : host;
  int n = m->pdata ? m->pdata->numvars : 0;
  double *x = envalloc<double>(henv, n > 0 ? static_cast<size_t>(n) : 1);
  if (!x) return TVK_ERROR_OUT_OF_MEMORY;
  double obj = 0;
  int rc = cbgetcore(cb, 4001, x);
  if (!rc) rc = cbgetcore(cb, 4002, &obj);
  if (!rc) rc = writesolfileat(host, name, x, obj);
  if (rc == TVK_ERROR_FILE_WRITE) seterror(henv, rc, 0, "Unable to write to solution file '%s'", name);
  envfree(henv, x);
  return rc;
}

}  // namespace tvk
