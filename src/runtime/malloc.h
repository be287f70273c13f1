// Every block the library keeps goes through these wrappers, so that host
// allocators, MemLimit and the memory counters hold everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace tvk {

struct Env;
struct ThreadData;

void *envmalloc(Env *env, size_t size);
void *envcalloc(Env *env, size_t count, size_t size);
void *envrealloc(Env *env, void *block, size_t size);
void envfree(Env *env, void *block);

void flushmemdelta(Env *env, ThreadData *td);
int memlimitreached(Env *env, int64_t extra);
int softmemlimitreached(Env *env, int64_t extra);
void envmeminit(Env *env);
// True when the environment books its allocations (counting is on).
bool memcounting(const Env *env);

// Typed helpers over the wrappers; n elements, overflow refused.
template <class T> T *envalloc(Env *env, size_t n) {
  if (n > SIZE_MAX / sizeof(T)) return nullptr;
  return static_cast<T *>(envmalloc(env, n * sizeof(T)));
}
template <class T> T *envzalloc(Env *env, size_t n) {
  return static_cast<T *>(envcalloc(env, n, sizeof(T)));
}
// Grows or shrinks a typed array; on failure the old block stays valid.
template <class T> bool envresize(Env *env, T **p, size_t n) {
  if (n > SIZE_MAX / sizeof(T)) return false;
  void *q = envrealloc(env, *p, n * sizeof(T));
  if (!q && n) return false;
  *p = static_cast<T *>(q);
  return true;
}
// Frees *p and clears it.
template <class T> void envfreep(Env *env, T **p) {
  envfree(env, const_cast<void *>(static_cast<const void *>(*p)));
  *p = nullptr;
}

// Frees the block on every return path unless released.
struct EnvGuard {
  Env *env;
  void *block;
  EnvGuard(Env *e, void *b) : env(e), block(b) {}
  ~EnvGuard() { envfree(env, block); }
  void *release() { void *b = block; block = nullptr; return b; }
  EnvGuard(const EnvGuard &) = delete;
  EnvGuard &operator=(const EnvGuard &) = delete;
};

// Chunked bump allocator for names and small blocks, freed as a whole.
struct ArenaChunk {
  char *data;
  uint64_t size;
  ArenaChunk *next;
};

struct Arena {
  uint64_t initsize;
  uint64_t nextsize;
  uint64_t offset;
  ArenaChunk *first;
  ArenaChunk *current;
};

Arena *arenanew(Env *env, uint64_t initsize);
void *arenaalloc(Env *env, Arena *arena, uint64_t n);
void arenafree(Env *env, Arena **arena);
uint64_t arenasize(const Arena *arena);

}  // namespace tvk
