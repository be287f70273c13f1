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
// Hands the free memory of the process heap back to the system once a
// large working set is gone, so that the resident size follows what is in
// use: freed blocks in the middle of the heap otherwise stay resident and
// add to the peak of what comes next. Nothing for a host allocator, whose
// memory is its own.
void envreleasefree(Env *env);

void flushmemdelta(Env *env, ThreadData *td);
int memlimitreached(Env *env, int64_t extra);
int softmemlimitreached(Env *env, int64_t extra);
void envmeminit(Env *env);
// True when the environment books its allocations (counting is on).
bool memcounting(const Env *env);

// Blocks 16-byte aligned whatever the host allocator returns, for elements
// that need it (binary128: a misaligned access can fault). The block is
// taken 16 bytes larger through the wrappers above and the pointer moved up
// to the next multiple of 16, by 1 to 16 bytes; that distance is kept in the
// byte before the pointer. Such a block is resized and freed only through
// envreallocaligned and envfreealigned.
constexpr size_t BLOCKALIGN = 16;
void *envmallocaligned(Env *env, size_t size);
void *envcallocaligned(Env *env, size_t count, size_t size);
void *envreallocaligned(Env *env, void *block, size_t size);
void envfreealigned(Env *env, void *block);

// Element types whose arrays take the aligned blocks (complete object
// types aligned beyond 8 bytes; void and incomplete types are not).
template <class T>
concept alignedblock = !std::is_void_v<T> && requires { sizeof(T); } && (alignof(T) > 8);

// An array of such elements given to the plain wrappers would be freed or
// moved at the wrong address; these overloads turn that into a compile error.
template <class T>
  requires alignedblock<T>
void envfree(Env *, T *) = delete;
template <class T>
  requires alignedblock<T>
void *envrealloc(Env *, T *, size_t) = delete;

// Typed helpers over the wrappers; n elements, overflow refused. Elements
// that need 16-byte alignment go through the aligned blocks.
template <class T> T *envalloc(Env *env, size_t n) {
  if (n > SIZE_MAX / sizeof(T)) return nullptr;
  if constexpr (alignedblock<T>) return static_cast<T *>(envmallocaligned(env, n * sizeof(T)));
  else return static_cast<T *>(envmalloc(env, n * sizeof(T)));
}
template <class T> T *envzalloc(Env *env, size_t n) {
  if constexpr (alignedblock<T>) return static_cast<T *>(envcallocaligned(env, n, sizeof(T)));
  else return static_cast<T *>(envcalloc(env, n, sizeof(T)));
}
// Grows or shrinks a typed array; on failure the old block stays valid.
template <class T> bool envresize(Env *env, T **p, size_t n) {
  if (n > SIZE_MAX / sizeof(T)) return false;
  void *q;
  if constexpr (alignedblock<T>) q = envreallocaligned(env, *p, n * sizeof(T));
  else q = envrealloc(env, static_cast<void *>(*p), n * sizeof(T));
  if (!q && n) return false;
  *p = static_cast<T *>(q);
  return true;
}
// Frees an array taken with envalloc, envzalloc or envresize.
template <class T> void envfreearray(Env *env, T *p) {
  void *b = const_cast<void *>(static_cast<const void *>(p));
  if constexpr (alignedblock<T>) envfreealigned(env, b);
  else envfree(env, b);
}
// Raw bytes to be carved into arrays of T among others (a work block),
// aligned as T needs; freed with envfreebytesfor<T>.
template <class T> void *envbytesfor(Env *env, size_t bytes) {
  if constexpr (alignedblock<T>) return envmallocaligned(env, bytes);
  else return envmalloc(env, bytes);
}
template <class T> void envfreebytesfor(Env *env, void *block) {
  if constexpr (alignedblock<T>) envfreealigned(env, block);
  else envfree(env, block);
}
// Frees *p and clears it.
template <class T> void envfreep(Env *env, T **p) {
  envfreearray(env, *p);
  *p = nullptr;
}

// Frees the block on every return path unless released.
struct EnvGuard {
  Env *env;
  void *block;
  EnvGuard(Env *e, void *b) : env(e), block(b) {}
  template <class T>
    requires alignedblock<T>
  EnvGuard(Env *, T *) = delete;
  ~EnvGuard() { envfree(env, block); }
  void *release() { void *b = block; block = nullptr; return b; }
  EnvGuard(const EnvGuard &) = delete;
  EnvGuard &operator=(const EnvGuard &) = delete;
};

// Frees a typed array on every return path (any element type).
template <class T> struct EnvArrayGuard {
  Env *env;
  T *block;
  EnvArrayGuard(Env *e, T *b) : env(e), block(b) {}
  ~EnvArrayGuard() { envfreearray(env, block); }
  EnvArrayGuard(const EnvArrayGuard &) = delete;
  EnvArrayGuard &operator=(const EnvArrayGuard &) = delete;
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
