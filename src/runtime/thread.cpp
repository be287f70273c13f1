/*
 * Runs tasks on worker threads that belong to the master environment, and works out how many
 * threads to use. A submit takes an idle worker or creates one and hands it the task through an
 * atomic pointer; the worker runs it, puts itself back on the idle list and marks the task done,
 * which the waiter spins on before freeing it. The pool mutex guards the idle list and the busy
 * and idle counts. A thread-specific key leads each worker to its own record. The pool must be
 * initialised before the first submit.
 */
#include "runtime/thread.h"

#include <sched.h>

#include <atomic>
#include <cstdio>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "env/param.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

void fence() { std::atomic_thread_fence(std::memory_order_seq_cst); }

void *threadstart(void *p) {
  auto *st = static_cast<SysThread *>(p);
  fence();
  st->started.store(1);
  st->func(st->arg);
  fence();
  st->finished.store(1);
  return nullptr;
}

// Inserts a worker before the first record whose number is not smaller.
void idleinsert(Env *m, ThreadData *td) {
  // The caller holds the pool mutex. Keeping the list ordered means a submit, which takes the
  // head, gets the lowest-numbered idle worker. Walking the links rather than the records lets the
  // head be replaced like any other position.
  ThreadData **link = &m->idlelist;
  while (*link && (*link)->workernum < td->workernum) link = &(*link)->next;
  td->next = *link;
  *link = td;
}

void workerloop(void *p) {
  auto *td = static_cast<ThreadData *>(p);
  Env *m = td->master;
  // The record is bound before started is set, so a task can find it through getthreaddata. On
  // failure exited is set instead, which releases newworker from its wait to read the error.
  if (threadkeyset(m->threadkey, td) != 0) {
    td->error.store(TVK_ERROR_OUT_OF_MEMORY);
    td->exited.store(1);
    return;
  }
  fence();
  td->started.store(1);
  for (;;) {
    spinwait([td] { return td->task.load() != nullptr; }, true);
    fence();
    ThreadTask *task = td->task.load();
    // STOP_TASK is only compared, never dereferenced. From here to exited the worker takes no
    // lock, which matters because threadpoolstop waits for it while holding the pool mutex.
    if (task == STOP_TASK) break;
    std::fflush(stdout);
    lockmutex(m->poolmutex);
    // The worker moves itself from idle to busy, so one just taken off the list still counts as
    // idle until it gets here. The sum of both counts stays the same.
    m->busycount++;
    m->idlecount--;
    unlockmutex(m->poolmutex);
    task->func(task->arg);
    flushmemdelta(m, td);
    lockmutex(m->poolmutex);
    idleinsert(m, td);
    m->busycount--;
    m->idlecount++;
    // The pointer is cleared before the mutex is released, so a submit that picks this worker next
    // cannot have its new task overwritten. After done is set the waiter may free the task, so it
    // must not be touched again.
    td->task.store(nullptr);
    task->done.store(1);
    unlockmutex(m->poolmutex);
  }
  td->error.store(0);
  fence();
  td->exited.store(1);
}

// Pins the newest worker: one processor per core while the workers are
// fewer than the cores, the sibling processors after that.
void pinworker(Env *m, ThreadData *td) {
  int logical = getlogicalcores(m);
  // The new worker is already counted here. With 4 cores and 8 processors, workers 1 to 3 may run
  // on the first processor of any core, and workers from 4 on get the siblings. The mask holds the
  // whole group, not one processor.
  int w = m->idlecount + m->busycount;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int i = 0; i < logical && i < MAX_CORES; i++) {
    bool first = m->coremap[i] == i;
    if (w < getphysicalcores(m) ? first : !first) CPU_SET(i, &set);
  }
  // The thread submitting the first task joins the first group, filling the place left by using <
  // rather than <= above.
  if (w == 1) pthread_setaffinity_np(pthread_self(), sizeof set, &set);
  pthread_setaffinity_np(td->thread->handle, sizeof set, &set);
}

ThreadData *newworker(Env *m) {
  auto *td = static_cast<ThreadData *>(envcalloc(m, 1, sizeof(ThreadData)));
  if (!td) return nullptr;
  td->master = m;
  // Numbers start at 1 because 0 belongs to the main record.
  td->workernum = m->busycount + m->idlecount + 1;
  if (!m->keymade.load(std::memory_order_relaxed)) {
    if (threadkeynew(&m->threadkey) != 0) {
      envfree(m, td);
      return nullptr;
    }
    // The release store pairs with the acquire load in getthreaddata: a thread that sees keymade
    // set also sees the finished key. Creation itself is serialised by the pool mutex held by the
    // submitter.
    m->keymade.store(1, std::memory_order_release);
  }
  if (threadcreate(m, workerloop, td, &td->thread, 1) != 0) {
    envfree(m, td);
    return nullptr;
  }
  spinwait([td] { return td->started.load() || td->exited.load(); }, false);
  fence();
  if (td->error.load() != 0) {
    threadjoin(m, &td->thread, 1);
    envfree(m, td);
    return nullptr;
  }
  return td;
}

}  // namespace

int threadkeynew(ThreadKey *key) {
  // No destructor is registered, so a thread's end does not free its record; that is done after
  // the join.
  return pthread_key_create(key, nullptr) == 0 ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

void threadkeyfree(ThreadKey key) { pthread_key_delete(key); }

int threadkeyset(ThreadKey key, ThreadData *td) {
  return pthread_setspecific(key, td) == 0 ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

ThreadData *threadkeyget(ThreadKey key) { return static_cast<ThreadData *>(pthread_getspecific(key)); }

// Threads without a bound record, such as the host's own, all share the main record.
ThreadData *getthreaddata(Env *env) {
  if (!env || !env->master) return nullptr;
  Env *m = env->master;
  if (m->keymade.load(std::memory_order_acquire)) {
    ThreadData *td = threadkeyget(m->threadkey);
    if (td) return td;
  }
  return &m->mainthread;
}

int getthreadnum(Env *env) {
  ThreadData *td = getthreaddata(env);
  return td ? td->workernum : 0;
}

int threadpoolinit(Env *env) {
  if (!env || env->master != env) return 0;
  env->idlelist = nullptr;
  env->busycount = env->idlecount = 0;
  env->mainthread.master = env;
  env->mainthread.workernum = 0;
  return newmutex(env, &env->poolmutex);
}

// The returned task must go to threadpoolwait once, which frees it. Null means that memory ran out
// or no worker could be started, and func has not run.
ThreadTask *threadpoolsubmit(Env *env, void (*func)(void *), void *arg) {
  Env *m = env->master;
  auto *task = static_cast<ThreadTask *>(envcalloc(m, 1, sizeof(ThreadTask)));
  if (!task) return nullptr;
  task->func = func;
  task->arg = arg;
  lockmutex(m->poolmutex);
  ThreadData *td = m->idlelist;
  if (td) {
    m->idlelist = td->next;
    td->next = nullptr;
    unlockmutex(m->poolmutex);
    fence();
    // Storing after the unlock is fine because the worker is off the list, so no other submit can
    // reach it.
    td->task.store(task);
    return task;
  }
  td = newworker(m);
  if (!td) {
    unlockmutex(m->poolmutex);
    envfree(m, task);
    return nullptr;
  }
  // A new worker is not put on the idle list here; it enters the list itself after its first task.
  m->idlecount++;
  // Pinning needs the pthread handle, which is not filled in when the host creates the threads,
  // and sibling processors, without which the second group would be empty.
  if (!m->hostthreadcreate && m->TORV_PAR_CPUAFFINITY > 0 && getphysicalcores(m) < getlogicalcores(m))
    pinworker(m, td);
  unlockmutex(m->poolmutex);
  fence();
  td->task.store(task);
  return task;
}

void threadpoolwait(Env *env, ThreadTask *task) {
  if (!task) return;
  spinwait([task] { return task->done.load() != 0; }, true);
  fence();
  envfree(env->master, task);
}

void threadpoolstop(Env *env) {
  Env *m = env->master;
  if (!m || !m->poolmutex) return;
  lockmutex(m->poolmutex);
  // Only idle workers are stopped; busy ones are neither waited for nor freed.
  while (ThreadData *td = m->idlelist) {
    m->idlelist = td->next;
    fence();
    td->task.store(STOP_TASK);
    spinwait([td] { return td->exited.load() != 0; }, true);
    fence();
    threadjoin(m, &td->thread, 1);
    envfree(m, td);
    m->idlecount--;
  }
  // The key stays until the pool goes: other threads read it without the
  // lock, and the busy workers of a solve on another host thread still
  // resolve their records through it. The stopped workers took their
  // bindings with them, so every other thread resolves to the main record.
  unlockmutex(m->poolmutex);
}

void threadpoolfree(Env *env) {
  if (!env || env->master != env) return;
  if (env->poolmutex) threadpoolstop(env);
  if (env->keymade.load(std::memory_order_relaxed)) {
    threadkeyfree(env->threadkey);
    env->keymade.store(0, std::memory_order_relaxed);
  }
  freemutex(env, env->poolmutex);
  env->poolmutex = nullptr;
}

int threadcreate(Env *env, void (*func)(void *), void *arg, SysThread **out, int) {
  *out = nullptr;
  Env *m = env->master ? env->master : env;
  auto *st = static_cast<SysThread *>(envcalloc(m, 1, sizeof(SysThread)));
  if (!st) return TVK_ERROR_OUT_OF_MEMORY;
  st->func = func;
  st->arg = arg;
  if (m->hostthreadcreate) {
    int rc = m->hostthreadcreate(&st->hosthandle, threadstart, st, m->cbuserdata);
    if (rc != 0) {
      envfree(m, st);
      return rc;
    }
  } else if (pthread_create(&st->handle, nullptr, threadstart, st) != 0) {
    envfree(m, st);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  // Returning only after the thread has started means st is in use by then; it must stay allocated
  // until threadjoin.
  spinwait([st] { return st->started.load() != 0; }, false);
  *out = st;
  return 0;
}

void threadjoin(Env *env, SysThread **thread, int) {
  if (!thread || !*thread) return;
  SysThread *st = *thread;
  Env *m = env->master ? env->master : env;
  if (m->hostthreadjoin) {
    m->hostthreadjoin(st->hosthandle, m->cbuserdata);
  } else {
    pthread_join(st->handle, nullptr);
    spinwait([st] { return st->finished.load() != 0; }, false);
  }
  envfree(m, st);
  *thread = nullptr;
}

int getlogicalcores(Env *env) { return env->logicalcores > 0 ? env->logicalcores : 1; }

int getphysicalcores(Env *env) {
  int logical = getlogicalcores(env);
  int physical = env->physicalcores > 0 ? env->physicalcores : logical;
  return physical < logical ? physical : logical;
}

int getthreadsmax(Env *env) {
  int entry = findparam(env, "Threads");
  if (entry < 0) return 1024;
  return static_cast<int>(env->paramindex->entries[entry].limit);
}

static int imin(int a, int b) { return a < b ? a : b; }

// A thread count derived from the machine stays within the processors the
// process may run on: a process confined to one core by its host would
// otherwise run a thread per core of the machine in turns on that one, and
// every parallel phase would take that many times its work in wall time.
// A count the user sets is taken as given.
static int allowedcap(Env *env, int n) { return env->allowedcores > 0 ? imin(n, env->allowedcores) : n; }

// A positive Threads is only capped, 0 uses physical cores up to 32, and a negative value drops
// that limit. With 64 cores and no tighter cap, 0 gives 32 and -1 gives 64.
int getthreadcount(Env *env) {
  int t = env->Threads;
  int cap = imin(getthreadsmax(env), env->corecap);
  if (t > 0) return imin(t, cap);
  int n = allowedcap(env, imin(imin(getphysicalcores(env), getlogicalcores(env)), cap));
  return t < 0 ? n : imin(n, 32);
}

int getmaxthreads(Env *env) {
  int t = env->Threads;
  int cap = imin(getthreadsmax(env), env->corecap);
  if (t > 0) return imin(t, cap);
  int l = getlogicalcores(env);
  if (t < 0) return allowedcap(env, imin(l, cap));
  // Sibling processors count only up to 32 in automatic mode: 8 cores with 16 processors give 16,
  // but 24 cores with 48 processors fall back to 24.
  if (l > 32) l = getphysicalcores(env) < 32 ? getphysicalcores(env) : 32;
  return allowedcap(env, imin(l, cap));
}

void warnthreadcount(Env *env, int count) {
  int logical = getlogicalcores(env);
  if (count <= logical) return;
  logprintf(env, "\n");
  logprintf(env, "Warning: Thread count (%d) is larger than processor count (%d)\n", count, logical);
  logprintf(env, "         Reduce the value of the Threads parameter to improve performance\n");
  logprintf(env, "\n");
}

void spinyield() {
  // Pausing first keeps short waits cheap; the yield then lets another thread run, possibly the
  // one being waited for.
  for (int i = 0; i < 100; i++) __builtin_ia32_pause();
  sched_yield();
}

}  // namespace tvk
