/*
 * Allocates, resizes and frees blocks through host callbacks or the C library, refuses growth
 * beyond the memory limit and books what was taken. Bookings collect in a per-thread delta and
 * move to the master environment's totals in larger steps, so most calls avoid the shared counter.
 * Aligned blocks and the arena are layered on the basic wrappers and inherit their limit and
 * booking. Each block must go back through the matching release function, because the pointer
 * handed out may lie behind a size header or an alignment gap.
 */
#include "runtime/malloc.h"
#include "runtime/blockbytes.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "env/env.h"

namespace tvk {

namespace {

// A header of 16 bytes holds the booked size in its first 8 and keeps whatever 16-byte alignment
// the raw block had.
constexpr size_t HEADER = 16;
constexpr size_t SLACK = 8;
constexpr int64_t FLUSH_STEP = 4194304;  // 4 MiB per thread between flushes

bool headermode(const Env *env) { return env && env->hostmalloc; }

// Blocks from a host allocator that gave no malloc callback are foreign to
// the C library; they are booked as 0 bytes at both ends.
size_t usablesize(const Env *env, void *block) {
  if (!block) return 0;
  if (env->hostcalloc || env->hostrealloc || env->hostfree) return 0;
  return malloc_usable_size(block);
}

void *rawmalloc(Env *env, size_t n) {
  return env->hostmalloc ? env->hostmalloc(n, env->cbuserdata) : std::malloc(n);
}
void *rawcalloc(Env *env, size_t n) {
  return env->hostcalloc ? env->hostcalloc(1, n, env->cbuserdata) : std::calloc(1, n);
}
void *rawrealloc(Env *env, void *p, size_t n) {
  return env->hostrealloc ? env->hostrealloc(p, n, env->cbuserdata) : std::realloc(p, n);
}
void rawfree(Env *env, void *p) {
  if (env->hostfree)
    env->hostfree(p, env->cbuserdata);
  else
    std::free(p);
}

// True when an allocation growing memory by `grow` bytes must be refused.
bool refused(Env *env, uint64_t grow) {
  // The limit is in units of 1e9 bytes, and values from 1e100 up mean no limit. The check adds the
  // master total and this thread's own delta; deltas of other threads not yet flushed are not
  // seen, so the limit is approximate. Negative counters count as 0.
  if (!memcounting(env) || !(env->MemLimit < 1e100)) return false;
  Env *m = env->master;
  int64_t used = m->memused.load(std::memory_order_relaxed);
  if (used < 0) used = 0;
  ThreadData *td = getthreaddata(env);
  int64_t delta = td ? td->memdelta.load(std::memory_order_relaxed) : 0;
  if (delta < 0) delta = 0;
  double total = static_cast<double>(used) + static_cast<double>(delta) + static_cast<double>(grow);
  return total > env->MemLimit * 1e9;
}

// The peak is raised by a compare-and-swap loop, so a smaller total from another thread cannot
// overwrite a larger one. A total that falls below 0 is put back to 0, unless another thread has
// made it non-negative meanwhile.
void foldintomaster(Env *master, int64_t d) {
  if (d == 0) return;
  int64_t total = master->memused.fetch_add(d) + d;
  if (d > 0) {
    int64_t peak = master->mempeak.load();
    while (total > peak && !master->mempeak.compare_exchange_weak(peak, total)) {
    }
  } else if (total < 0) {
    int64_t cur = total;
    while (cur < 0 && !master->memused.compare_exchange_weak(cur, 0)) {
    }
  }
}

// A thread without its own data books straight into the master. Otherwise the amount waits in the
// thread's delta until it passes 4 MiB in either direction.
void book(Env *env, int64_t d) {
  if (d == 0 || !memcounting(env)) return;
  ThreadData *td = getthreaddata(env);
  if (!td) {
    foldintomaster(env->master, d);
    return;
  }
  int64_t now = td->memdelta.fetch_add(d) + d;
  if (now > FLUSH_STEP || now < -FLUSH_STEP) flushmemdelta(env, td);
}

// Chunk of the C library's allocator for a request: one 8-byte size word in
// front, 16-byte granules, 32 bytes at least.
uint64_t chunkbytes(uint64_t request) {
  // A request of 24 bytes gives 47 rounded down to 32, while 25 gives 48.
  uint64_t c = (request + 8 + 15) & ~static_cast<uint64_t>(15);
  return c < 32 ? 32 : c;
}

}  // namespace

// These three functions predict the chunk size for a request without a header, with the same spare
// bytes as the allocating wrappers. For envmalloc of 100 bytes, 108 are requested and the chunk is
// 128.
uint64_t envmallocbytes(uint64_t size) { return size ? chunkbytes(size + SLACK) : 0; }
uint64_t envcallocbytes(uint64_t count, uint64_t size) {
  return size ? chunkbytes((count + (size + 7) / size) * size) : 0;
}
uint64_t envreallocbytes(uint64_t size) { return size ? chunkbytes(size) : 0; }

bool memcounting(const Env *env) { return env && env->master && env->master->memmutex; }

void flushmemdelta(Env *env, ThreadData *td) {
  if (!td || !memcounting(env)) return;
  // The exchange reads and clears the delta in one step, so an amount booked by another thread in
  // between is not lost.
  int64_t d = td->memdelta.exchange(0);
  foldintomaster(env->master, d);
}

// Unlike refused, this needs no active counting, only a master environment, and it reports the
// state without preventing an allocation.
static int limitreached(Env *env, double limit, int64_t extra) {
  if (!(limit < 1e100) || !env || !env->master) return 0;
  int64_t used = env->master->memused.load(std::memory_order_relaxed);
  if (used < 0) used = 0;
  ThreadData *td = getthreaddata(env);
  int64_t delta = td ? td->memdelta.load(std::memory_order_relaxed) : 0;
  if (delta < 0) delta = 0;
  double total = static_cast<double>(used) + static_cast<double>(delta) + static_cast<double>(extra);
  return total > limit * 1e9 ? 1 : 0;
}

int memlimitreached(Env *env, int64_t extra) { return env ? limitreached(env, env->MemLimit, extra) : 0; }
int softmemlimitreached(Env *env, int64_t extra) {
  return env ? limitreached(env, env->SoftMemLimit, extra) : 0;
}

void envmeminit(Env *) {}

void *envmalloc(Env *env, size_t size) {
  if (size == 0) return nullptr;
  // The bound covers slack and header together, so the sum formed below cannot wrap.
  if (size > SIZE_MAX - SLACK - HEADER) return nullptr;
  if (!env) return std::malloc(size + SLACK);
  bool hdr = headermode(env);
  size_t request = size + SLACK + (hdr ? HEADER : 0);
  if (refused(env, request)) return nullptr;
  void *p = rawmalloc(env, request);
  if (!p) return nullptr;
  bool counting = memcounting(env);
  // The header stores 0 when counting is off. If counting is on by the time the block is freed,
  // nothing is then subtracted that was never added.
  if (hdr) {
    *static_cast<uint64_t *>(p) = counting ? request : 0;
    if (counting) book(env, static_cast<int64_t>(request));
    return static_cast<char *>(p) + HEADER;
  }
  if (counting) book(env, static_cast<int64_t>(usablesize(env, p)));
  return p;
}

void *envcalloc(Env *env, size_t count, size_t size) {
  if (size == 0) return nullptr;
  // The extra elements give at least 8 spare bytes: size 4 adds 2 elements, size 24 adds 1.
  size_t extra = (size + 7) / size;
  if (count > SIZE_MAX - extra || count + extra > (SIZE_MAX - HEADER) / size) return nullptr;
  size_t bytes = (count + extra) * size;
  if (!env) return std::calloc(1, bytes);
  bool hdr = headermode(env);
  if (hdr) bytes += HEADER;
  if (refused(env, bytes)) return nullptr;
  void *p = rawcalloc(env, bytes);
  if (!p) return nullptr;
  bool counting = memcounting(env);
  if (hdr) {
    *static_cast<uint64_t *>(p) = counting ? bytes : 0;
    if (counting) book(env, static_cast<int64_t>(bytes));
    return static_cast<char *>(p) + HEADER;
  }
  if (counting) book(env, static_cast<int64_t>(usablesize(env, p)));
  return p;
}

// Size 0 frees the block and returns null. Every other null return leaves the old block valid and
// its booking unchanged. No slack is added here, unlike in envmalloc.
void *envrealloc(Env *env, void *block, size_t size) {
  if (size == 0) {
    if (block) envfree(env, block);
    return nullptr;
  }
  if (!env) return std::realloc(block, size);
  bool counting = memcounting(env);
  if (headermode(env)) {
    if (size > SIZE_MAX - HEADER) return nullptr;
    char *old = block ? static_cast<char *>(block) - HEADER : nullptr;
    uint64_t oldsize = (old && counting) ? *reinterpret_cast<uint64_t *>(old) : 0;
    uint64_t request = size + HEADER;
    // Only the growth is tested against the limit, so shrinking is possible even when the limit is
    // already exceeded.
    if (counting && request > oldsize && refused(env, request - oldsize)) return nullptr;
    void *p = rawrealloc(env, old, request);
    if (!p) return nullptr;
    *static_cast<uint64_t *>(p) = counting ? request : 0;
    if (counting) book(env, static_cast<int64_t>(request) - static_cast<int64_t>(oldsize));
    return static_cast<char *>(p) + HEADER;
  }
  // The old size has to be read now, since the block may no longer exist after the resize.
  uint64_t oldsize = counting ? usablesize(env, block) : 0;
  if (counting && size > oldsize && refused(env, size - oldsize)) return nullptr;
  void *p = rawrealloc(env, block, size);
  if (!p) return nullptr;
  if (counting) book(env, static_cast<int64_t>(usablesize(env, p)) - static_cast<int64_t>(oldsize));
  return p;
}

void envreleasefree(Env *env) {
  if (env && env->hostmalloc) return;
  malloc_trim(0);
}

void envfree(Env *env, void *block) {
  if (!block) return;
  if (!env) {
    std::free(block);
    return;
  }
  bool counting = memcounting(env);
  uint64_t size;
  void *raw;
  if (headermode(env)) {
    raw = static_cast<char *>(block) - HEADER;
    // The size is taken from the header before the raw block is released, and booked as negative
    // afterwards.
    size = counting ? *static_cast<uint64_t *>(raw) : 0;
  } else {
    raw = block;
    size = counting ? usablesize(env, block) : 0;
  }
  rawfree(env, raw);
  if (size) book(env, -static_cast<int64_t>(size));
}

namespace {

// Distance from raw block p to the next multiple of 16 above it (1 to 16).
size_t alignoffset(const void *p) { return BLOCKALIGN - (reinterpret_cast<uintptr_t>(p) & (BLOCKALIGN - 1)); }

// The aligned pointer inside raw block p, its distance stored before it.
void *alignwithin(void *p) {
  // A raw block already on a multiple of 16 moves up by 16, not 0, so the byte before the result
  // always belongs to the block. An address with remainder 8 moves up by 8.
  size_t off = alignoffset(p);
  unsigned char *q = static_cast<unsigned char *>(p) + off;
  q[-1] = static_cast<unsigned char>(off);
  return q;
}

void *rawblockof(void *block) {
  unsigned char *q = static_cast<unsigned char *>(block);
  return q - q[-1];
}

}  // namespace

void *envmallocaligned(Env *env, size_t size) {
  if (size == 0 || size > SIZE_MAX - BLOCKALIGN) return nullptr;
  void *p = envmalloc(env, size + BLOCKALIGN);
  return p ? alignwithin(p) : nullptr;
}

void *envcallocaligned(Env *env, size_t count, size_t size) {
  if (size == 0 || count > (SIZE_MAX - BLOCKALIGN) / size) return nullptr;
  void *p = envcalloc(env, count * size + BLOCKALIGN, 1);
  return p ? alignwithin(p) : nullptr;
}

void *envreallocaligned(Env *env, void *block, size_t size) {
  if (!block) return envmallocaligned(env, size);
  if (size == 0) {
    envfreealigned(env, block);
    return nullptr;
  }
  if (size > SIZE_MAX - BLOCKALIGN) return nullptr;
  // The old distance must be saved before the resize. If it was 8 and the new block needs 16, the
  // data move from p + 8 to p + 16; the ranges overlap, hence memmove.
  size_t oldoff = static_cast<unsigned char *>(block)[-1];
  auto *p = static_cast<unsigned char *>(envrealloc(env, rawblockof(block), size + BLOCKALIGN));
  if (!p) return nullptr;
  // The moved block may sit at another remainder mod 16: the data move to
  // the new aligned place first (both offsets lie within the 16 spare
  // bytes), then the distance is written before it.
  size_t newoff = alignoffset(p);
  if (newoff != oldoff) std::memmove(p + newoff, p + oldoff, size);
  p[newoff - 1] = static_cast<unsigned char>(newoff);
  return p + newoff;
}

void envfreealigned(Env *env, void *block) {
  if (block) envfree(env, rawblockof(block));
}

// With an initial size of 0 the first chunk has no data, and the first non-empty request opens
// another. A failure releases whatever was already taken.
Arena *arenanew(Env *env, uint64_t initsize) {
  auto *a = static_cast<Arena *>(envcalloc(env, 1, sizeof(Arena)));
  if (!a) return nullptr;
  auto *c = static_cast<ArenaChunk *>(envcalloc(env, 1, sizeof(ArenaChunk)));
  if (!c) {
    envfree(env, a);
    return nullptr;
  }
  c->size = initsize;
  if (initsize) {
    c->data = static_cast<char *>(envmalloc(env, initsize));
    if (!c->data) {
      envfree(env, c);
      envfree(env, a);
      return nullptr;
    }
  }
  a->initsize = initsize;
  a->nextsize = initsize;
  a->first = a->current = c;
  return a;
}

void *arenaalloc(Env *env, Arena *a, uint64_t n) {
  if (!a) return nullptr;
  ArenaChunk *cur = a->current;
  // The offset never exceeds the chunk size, so this subtraction cannot wrap, whereas offset + n
  // could for a huge n.
  if (cur->size - a->offset >= n) {
    void *p = cur->data + a->offset;
    a->offset += n;
    return p;
  }
  auto *c = static_cast<ArenaChunk *>(envcalloc(env, 1, sizeof(ArenaChunk)));
  if (!c) return nullptr;
  // A request larger than the planned chunk gets one of exactly its size. Whatever was left in the
  // previous chunk is not used again.
  uint64_t size = a->nextsize > n ? a->nextsize : n;
  c->data = static_cast<char *>(envmalloc(env, size));
  if (!c->data) {
    // Nothing is linked for a chunk that could not be filled.
    envfree(env, c);
    return nullptr;
  }
  c->size = size;
  cur->next = c;
  a->current = c;
  a->offset = n;
  // The next chunk doubles this one up to 65536 bytes, but is never below the initial size. After
  // a chunk of 3000 bytes with initial size 1024, 6000 are planned.
  uint64_t twice = size > 32768 ? 65536 : 2 * size;
  a->nextsize = a->initsize > twice ? a->initsize : twice;
  return c->data;
}

void arenafree(Env *env, Arena **pa) {
  if (!pa || !*pa) return;
  ArenaChunk *c = (*pa)->first;
  while (c) {
    ArenaChunk *next = c->next;
    envfree(env, c->data);
    envfree(env, c);
    c = next;
  }
  envfree(env, *pa);
  *pa = nullptr;
}

// Sums the chunk capacities, including unused tails but not the arena's own records.
uint64_t arenasize(const Arena *a) {
  uint64_t s = 0;
  for (const ArenaChunk *c = a ? a->first : nullptr; c; c = c->next) s += c->size;
  return s;
}

}  // namespace tvk


#include "runtime/export.h"

// Calls the C library directly, past host callbacks, headers and counters, so a pointer from the
// environment wrappers does not belong here.
TVK_API void TVKfree(void *ptr) { std::free(ptr); }
