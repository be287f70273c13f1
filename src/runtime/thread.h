// Per-thread records and the thread-data key of the worker pool, and the
// spin-then-sleep waiting helpers every waiter in the library uses.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace tvk {

struct Env;
struct ThreadTask;
struct SysThread;

// The record of one pool worker. Threads that are not pool workers share
// the master environment's embedded main record (worker number 0), so its
// memory delta is updated with atomic additions.
struct ThreadData {
  SysThread *thread;
  Env *master;
  std::atomic<ThreadTask *> task;  // null while waiting; stopmark() asks to end
  std::atomic<int> started;
  std::atomic<int> exited;
  int error;
  ThreadData *next;  // idle list, sorted by worker number
  int workernum;     // 1, 2, ... in order of creation; 0 for the main record
  std::atomic<int64_t> memdelta;  // booked and not yet flushed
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

// One spin pause: 100 processor yield instructions, then sched_yield.
void spinyield();

}  // namespace tvk
