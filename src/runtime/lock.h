// Mutexes and thread barriers handled by pointer. They are allocated with
// the C library, never through an environment, so they are never booked
// against the memory counters.
#pragma once

#include <pthread.h>

namespace tvk {

struct Env;

using Mutex = pthread_mutex_t *;          // null: no mutex
using ThreadBarrier = pthread_barrier_t *; // null: barrier of one thread

int newmutex(Env *env, Mutex *out);
void freemutex(Env *env, Mutex m);
void lockmutex(Mutex m);
void unlockmutex(Mutex m);

int newthreadbarrier(int count, ThreadBarrier *out);
void freethreadbarrier(ThreadBarrier b);
void waitthreadbarrier(ThreadBarrier b);

}  // namespace tvk
