/*
 * Tests a stack and a queue of distinct integers from a half-open range, lo to hi - 1. Both refuse
 * an index that is already held or blocked, so neither can hold more than hi - lo entries. Two
 * adapter structs give them one interface, and the typed suite runs the common rules on each, with
 * the adapter's order function supplying the expected pop sequence. Separate tests cover what
 * differs: the stack's item array and blocked query, and the queue's ring, which is also run
 * against a plain list model.
 */
#include "runtime/idxstack.h"

#include <gtest/gtest.h>

#include <vector>

#include "failalloc.h"
#include "runtime/numeric.h"

namespace {

using namespace tvk;

// The stack and the queue behind one interface, for the rules they share.
struct StackOps {
  using Rec = IndexStack;
  static int create(Env *env, int lo, int hi, Rec **r, double *w) { return stacknew(env, lo, hi, r, w); }
  static void destroy(Env *env, Rec **r) { stackfree(env, r); }
  static void push(Rec *r, int v) { stackpush(r, v); }
  static int pop(Rec *r) { return stackpop(r); }
  static int size(const Rec *r) { return stacksize(r); }
  static int contains(const Rec *r, int v) { return stackcontains(r, v); }
  static void block(Rec *r, int v) { stackblock(r, v); }
  static void unblock(Rec *r, int v) { stackunblock(r, v); }
  static void clear(Rec *r, double *w) { stackclear(r, w); }
  // Gives the expected pop sequence for a list of accepted pushes: reversed for the stack. Callers
  // leave out the duplicates that a push would ignore.
  static std::vector<int> order(std::vector<int> pushed) { return {pushed.rbegin(), pushed.rend()}; }
};

// Same names as the stack adapter, but entries leave in the order they came, so order returns its
// argument unchanged.
struct QueueOps {
  using Rec = IndexQueue;
  static int create(Env *env, int lo, int hi, Rec **r, double *w) { return queuenew(env, lo, hi, r, w); }
  static void destroy(Env *env, Rec **r) { queuefree(env, r); }
  static void push(Rec *r, int v) { queuepush(r, v); }
  static int pop(Rec *r) { return queuepop(r); }
  static int size(const Rec *r) { return queuesize(r); }
  static int contains(const Rec *r, int v) { return queuecontains(r, v); }
  static void block(Rec *r, int v) { queueblock(r, v); }
  static void unblock(Rec *r, int v) { queueunblock(r, v); }
  static void clear(Rec *r, double *w) { queueclear(r, w); }
  static std::vector<int> order(std::vector<int> pushed) { return pushed; }
};

// Each test makes its own record, through make or through create directly when it tracks work.
// TearDown frees it and checks that the pointer is reset to null.
template <class Ops> class IndexListTest : public ::testing::Test {
 protected:
  using Rec = typename Ops::Rec;
  void make(int lo, int hi) { ASSERT_EQ(Ops::create(nullptr, lo, hi, &rec, nullptr), 0); }
  void TearDown() override {
    Ops::destroy(nullptr, &rec);
    EXPECT_EQ(rec, nullptr);
  }
  // Pops until the empty value appears, so the record is empty afterwards. This works because
  // IDX_NONE lies outside the ranges used here.
  std::vector<int> drain() {
    std::vector<int> out;
    for (int v; (v = Ops::pop(rec)) != IDX_NONE;) out.push_back(v);
    return out;
  }
  Rec *rec = nullptr;
};

using Kinds = ::testing::Types<StackOps, QueueOps>;
TYPED_TEST_SUITE(IndexListTest, Kinds);

TYPED_TEST(IndexListTest, PopOrderAndEmptyPop) {
  this->make(0, 5);
  // Ranges may begin below zero, so -1 can be a real index and could not serve as the empty
  // result.
  EXPECT_EQ(TypeParam::pop(this->rec), -2000000000);
  EXPECT_EQ(TypeParam::size(this->rec), 0);
  for (int v : {3, 1, 2}) TypeParam::push(this->rec, v);
  EXPECT_EQ(TypeParam::size(this->rec), 3);
  EXPECT_EQ(this->drain(), TypeParam::order({3, 1, 2}));  // stack 2 1 3, queue 3 1 2
  EXPECT_EQ(TypeParam::pop(this->rec), -2000000000);
}

TYPED_TEST(IndexListTest, EachIndexHeldAtMostOnce) {
  this->make(0, 4);
  for (int v : {2, 0, 2, 3, 0, 1, 3}) TypeParam::push(this->rec, v);
  EXPECT_EQ(TypeParam::size(this->rec), 4);  // the range is full, nothing overflowed
  // A repeated push is ignored, not moved: 2, 0 and 3 keep the place of their first push, even on
  // the stack, where a repeat might be expected to rise to the top.
  EXPECT_EQ(this->drain(), TypeParam::order({2, 0, 3, 1}));
  TypeParam::push(this->rec, 2);  // popped indices can come back
  EXPECT_EQ(TypeParam::contains(this->rec, 2), 1);
  EXPECT_EQ(TypeParam::contains(this->rec, 0), 0);
}

TYPED_TEST(IndexListTest, BlockedIndicesAreRefused) {
  this->make(0, 4);
  TypeParam::push(this->rec, 1);
  // An index is free, held or blocked, and blocking acts only on a free one. That is why index 1
  // can be pushed again after its pop.
  TypeParam::block(this->rec, 1);  // held: no effect
  TypeParam::block(this->rec, 2);
  TypeParam::push(this->rec, 2);
  EXPECT_EQ(TypeParam::size(this->rec), 1);
  EXPECT_EQ(TypeParam::contains(this->rec, 2), 0);
  EXPECT_EQ(TypeParam::pop(this->rec), 1);
  TypeParam::push(this->rec, 1);  // was never blocked
  EXPECT_EQ(TypeParam::contains(this->rec, 1), 1);

  // Unblocking a held index must not free its mark, or the index could be pushed a second time
  // while still inside.
  TypeParam::unblock(this->rec, 1);  // held: no effect
  EXPECT_EQ(TypeParam::contains(this->rec, 1), 1);
  TypeParam::unblock(this->rec, 2);
  TypeParam::push(this->rec, 2);
  EXPECT_EQ(TypeParam::contains(this->rec, 2), 1);
  EXPECT_EQ(TypeParam::size(this->rec), 2);
}

TYPED_TEST(IndexListTest, ClearKeepsBlockedMarksAndChargesWork) {
  double work = 10.0;
  ASSERT_EQ(TypeParam::create(nullptr, 0, 4, &this->rec, &work), 0);
  // Creation charges one unit for each index of the range: 10 + 4 = 14.
  EXPECT_EQ(work, 14.0);
  TypeParam::block(this->rec, 3);
  for (int v : {0, 1, 2, 3}) TypeParam::push(this->rec, v);
  // Index 3 was refused, so three entries leave at two units each: 14 + 6 = 20. Clearing frees
  // only the held marks, and the later push of 3 is still refused.
  TypeParam::clear(this->rec, &work);
  EXPECT_EQ(work, 20.0);  // three removed
  EXPECT_EQ(TypeParam::size(this->rec), 0);
  TypeParam::push(this->rec, 3);
  EXPECT_EQ(TypeParam::size(this->rec), 0);
  for (int v : {2, 0}) TypeParam::push(this->rec, v);
  EXPECT_EQ(this->drain(), TypeParam::order({2, 0}));
  // The work counter is optional; null simply means nothing is charged.
  TypeParam::clear(this->rec, nullptr);
}

TYPED_TEST(IndexListTest, NegativeRange) {
  // Marks are looked up by index, so an index below zero needs an offset by lo. The first and last
  // members, -5 and 4, test both ends of the range; 5 is outside it.
  this->make(-5, 5);
  std::vector<int> all;
  for (int v = -5; v < 5; v++) all.push_back(v);
  for (int v : all) TypeParam::push(this->rec, v);
  EXPECT_EQ(TypeParam::size(this->rec), 10);
  EXPECT_EQ(TypeParam::contains(this->rec, -5), 1);
  EXPECT_EQ(TypeParam::contains(this->rec, 4), 1);
  EXPECT_EQ(this->drain(), TypeParam::order(all));
}

TYPED_TEST(IndexListTest, EmptyRangeHasNoArrays) {
  double work = 1.0;
  ASSERT_EQ(TypeParam::create(nullptr, 7, 7, &this->rec, &work), 0);
  EXPECT_EQ(work, 1.0);
  EXPECT_EQ(this->rec->items, nullptr);
  EXPECT_EQ(this->rec->marks, nullptr);
  // With lo equal to hi there are no arrays, so popping and clearing must finish without touching
  // them.
  EXPECT_EQ(TypeParam::pop(this->rec), IDX_NONE);
  TypeParam::clear(this->rec, &work);
  EXPECT_EQ(work, 1.0);
}

TYPED_TEST(IndexListTest, OutOfMemory) {
  tvktest::FailEnv fe;
  ASSERT_NE(fe.env, nullptr);
  // Blocks owned by the environment are already live, so this count is the level to return to.
  int live = fe.alloc.live;
  for (int granted : {0, 1}) {  // the record, then the block
    fe.alloc.remaining = granted;
    // The pointer starts at a real object, so a null afterwards shows that the failed creation
    // cleared it.
    typename TypeParam::Rec dummy{};
    auto *r = &dummy;
    EXPECT_EQ(TypeParam::create(fe.env, -2, 3, &r, nullptr), TVK_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(fe.alloc.live, live);
  }
  fe.alloc.remaining = 2;
  typename TypeParam::Rec *r = nullptr;
  ASSERT_EQ(TypeParam::create(fe.env, -2, 3, &r, nullptr), 0);
  // The range -2 to 2 has 5 indices, so the marks begin 5 ints after the items. Two allocations
  // are therefore enough, and one release covers both arrays.
  EXPECT_EQ(r->marks, r->items + 5);  // one block, items first
  TypeParam::destroy(fe.env, &r);
  EXPECT_EQ(fe.alloc.live, live);
  TypeParam::destroy(fe.env, nullptr);
}

TEST(IndexStack, ItemsAndBlockedFlag) {
  IndexStack *s;
  ASSERT_EQ(stacknew(nullptr, -3, 3, &s, nullptr), 0);
  for (int v : {-3, 2, 0}) stackpush(s, v);
  // The item array runs from bottom to top, in push order, which is the reverse of the order pops
  // would give.
  const int *items = stackitems(s);
  EXPECT_EQ(items[0], -3);
  EXPECT_EQ(items[1], 2);
  EXPECT_EQ(items[2], 0);
  stackblock(s, 1);
  EXPECT_EQ(stackisblocked(s, 1), 1);
  EXPECT_EQ(stackisblocked(s, 2), 0);  // held, not blocked
  EXPECT_EQ(stackisblocked(s, -1), 0);
  stackunblock(s, 1);
  EXPECT_EQ(stackisblocked(s, 1), 0);
  stackfree(nullptr, &s);
}

TEST(IndexQueue, RingWrapsAround) {
  IndexQueue *q;
  ASSERT_EQ(queuenew(nullptr, 0, 3, &q, nullptr), 0);
  const int a = 0, b = 1, c = 2;
  for (int v : {a, b, c}) queuepush(q, v);
  EXPECT_EQ(queuepop(q), a);
  // After one pop the head is at slot 1 with two entries left, so the new entry goes to (1 + 2)
  // mod 3 = 0.
  queuepush(q, a);  // "d": a free index again, into the slot a left
  EXPECT_EQ(q->items[0], a);
  // The mark of this held index agrees with the slot it now occupies, slot 0.
  EXPECT_EQ(q->marks[a], 0);
  EXPECT_EQ(queuesize(q), 3);
  EXPECT_EQ(queuepop(q), b);
  EXPECT_EQ(queuepop(q), c);
  EXPECT_EQ(q->head, 0);  // wrapped
  // The only entry left is a in slot 0, so c joins behind it and the pops give a, then c.
  queuepush(q, c);
  EXPECT_EQ(queuepop(q), a);
  EXPECT_EQ(queuepop(q), c);
  EXPECT_EQ(queuepop(q), IDX_NONE);
  queuefree(nullptr, &q);
  queuefree(nullptr, nullptr);
}

// Long random use of a small queue against a plain list model.
TEST(IndexQueue, MatchesAModelOverManyWraps) {
  IndexQueue *q;
  ASSERT_EQ(queuenew(nullptr, -2, 3, &q, nullptr), 0);
  std::vector<int> model;
  RandState r{12345};
  for (int step = 0; step < 5000; step++) {
    // The remainder minus 2 gives -2 to 2, exactly the range of the queue.
    int v = randint(&r) % 5 - 2;
    // Pushes come about twice as often as pops, so the queue is often full and many pushes name an
    // index already held, which the model skips.
    if (randint(&r) % 3 != 0) {
      bool held = false;
      for (int m : model) held |= m == v;
      queuepush(q, v);
      if (!held) model.push_back(v);
    } else {
      // The empty case is handled apart because front and erase on an empty vector are undefined.
      int want = model.empty() ? IDX_NONE : model.front();
      if (!model.empty()) model.erase(model.begin());
      ASSERT_EQ(queuepop(q), want) << step;
    }
    ASSERT_EQ(queuesize(q), static_cast<int>(model.size()));
  }
  queuefree(nullptr, &q);
}

}  // namespace
