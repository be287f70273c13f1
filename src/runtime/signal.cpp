#include "runtime/signal.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "mip/searchctx.h"
#include "model/callback.h"
#include "model/model.h"
#include "runtime/misc.h"

namespace tvk {

namespace {

constexpr int ENVSIG_NONE = 0;
constexpr int ENVSIG_INT = 1;
constexpr int ENVSIG_TERM = 2;

// Deliveries caught by the handlers; only ever incremented.
std::atomic<uint32_t> sigintcount{0};
std::atomic<uint32_t> sigtermcount{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "signal handlers need lock-free counters");

const char INTERRUPT_TEXT[] = "\nInterrupt request received\n";

void onsigint(int) {
  int saved = errno;
  sigintcount.fetch_add(1, std::memory_order_relaxed);
  ssize_t n = write(STDOUT_FILENO, INTERRUPT_TEXT, sizeof INTERRUPT_TEXT - 1);
  (void)n;
  errno = saved;
}

void onsigterm(int) { sigtermcount.fetch_add(1, std::memory_order_relaxed); }

// The process-wide disposition of one signal while sections need it. The
// kernel resets it to the default when the signal is delivered
// (SA_RESETHAND), so a second signal takes the default action.
struct Disposition {
  int signo;
  void (*handler)(int);
  int users;
  struct sigaction saved;
};

// Guards the dispositions and the section lists of the masters; never
// taken by a handler or a limit check.
pthread_mutex_t sigmutex = PTHREAD_MUTEX_INITIALIZER;
Disposition intdisp = {SIGINT, onsigint, 0, {}};
Disposition termdisp = {SIGTERM, onsigterm, 0, {}};

void acquire(Disposition *d) {
  if (d->users++ > 0) return;
  struct sigaction sa = {};
  sa.sa_handler = d->handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(d->signo, &sa, &d->saved);
}

void release(Disposition *d) {
  if (d->users > 0 && --d->users == 0) sigaction(d->signo, &d->saved, nullptr);
}

uint32_t count(const std::atomic<uint32_t> &c) { return c.load(std::memory_order_relaxed); }

bool intfired(Env *m) { return count(sigintcount) != m->intbase.load(std::memory_order_relaxed); }

// A SIGINT that arrived while optimisations of the master ran is handed to
// each of them as a termination request, so the watch can be re-based for
// a new optimisation without anyone losing it.
void settlemaster(Env *m) {
  if (!intfired(m)) return;
  for (Model *s = m->sigsections; s; s = s->signext) requestterminate(s->env);
  m->intbase.store(count(sigintcount), std::memory_order_relaxed);
}

void unlinksection(Env *m, Model *model) {
  for (Model **p = &m->sigsections; *p; p = &(*p)->signext) {
    if (*p == model) {
      *p = model->signext;
      break;
    }
  }
  model->signext = nullptr;
}

bool hasusercb(const Env *env) { return hasactivecallback(env) != 0; }
bool canpoll(const Env *env) { return hasusercb(env) || env->intcallback; }

// Registers forwardpoll on the child for every where code, with the parent
// as user data, as one of the library's own callbacks.
int installforwarder(Env *child, Env *parent) {
  return installcb(child, nullptr, forwardpoll, nullptr, parent, 1, CB_MASK_ALL);
}

}  // namespace

void installsiginthandler(Model *model) {
  if (validatemodel(model, 1) != 0 || model->env->TORV_PAR_NOSIGNALS || model->siginstalled) return;
  Env *m = model->env->master;
  pthread_mutex_lock(&sigmutex);
  if (m->sigsections)
    settlemaster(m);
  else
    m->intbase.store(count(sigintcount), std::memory_order_relaxed);
  model->signext = m->sigsections;
  m->sigsections = model;
  m->intsections.fetch_add(1);
  acquire(&intdisp);
  pthread_mutex_unlock(&sigmutex);
  model->siginstalled = 1;
}

// Restores whenever the model holds the handler, even when the parameter
// changed or the model is still marked as optimising, so that a section
// never outlives its optimisation.
void restoresiginthandler(Model *model) {
  if (validatemodel(model, 0) != 0 || !model->siginstalled) return;
  Env *m = model->env->master;
  pthread_mutex_lock(&sigmutex);
  if (intfired(m)) requestterminate(model->env);
  unlinksection(m, model);
  m->intsections.fetch_sub(1);
  release(&intdisp);
  pthread_mutex_unlock(&sigmutex);
  model->siginstalled = 0;
}

void installenvsiginthandler(Env *env) {
  if (validateenv(env) != 0 || env->envsighandler.load() != ENVSIG_NONE || env->TORV_PAR_NOSIGNALS) return;
  pthread_mutex_lock(&sigmutex);
  env->envsigbase.store(count(sigintcount));
  env->envsighandler.store(ENVSIG_INT);
  acquire(&intdisp);
  pthread_mutex_unlock(&sigmutex);
}

void restoreenvsiginthandler(Env *env) {
  if (validateenv(env) != 0 || env->envsighandler.load() != ENVSIG_INT) return;
  pthread_mutex_lock(&sigmutex);
  env->envsighandler.store(ENVSIG_NONE);
  release(&intdisp);
  pthread_mutex_unlock(&sigmutex);
}

int startinterrupted(Env *env) {
  if (!env || env->envsighandler.load(std::memory_order_relaxed) != ENVSIG_INT) return 0;
  return count(sigintcount) != env->envsigbase.load(std::memory_order_relaxed);
}

void installsigtermhandler(Env *env) {
  if (validateenv(env) != 0 || env->envsighandler.load() != ENVSIG_NONE || env->TORV_PAR_NOSIGNALS) return;
  pthread_mutex_lock(&sigmutex);
  env->envsigbase.store(count(sigtermcount));
  env->envsighandler.store(ENVSIG_TERM);
  acquire(&termdisp);
  pthread_mutex_unlock(&sigmutex);
}

void restoresigtermhandler(Env *env) {
  if (validateenv(env) != 0 || env->envsighandler.load() != ENVSIG_TERM) return;
  pthread_mutex_lock(&sigmutex);
  env->envsighandler.store(ENVSIG_NONE);
  release(&termdisp);
  pthread_mutex_unlock(&sigmutex);
}

int signalpending(Env *env) {
  Env *m = env->master ? env->master : env;
  if (m->intsections.load(std::memory_order_relaxed) > 0 && intfired(m)) return 1;
  if (m->envsighandler.load(std::memory_order_relaxed) != ENVSIG_TERM) return 0;
  return count(sigtermcount) != m->envsigbase.load(std::memory_order_relaxed);
}

void setpollcallback(Model *model) {
  if (!model || !model->env) return;
  Env *e = model->env;
  if (hasusercb(e))
    setinternalcallback(e, activecallback(e), e->cbdata->model, e->cbdata->usrdata);
  else
    setinternalcallback(e, nullptr, nullptr, nullptr);
}

int forwardcallback(Model *parent, Model *child) {
  if (!parent || !child || !parent->env || !child->env) return 0;
  Env *p = parent->env, *c = child->env;
  if (hasusercb(c) || c == p || !canpoll(p)) return 0;
  return installforwarder(c, p);
}

int forwardpoll(TVKmodel *, void *, int, void *usrdata) {
  Env *p = static_cast<Env *>(usrdata);
  if (p && canpoll(p)) invokecb(p, nullptr, CB_POLLING, nullptr, 0, nullptr);
  return 0;
}

int pollcallback(Env *env, SearchCtx *ctx) {
  if (!env || !canpoll(env)) return 0;
  if (ctx) {
    int allowed = 0;
    if (searchcallbacksallowed(env, ctx, &allowed) != 0 || !allowed) return 0;
  }
  return invokecb(env, nullptr, CB_POLLING, nullptr, 0, nullptr);
}

}  // namespace tvk
