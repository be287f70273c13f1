// The master environment's record of an asynchronous optimisation that runs
// on a server: its thread, its progress values and the host's requests.
#include "env/env.h"
#include "model/model.h"
#include "remote/async.h"
#include "remote/client.h"
#include "remote/exchange.h"
#include "remote/remote.h"
#include "remote/remoteattr.h"
#include "runtime/malloc.h"
#include "runtime/thread.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// An environment without a master is its own, so a child and its master end up at the same record.
Env *masterof(Env *env) { return env->master ? env->master : env; }

// A fresh record reports dmipint 0, while getremoteasyncinfo answers -1 there when no record
// exists; the other four values are the same in both cases.
void setdmipstart(RemoteAsync *ra) {
  ra->dmipint = 0;
  ra->dmipobj = -1e100;
  ra->dmipint1 = ra->dmipint2 = -1;
  ra->dmipdbl = -1.0;
}

void freelazy(Env *env, RemoteAsync *ra) {
  envfreep(env, &ra->lazybeg);
  envfreep(env, &ra->lazyind);
  envfreep(env, &ra->lazyval);
  envfreep(env, &ra->lazysense);
  envfreep(env, &ra->lazyrhs);
  ra->lazycount = ra->lazycap = 0;
  ra->lazynzcap = 0;
}

}  // namespace

RemoteAsync *remoteasyncof(Env *env) {
  if (!env) return nullptr;
  return static_cast<RemoteAsync *>(masterof(env)->asyncrec);
}

int startremoteasync(Model *model) {
  Env *master = masterof(model->env);
  RemoteAsync *ra = remoteasyncof(master);
  if (ra) {
    // The record is reused for the next run, so the earlier thread has to end before its fields
    // are set again.
    if (ra->thread) threadjoin(master, &ra->thread, 0);
  } else {
    ra = envzalloc<RemoteAsync>(master, 1);
    if (!ra) return TVK_ERROR_OUT_OF_MEMORY;
    if (newmutex(master, &ra->progress.mutex)) {
      envfree(master, ra);
      return TVK_ERROR_OUT_OF_MEMORY;
    }
    ra->stopobjreq = -1;
    setdmipstart(ra);
    master->asyncrec = ra;
  }
  lockmutex(ra->progress.mutex);
  ra->model = model;
  ra->result = 0;
  ra->running = 1;
  // The mutex handle lies inside the struct that initasyncprogress is given, so it is put aside
  // and written back while the lock is held.
  Mutex mu = ra->progress.mutex;
  initasyncprogress(model, &ra->progress);
  ra->progress.mutex = mu;
  unlockmutex(mu);
  return 0;
}

int startremoteasyncthread(void (*func)(void *), Model *model) {
  Env *master = masterof(model->env);
  RemoteAsync *ra = remoteasyncof(master);
  if (!ra) return TVK_ERROR_OUT_OF_MEMORY;
  if (ra->thread) threadjoin(master, &ra->thread, 0);
  // The state goes to 2 before the thread exists: a thread that ends at
  // once must find it there, or its end (2 -> 1) would be lost.
  int32_t before = atomicget(model->async);
  atomicset(model->async, 2);
  int rc = threadcreate(master, func, model, &ra->thread, 0);
  if (rc) {
    // Without a thread nobody would call endremoteasync, so the old state returns and running is
    // cleared here; otherwise isasyncbusy would go on answering 1.
    atomicset(model->async, before);
    lockmutex(ra->progress.mutex);
    ra->result = rc;
    ra->running = 0;
    unlockmutex(ra->progress.mutex);
  }
  return rc;
}

void endremoteasync(Model *model, int result) {
  RemoteAsync *ra = remoteasyncof(model->env);
  if (!ra) return;
  lockmutex(ra->progress.mutex);
  // A result of 0 does not wipe out an error stored earlier in the run.
  if (result) ra->result = result;
  ra->running = 0;
  atomicset(model->asyncstart, 0);
  // Only a state other than 0 becomes 1; a model whose state is already 0 keeps it.
  if (atomicget(model->async) != 0) atomicset(model->async, 1);
  unlockmutex(ra->progress.mutex);
}

void freeremoteasync(Env *env) {
  RemoteAsync *ra = static_cast<RemoteAsync *>(env->asyncrec);
  if (!ra) return;
  // The thread is joined before any lock is taken: the relay it runs takes
  // the client lock itself, so joining under that lock could wait forever.
  if (ra->thread) threadjoin(env, &ra->thread, 0);
  ClientRec *client = env->client;
  if (client) lockclient(client);
  // The handle is copied because the record is freed while its mutex is still locked; unlocking
  // and freeing then need the copy. The order is client lock first, progress mutex second.
  Mutex mu = ra->progress.mutex;
  lockmutex(mu);
  freelazy(env, ra);
  envfreep(env, &ra->pendingname);
  envfreep(env, &ra->pendingvalue);
  envfreep(env, &ra->dmipbuf);
  env->asyncrec = nullptr;
  envfree(env, ra);
  unlockmutex(mu);
  freemutex(env, mu);
  if (client) unlockclient(client);
}

void getremoteasyncinfo(Env *env, int *i0, double *obj, int *i1, int *i2, double *d) {
  RemoteAsync *ra = remoteasyncof(env);
  if (!ra) {
    *i0 = -1;
    *obj = -1e100;
    *i1 = *i2 = -1;
    *d = -1.0;
    return;
  }
  // All five values are read under one lock, so they belong to the same moment.
  lockmutex(ra->progress.mutex);
  *i0 = ra->dmipint;
  *obj = ra->dmipobj;
  *i1 = ra->dmipint1;
  *i2 = ra->dmipint2;
  *d = ra->dmipdbl;
  unlockmutex(ra->progress.mutex);
}

// Answers for the whole family of environments under one master, whichever model is running;
// isasyncrunning answers for one model and needs the lock to read model and running as a pair.
int isasyncbusy(Env *env) {
  RemoteAsync *ra = remoteasyncof(env);
  return ra ? ra->running.load() : 0;
}

int isasyncrunning(Model *model) {
  RemoteAsync *ra = remoteasyncof(model->env);
  if (!ra) return 0;
  lockmutex(ra->progress.mutex);
  int running = ra->model == model ? ra->running.load() : 0;
  unlockmutex(ra->progress.mutex);
  return running;
}

void freeasyncrec(Env *env) { freeremoteasync(env); }

}  // namespace tvk
