// The worker pool of a master environment, per-thread records, thread
// creation through POSIX threads or the host's callbacks, the thread-count
// rules and the spin-then-sleep waiting helpers.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "runtime/misc.h"

namespace tvk {

struct Env;
struct SysThread;

// A task handed to a pool worker. The submitter owns it; the wait frees it.
struct ThreadTask {
  void (*func)(void *);
  void *arg;
  std::atomic<int> done;
};

// The record of one pool worker. Threads that are not pool workers share
// the master environment's embedded main record (worker number 0), so its
// memory delta is updated with atomic additions.
struct ThreadData {
  SysThread *thread;
  Env *master;
  std::atomic<ThreadTask *> task;  // null while waiting; STOP_TASK asks to end
  std::atomic<int> started;
  std::atomic<int> exited;
  std::atomic<int> error;
  ThreadData *next;  // idle list, sorted by worker number
  int workernum;     // 1, 2, ... in order of creation; 0 for the main record
  std::atomic<int64_t> memdelta;  // booked and not yet flushed
};

// Stored into a worker's task field to make it end.
inline ThreadTask *const STOP_TASK = reinterpret_cast<ThreadTask *>(~uintptr_t{0});

// A thread started by the library, through POSIX or the host's callbacks.
struct SysThread {
  pthread_t handle;
  void *hosthandle;
  void (*func)(void *);
  void *arg;
  std::atomic<int> started;
  std::atomic<int> finished;
};

using ThreadKey = pthread_key_t;

int threadkeynew(ThreadKey *key);
void threadkeyfree(ThreadKey key);
int threadkeyset(ThreadKey key, ThreadData *td);
ThreadData *threadkeyget(ThreadKey key);

// The calling thread's record: the one bound to the pool key, else the
// master's main record; null when the environment has no master.
ThreadData *getthreaddata(Env *env);
int getthreadnum(Env *env);

int threadpoolinit(Env *env);
ThreadTask *threadpoolsubmit(Env *env, void (*func)(void *), void *arg);
void threadpoolwait(Env *env, ThreadTask *task);
void threadpoolstop(Env *env);
void threadpoolfree(Env *env);

int threadcreate(Env *env, void (*func)(void *), void *arg, SysThread **out, int pool);
void threadjoin(Env *env, SysThread **thread, int pool);

int getlogicalcores(Env *env);
int getphysicalcores(Env *env);
int getthreadsmax(Env *env);
int getthreadcount(Env *env);
int getmaxthreads(Env *env);
void warnthreadcount(Env *env, int count);

// One spin pause: 100 processor yield instructions, then sched_yield.
void spinyield();

// Waits until flag() holds. Long waits sleep 1 ms per round after 200000
// spinning rounds; short waits only spin.
template <class F> void spinwait(F flag, bool longwait) {
  long rounds = 0;
  while (!flag()) {
    if (longwait && rounds >= 200000) {
      sleepusec(1000.0);
    } else {
      spinyield();
      rounds++;
    }
  }
}

}  // namespace tvk
