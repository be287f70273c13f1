// Memory wrappers: sizes requested, MemLimit, accounting, host allocators, arenas.
#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "env/env.h"
#include "misalignedhost.h"
#include "runtime/malloc.h"
#include "runtime/quad.h"

using namespace tvk;

namespace {

// A host allocator that records requests and counts live blocks.
struct CountingHost {
  // Atomic, so the count stays right if the allocator is called from more than one thread.
  std::atomic<long> live{0};
  size_t lastrequest = 0;
  size_t lastcount = 0;
};

void *hmalloc(size_t n, void *d) {
  auto *h = static_cast<CountingHost *>(d);
  h->lastrequest = n;
  h->live++;
  return std::malloc(n);
}
void *hcalloc(size_t c, size_t n, void *d) {
  auto *h = static_cast<CountingHost *>(d);
  h->lastcount = c;
  h->lastrequest = n;
  h->live++;
  return std::calloc(c, n);
}
// Resizing null creates a block and raises the count; resizing an existing block only replaces it.
void *hrealloc(void *p, size_t n, void *d) {
  auto *h = static_cast<CountingHost *>(d);
  h->lastrequest = n;
  if (!p) h->live++;
  return std::realloc(p, n);
}
void hfree(void *p, void *d) {
  auto *h = static_cast<CountingHost *>(d);
  if (p) h->live--;
  std::free(p);
}

// Gives each test an environment with or without the recording host allocator, and with or without
// memory accounting. TearDown releases the environment while the host is still alive, since the
// blocks go back through it.
struct EnvFixture : ::testing::Test {
  Env *env = nullptr;
  CountingHost host;
  void make(bool hosted, bool counting) {
    if (hosted) {
      ASSERT_EQ(envrecordnew(&env, hmalloc, hcalloc, hrealloc, hfree, &host), 0);
    } else {
      ASSERT_EQ(envrecordnew(&env, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    }
    // Creating memmutex is what switches accounting on; without it, blocks are made but not
    // booked.
    if (counting) {
      ASSERT_EQ(newmutex(env, &env->memmutex), 0);
    }
    // Taken after the mutex exists, so the environment's own blocks are included and tests can
    // look for a return to this level.
    baseline = host.live.load();
  }
  long baseline = 0;  // blocks the environment itself holds
  int64_t used() const { return env->memused.load(); }
  // Booked bytes sit in two places, a per-thread delta and the shared total. Only their sum gives
  // the full amount, as a flush moves bytes from one to the other.
  int64_t delta() const { return env->mainthread.memdelta.load(); }
  void TearDown() override { envrecordfree(&env); }
};

using Malloc = EnvFixture;

TEST_F(Malloc, ZeroSizesAndSmallBlocks) {
  make(false, true);
  // A size of zero gives null and books nothing, and so does an element size of zero.
  EXPECT_EQ(envmalloc(env, 0), nullptr);
  EXPECT_EQ(envcalloc(env, 5, 0), nullptr);
  EXPECT_EQ(delta(), 0);
  // A count of zero still gives a block, because two spare elements are added: (0 + 2) x 8 = 16
  // bytes.
  auto *p = static_cast<unsigned char *>(envcalloc(env, 0, 8));
  ASSERT_NE(p, nullptr);
  EXPECT_GE(malloc_usable_size(p), 8u);
  for (int i = 0; i < 8; i++) EXPECT_EQ(p[i], 0);
  envfree(env, p);
  EXPECT_EQ(delta(), 0);
  envfree(env, nullptr);
  EXPECT_EQ(envrealloc(env, nullptr, 0), nullptr);
}

TEST_F(Malloc, RequestSizesCarrySlackAndHeader) {
  make(true, true);
  // A new block carries 8 spare bytes, and with a host allocator a 16-byte header as well: 10 + 8
  // + 16 = 34. The header lies just before the returned pointer and stores that booked size for
  // the later free.
  void *p = envmalloc(env, 10);
  EXPECT_EQ(host.lastrequest, 10u + 8 + 16);
  EXPECT_EQ(*reinterpret_cast<uint64_t *>(static_cast<char *>(p) - 16), 34u);
  void *q = envcalloc(env, 3, 5);  // (3 + 2) x 5 = 25 bytes, plus the header
  // The total is worked out before the host is called, so the host sees one element of 41 bytes
  // and not the caller's count.
  EXPECT_EQ(host.lastcount, 1u);
  EXPECT_EQ(host.lastrequest, 25u + 16);
  void *r = envrealloc(env, nullptr, 40);  // no slack on a resize
  EXPECT_EQ(host.lastrequest, 40u + 16);
  EXPECT_EQ(delta(), 34 + 41 + 56);
  envfree(env, p);
  envfree(env, q);
  envfree(env, r);
  EXPECT_EQ(delta(), 0);
  EXPECT_EQ(host.live.load(), baseline);
}

TEST_F(Malloc, MemLimitAllowsEquality) {
  make(false, true);
  env->MemLimit = 1;  // gigabytes
  // Without a host allocator there is no header, so a request for n bytes asks for n + 8. A
  // request of 3 would reach 1000000001 and is refused; 2 gives exactly 1000000000 and passes.
  env->memused = 999999990;
  EXPECT_EQ(envmalloc(env, 3), nullptr);  // 11 bytes with slack would pass 1e9
  void *p = envmalloc(env, 2);            // 10 bytes: exactly at the limit
  ASSERT_NE(p, nullptr);
  env->MemLimit = 1e100;
  envfree(env, p);
}

TEST_F(Malloc, MemLimitCountsThePositiveThreadDelta) {
  make(true, true);
  env->MemLimit = 1e-6;  // 1000 bytes
  env->mainthread.memdelta = 990;
  // One byte becomes 1 + 8 + 16 = 25, and the unflushed 990 bytes count towards the limit although
  // the shared total is still zero.
  EXPECT_EQ(envmalloc(env, 1), nullptr);  // 990 + 25 > 1000
  env->mainthread.memdelta = -5000;       // a negative delta counts as 0
  void *p = envmalloc(env, 1);
  EXPECT_NE(p, nullptr);
  envfree(env, p);
  env->mainthread.memdelta = 0;
}

TEST_F(Malloc, ShrinkingIsNeverRefusedAndFailedGrowthKeepsTheBlock) {
  make(true, true);
  auto *p = static_cast<char *>(envmalloc(env, 1000));
  std::memset(p, 7, 1000);
  env->MemLimit = 1e-9;  // one byte
  // The block goes from 1024 to 116 booked bytes, so it is allowed even under a limit of one byte;
  // refusing it would stop a caller from giving memory back.
  char *q = static_cast<char *>(envrealloc(env, p, 100));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q[99], 7);
  // A refused growth returns null but leaves the old block valid and still owned by the caller, so
  // the result must not overwrite the only pointer to it.
  EXPECT_EQ(envrealloc(env, q, 5000), nullptr);
  EXPECT_EQ(q[0], 7);
  EXPECT_EQ(delta(), 116);  // still booked at its shrunken size
  env->MemLimit = 1e100;
  envfree(env, q);
  EXPECT_EQ(delta(), 0);
}

TEST_F(Malloc, HeaderHoldsZeroWhileCountingIsOff) {
  make(true, false);
  void *p = envmalloc(env, 64);
  EXPECT_EQ(*reinterpret_cast<uint64_t *>(static_cast<char *>(p) - 16), 0u);
  ASSERT_EQ(newmutex(env, &env->memmutex), 0);
  // The free takes the amount from the header, which is 0 here. Working it out from the size would
  // subtract 88 bytes that were never added.
  envfree(env, p);  // made before counting: releases nothing
  EXPECT_EQ(delta(), 0);
  EXPECT_EQ(used(), 0);
}

TEST_F(Malloc, DeltaFlushesPastFourMebibytes) {
  make(true, true);
  // 4194304 - 24 + 8 + 16 is exactly 4194304, the flush step. A flush needs the delta to be past
  // the step, so everything stays in the delta.
  void *a = envmalloc(env, 4194304 - 24);  // books exactly 4194304
  EXPECT_EQ(used(), 0);
  EXPECT_EQ(delta(), 4194304);
  // 4194304 + 25 = 4194329 passes the step: the delta moves to the shared total, which also sets
  // the peak, and starts again at zero.
  void *b = envmalloc(env, 1);  // 25 more: the delta passes the step
  EXPECT_EQ(used(), 4194329);
  EXPECT_EQ(env->mempeak.load(), 4194329);
  EXPECT_EQ(delta(), 0);
  envfree(env, a);
  EXPECT_EQ(delta(), -4194304);  // at the step, not past it
  EXPECT_EQ(used(), 4194329);
  // The delta goes from -4194304 to -4194329, past the step on the negative side, so it is flushed
  // and the total returns to zero. The peak is never lowered.
  envfree(env, b);
  EXPECT_EQ(delta(), 0);
  EXPECT_EQ(used(), 0);
  EXPECT_EQ(env->mempeak.load(), 4194329);
}

TEST_F(Malloc, NegativeTotalsClampAtZero) {
  make(false, true);
  env->memused = 10;
  env->mainthread.memdelta = -100;
  // 10 - 100 would leave -90 in the total; the flush stores 0 instead and still resets the delta.
  flushmemdelta(env, &env->mainthread);
  EXPECT_EQ(used(), 0);
  EXPECT_EQ(delta(), 0);
}

TEST_F(Malloc, OverflowingSizesAreRefused) {
  make(true, true);
  // The 8 spare bytes would wrap this size round to 4, and the caller would get a tiny block for a
  // huge request.
  EXPECT_EQ(envmalloc(env, SIZE_MAX - 3), nullptr);
  EXPECT_EQ(envcalloc(env, SIZE_MAX / 2, 4), nullptr);
  // Multiplying by 1 cannot overflow, but the two spare elements can: SIZE_MAX + 2 wraps to 1.
  EXPECT_EQ(envcalloc(env, SIZE_MAX, 1), nullptr);
  EXPECT_EQ(envalloc<double>(env, SIZE_MAX / 4), nullptr);
  void *p = envmalloc(env, 16);
  // A resize has no spare bytes, yet the 16-byte header wraps SIZE_MAX - 4 to 11. The old block
  // stays valid and is freed next.
  EXPECT_EQ(envrealloc(env, p, SIZE_MAX - 4), nullptr);
  envfree(env, p);
  // The size check also has to hold with no environment, where there is no accounting or limit.
  EXPECT_EQ(envmalloc(nullptr, SIZE_MAX - 3), nullptr);
  EXPECT_EQ(host.live.load(), baseline);
}

TEST_F(Malloc, SoftAndHardLimitTests) {
  make(false, true);
  env->memused = 500;
  // The limit is 1000 bytes, so 500 more reaches it exactly and is still allowed, while 501 is one
  // too many.
  env->SoftMemLimit = 1e-6;
  EXPECT_EQ(softmemlimitreached(env, 500), 0);
  EXPECT_EQ(softmemlimitreached(env, 501), 1);
  EXPECT_EQ(memlimitreached(env, 1LL << 40), 0);  // MemLimit at 1e100 means none
  env->memused = 0;
}

TEST_F(Malloc, HostAllocatorSeesEveryBlockAndReturnsToZero) {
  make(true, true);
  std::vector<void *> blocks;
  // Each third block comes from the zeroing call, so blocks from both calls are later resized and
  // freed together.
  for (int i = 1; i <= 200; i++) blocks.push_back(i % 3 ? envmalloc(env, i * 13) : envcalloc(env, i, 7));
  for (size_t i = 0; i < blocks.size(); i += 2) blocks[i] = envrealloc(env, blocks[i], 3000);
  for (void *p : blocks) envfree(env, p);
  EXPECT_EQ(delta() + used(), 0);
  envrecordfree(&env);
  // Compared with zero and not with the baseline, because the environment's own blocks are gone as
  // well.
  EXPECT_EQ(host.live.load(), 0);
}

TEST_F(Malloc, ThreadsShareTheMainRecordAtomically) {
  make(false, true);
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; t++)
    ts.emplace_back([this] {
      // The threads have no records of their own, so all of them update the main thread's delta; a
      // lost update would leave the final sum different from zero.
      for (int i = 0; i < 20000; i++) envfree(env, envmalloc(env, 100 + i % 50));
    });
  for (auto &t : ts) t.join();
  EXPECT_EQ(delta() + used(), 0);
}

TEST(Arena, GrowthRule) {
  Arena *a = arenanew(nullptr, 100);
  ASSERT_NE(a, nullptr);
  char *p = static_cast<char *>(arenaalloc(nullptr, a, 60));
  char *q = static_cast<char *>(arenaalloc(nullptr, a, 40));
  EXPECT_EQ(q, p + 60);  // blocks follow one another byte by byte
  EXPECT_EQ(arenasize(a), 100u);
  char *big = static_cast<char *>(arenaalloc(nullptr, a, 1000));  // larger than the next size
  ASSERT_NE(big, nullptr);
  // The next regular size is too small for 1000 bytes, so the chunk is made to fit the request
  // exactly.
  EXPECT_EQ(a->current->size, 1000u);
  EXPECT_EQ(a->nextsize, 2000u);  // max(initial, min(2n, 65536))
  // The 1000-byte chunk is already full, so even one byte needs a new chunk, which gets the
  // planned 2000 bytes.
  arenaalloc(nullptr, a, 1);
  EXPECT_EQ(a->current->size, 2000u);
  EXPECT_EQ(a->nextsize, 4000u);
  arenaalloc(nullptr, a, 50000);
  // Doubling 50000 gives 100000, which is cut to the cap of 65536.
  EXPECT_EQ(a->nextsize, 65536u);
  // The arena size adds up whole chunks, including the unused rest of the 2000-byte one.
  EXPECT_EQ(arenasize(a), 100u + 1000 + 2000 + 50000);
  arenafree(nullptr, &a);
  EXPECT_EQ(a, nullptr);
  arenafree(nullptr, &a);
  arenafree(nullptr, nullptr);
}

TEST(Arena, InitialSizeZeroAddsAChunkOnFirstUse) {
  Arena *a = arenanew(nullptr, 0);
  ASSERT_NE(a, nullptr);
  // The first chunk exists as a record without data, so the first request always needs a second
  // chunk, sized to the 10 bytes asked for.
  EXPECT_EQ(a->first->data, nullptr);
  void *p = arenaalloc(nullptr, a, 10);
  ASSERT_NE(p, nullptr);
  EXPECT_NE(a->first, a->current);
  EXPECT_EQ(a->current->size, 10u);
  EXPECT_EQ(a->nextsize, 20u);
  arenafree(nullptr, &a);
}

TEST_F(Malloc, ArenaAllocationFailureLeavesTheArenaUsable) {
  make(false, true);
  Arena *a = arenanew(env, 16);
  ASSERT_NE(a, nullptr);
  env->MemLimit = 1e-9;
  EXPECT_EQ(arenaalloc(env, a, 100), nullptr);
  // The failed chunk must not be linked into the list, or a later walk would reach it.
  EXPECT_EQ(a->first->next, nullptr);
  // This request is served from memory the arena already owns, so the one-byte limit does not
  // matter.
  EXPECT_NE(arenaalloc(env, a, 16), nullptr);  // still fits the first chunk
  env->MemLimit = 1e100;
  arenafree(env, &a);
}


bool on16(const void *p) { return reinterpret_cast<uintptr_t>(p) % 16 == 0; }

// binary128 arrays from a host allocator whose blocks are 8 mod 16: every
// typed helper and the aligned calls give 16-aligned arrays that hold
// their values across resizes (also when the resized block changes its
// remainder), and every block goes back to the host with its bytes unbooked.
TEST(AlignedBlocks, HoldBinary128ArraysWhateverTheHostReturns) {
  for (bool counting : {false, true}) {
    SCOPED_TRACE(counting ? "counting" : "not counting");
    tvktest::MisalignedHost host;
    host.vary = true;
    Env *env = nullptr;
    ASSERT_EQ(envrecordnew(&env, tvktest::mismalloc, tvktest::miscalloc, tvktest::misrealloc, tvktest::misfree,
                           &host),
              0);
    if (counting) {
      ASSERT_EQ(newmutex(env, &env->memmutex), 0);
    }
    long baseline = host.live.load();
    // The total and the delta are added because either may hold the bytes at this moment.
    int64_t used0 = env->memused.load() + env->mainthread.memdelta.load();
    void *plain = envmalloc(env, 32);
    EXPECT_FALSE(on16(plain));  // the plain wrappers keep the host's remainder
    envfree(env, plain);

    quad *a = envalloc<quad>(env, 100);
    quad *z = envzalloc<quad>(env, 37);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(z, nullptr);
    EXPECT_TRUE(on16(a));
    EXPECT_TRUE(on16(z));
    for (int i = 0; i < 37; i++) EXPECT_EQ(z[i], 0) << i;
    for (int i = 0; i < 100; i++) a[i] = static_cast<quad>(i) / 3;
    // Counts the 16-aligned blocks the host has returned. If it did not rise during the resizes,
    // the case where a block changes its remainder would not have been tested.
    long blocks0 = host.on16.load();
    // The third size cuts the array to 50 elements, so only the first 50 values are certain to
    // survive to the last resize, and only those are compared.
    for (size_t n : {size_t(1000), size_t(3000), size_t(50), size_t(4000)}) {
      ASSERT_TRUE(envresize(env, &a, n));
      EXPECT_TRUE(on16(a)) << n;
      for (int i = 0; i < 50; i++) ASSERT_EQ(a[i], static_cast<quad>(i) / 3) << n;
    }
    EXPECT_GT(host.on16.load(), blocks0);  // some resize did change the remainder
    if (counting) {
      // 4000 elements of 16 bytes are at least 64000 booked bytes on top of the starting level.
      EXPECT_GE(env->memused.load() + env->mainthread.memdelta.load(), used0 + 4000 * 16);
    }
    auto *bytes = static_cast<unsigned char *>(envbytesfor<quad>(env, 77));
    ASSERT_NE(bytes, nullptr);
    EXPECT_TRUE(on16(bytes));
    auto *raw = static_cast<unsigned char *>(envcallocaligned(env, 5, 3));
    ASSERT_NE(raw, nullptr);
    EXPECT_TRUE(on16(raw));
    for (int i = 0; i < 15; i++) EXPECT_EQ(raw[i], 0);
    EXPECT_EQ(envmallocaligned(env, 0), nullptr);
    EXPECT_EQ(envcallocaligned(env, SIZE_MAX / 2, 4), nullptr);
    EXPECT_EQ(envmallocaligned(env, SIZE_MAX - 8), nullptr);
    raw = static_cast<unsigned char *>(envreallocaligned(env, raw, 0));  // frees
    EXPECT_EQ(raw, nullptr);
    // An aligned pointer may differ from the one the host returned, so each block goes back
    // through the helper matching its kind.
    envfreebytesfor<quad>(env, bytes);
    envfreep(env, &a);
    envfreearray(env, z);
    envfreealigned(env, nullptr);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(host.live.load(), baseline);
    EXPECT_EQ(env->memused.load() + env->mainthread.memdelta.load(), used0);
    envrecordfree(&env);
  }
}

// Without a host allocator the aligned blocks come from the C library, and
// with no environment at all from malloc itself.
TEST(AlignedBlocks, AlignWithoutAHostAllocator) {
  Env *env = nullptr;
  ASSERT_EQ(envrecordnew(&env, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // The same steps run with an environment and with null, so the helpers must pair allocation,
  // resize and release correctly in both cases.
  for (Env *e : {env, static_cast<Env *>(nullptr)}) {
    quad *a = envzalloc<quad>(e, 9);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(on16(a));
    // Marks the last of the 9 elements, so the growth to 20000 has to copy the old array up to its
    // end.
    a[8] = 1;
    ASSERT_TRUE(envresize(e, &a, 20000));
    EXPECT_TRUE(on16(a));
    EXPECT_EQ(a[8], 1);
    envfreep(e, &a);
  }
  envrecordfree(&env);
}

}  // namespace
