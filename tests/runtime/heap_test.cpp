/*
 * Exercises a max-heap of item numbers with int or double keys, kept in parallel arrays of items,
 * keys and positions. The fixture holds one heap of each kind; small tests pin exact slots,
 * including how ties settle, and a shared checker confirms that the arrays agree. Creation is also
 * run with each allocation refused in turn. Finally a template drives both kinds through random
 * operations and compares every step that reaches its checks with a std::map model.
 */
#include "runtime/heap.h"

#include <gtest/gtest.h>

#include <map>

#include "failalloc.h"
#include "runtime/numeric.h"

namespace {

using namespace tvk;

// The heap order and the position array, checked slot by slot.
void checkinvariants(const IndexHeap *h) {
  // The parent of slot s is (s - 1) / 2. Just one key array is in use, and a non-null intkeys
  // tells which.
  for (int s = 1; s < h->size; s++) {
    if (h->intkeys)
      ASSERT_GE(h->intkeys[(s - 1) / 2], h->intkeys[s]) << s;
    else
      ASSERT_GE(h->dblkeys[(s - 1) / 2], h->dblkeys[s]) << s;
  }
  int held = 0;
  for (int v = 0; v < h->capacity; v++) {
    // An item that is not held has position -1 and no other negative value; a held one must point
    // to the slot that names it.
    int p = h->positions[v];
    if (p < 0) {
      ASSERT_EQ(p, -1) << v;
      continue;
    }
    ASSERT_LT(p, h->size) << v;
    ASSERT_EQ(h->items[p], v) << v;
    held++;
  }
  // Two items cannot claim the same slot, since items[p] equals only one of them, so a count equal
  // to size means that every used slot is covered.
  ASSERT_EQ(held, h->size);
}

class IndexHeapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(heapnewint(nullptr, 10, &ih), 0);
    ASSERT_EQ(heapnewdbl(nullptr, 10, &dh), 0);
  }
  void TearDown() override {
    heapfreeint(nullptr, &ih);
    heapfreedbl(nullptr, &dh);
    EXPECT_EQ(ih, nullptr);
    EXPECT_EQ(dh, nullptr);
  }
  IndexHeap *ih = nullptr;
  IndexHeap *dh = nullptr;
};

TEST_F(IndexHeapTest, EmptyHeapAndMissingKeys) {
  // The 77 values are sentinels: popping an empty heap returns -1 and must not write the key.
  int ikey = 77;
  double dkey = 77.0;
  EXPECT_EQ(heapsizeint(ih), 0);
  EXPECT_EQ(heaptopint(ih), -1);
  EXPECT_EQ(heappopint(ih, &ikey), -1);
  EXPECT_EQ(ikey, 77);
  EXPECT_EQ(heapsizedbl(dh), 0);
  EXPECT_EQ(heaptopdbl(dh), -1);
  EXPECT_EQ(heappopdbl(dh, &dkey), -1);
  EXPECT_EQ(dkey, 77.0);
  // The two kinds report a missing key differently: the int value is very low, the double value
  // very high. Code that compares keys has to test for absence first.
  EXPECT_EQ(heapkeyint(ih, 4), -2000000000);
  EXPECT_EQ(heapkeydbl(dh, 4), 1e101);
  EXPECT_EQ(heapcontainsint(ih, 4), 0);
  EXPECT_EQ(heapcontainsdbl(dh, 4), 0);
}

TEST_F(IndexHeapTest, EqualKeysKeepInsertionShape) {
  for (int v : {5, 3, 7}) heapinsertint(ih, v, 1);
  for (int v : {5, 3, 7}) heapinsertdbl(dh, v, 1.0);
  EXPECT_EQ(heaptopint(ih), 5);
  int ikey = 0;
  double dkey = 0.0;
  // Equal keys never swap, so 5, 3, 7 stay in slots 0, 1, 2. Popping 5 moves the last entry, 7, to
  // the top, where it stays because 3 is not larger; hence 5, 7, 3.
  for (int want : {5, 7, 3}) {
    EXPECT_EQ(heappopint(ih, &ikey), want);
    EXPECT_EQ(ikey, 1);
    EXPECT_EQ(heappopdbl(dh, &dkey), want);
    EXPECT_EQ(dkey, 1.0);
  }
  EXPECT_EQ(heappopint(ih, nullptr), -1);

  // Two children with equal keys: the left one rises.
  for (int v : {0, 1, 2, 3}) heapinsertint(ih, v, v == 0 ? 10 : v == 3 ? 1 : 9);
  // Popping item 0 moves item 3, key 1, to the top above two children with key 9. Item 1 on the
  // left rises and item 3 ends in slot 1.
  EXPECT_EQ(heappopint(ih, nullptr), 0);
  EXPECT_EQ(heaptopint(ih), 1);
  EXPECT_EQ(ih->positions[3], 1);
}

TEST_F(IndexHeapTest, PopsInKeyOrderWithKeysMovingWithItems) {
  const double keys[] = {2.5, -1.0, 9.0, 4.0, 0.5, 7.25};
  for (int v = 0; v < 6; v++) heapinsertdbl(dh, v, keys[v]);
  checkinvariants(dh);
  for (int v = 0; v < 6; v++) EXPECT_EQ(heapkeydbl(dh, v), keys[v]);
  double key;
  for (int want : {2, 5, 3, 0, 4, 1}) {
    ASSERT_EQ(heappopdbl(dh, &key), want);
    // The key handed out must belong to the popped item, which fails if sifting moves items
    // without their keys.
    EXPECT_EQ(key, keys[want]);
    EXPECT_EQ(heapcontainsdbl(dh, want), 0);
    checkinvariants(dh);
  }
}

TEST_F(IndexHeapTest, RemoveItems) {
  for (int v : {0, 1, 2, 3}) heapinsertint(ih, v, 10 - v);  // slots already in heap order
  heapremoveint(ih, 8);                                     // not held: nothing
  EXPECT_EQ(heapsizeint(ih), 4);
  heapremoveint(ih, 3);  // the last slot: only shortens
  EXPECT_EQ(heapsizeint(ih), 3);
  EXPECT_EQ(ih->items[0], 0);
  EXPECT_EQ(ih->items[1], 1);
  EXPECT_EQ(ih->items[2], 2);
  EXPECT_EQ(heapcontainsint(ih, 3), 0);
  heapremoveint(ih, 0);  // the top: the last entry moves in and sinks
  checkinvariants(ih);
  EXPECT_EQ(heaptopint(ih), 1);
  // Item 2 passed through the top slot and sank under item 1 (key 9); its key 8 has to travel with
  // it.
  EXPECT_EQ(heapkeyint(ih, 2), 8);
}

TEST_F(IndexHeapTest, RemoveMovesTheLastEntryUpWhenLarger) {
  // Slots: 0:100, 1:50, 2:90, 3:40, 4:45, 5:80; removing item 3 (slot 3)
  // moves item 5 (key 80) there, above its new parent 50.
  const int keys[] = {100, 50, 90, 40, 45, 80};
  for (int v = 0; v < 6; v++) heapinsertint(ih, v, keys[v]);
  ASSERT_EQ(ih->positions[3], 3);
  // The entry that fills the gap comes from another subtree, so removal must be able to move it up
  // as well as down. Here 80 passes 50 from slot 3 to slot 1 and stops below 100.
  heapremoveint(ih, 3);
  checkinvariants(ih);
  EXPECT_EQ(ih->positions[5], 1);
  EXPECT_EQ(ih->positions[1], 3);
}

TEST_F(IndexHeapTest, SetKeyRaisesAndLowers) {
  for (int v : {0, 1, 2, 3, 4}) heapinsertint(ih, v, 10 * (v + 1));  // top is 4
  heapsetkeyint(ih, 1, 100);
  EXPECT_EQ(heaptopint(ih), 1);
  checkinvariants(ih);
  // The slots hold items 1, 3, 4, 0, 2 at this point. Item 1 swaps with item 4 and stops in slot
  // 2, which has no children in a heap of five.
  heapsetkeyint(ih, 1, 5);  // below its children: the larger child (item 4, key 50) rises
  EXPECT_EQ(heaptopint(ih), 4);
  EXPECT_EQ(heapkeyint(ih, 1), 5);
  checkinvariants(ih);

  heapinsertdbl(dh, 6, 1.0);
  heapinsertdbl(dh, 7, 2.0);
  heapsetkeydbl(dh, 6, 3.0);
  EXPECT_EQ(heaptopdbl(dh), 6);
}

TEST_F(IndexHeapTest, ClearThenReuse) {
  for (int v : {4, 8, 1}) heapinsertint(ih, v, v);
  // Clearing has to reset the positions of the held items too; with only the size at zero, they
  // would still count as contained.
  heapclearint(ih);
  EXPECT_EQ(heapsizeint(ih), 0);
  for (int v : {4, 8, 1}) EXPECT_EQ(heapcontainsint(ih, v), 0);
  checkinvariants(ih);
  // Negative keys are ordinary keys: -1 is larger than -3, so item 2 leaves before item 8.
  heapinsertint(ih, 8, -3);
  heapinsertint(ih, 2, -1);
  EXPECT_EQ(heappopint(ih, nullptr), 2);
  EXPECT_EQ(heappopint(ih, nullptr), 8);
  heapinsertdbl(dh, 3, 1.0);
  heapcleardbl(dh);
  EXPECT_EQ(heaptopdbl(dh), -1);
}

TEST(IndexHeapCreate, CapacityZeroAndOutOfMemory) {
  // A capacity of zero or below still gives a valid empty heap, just without arrays.
  for (int cap : {0, -3}) {
    IndexHeap *h = nullptr;
    ASSERT_EQ(heapnewint(nullptr, cap, &h), 0);
    EXPECT_EQ(heapsizeint(h), 0);
    EXPECT_EQ(heaptopint(h), -1);
    EXPECT_EQ(h->items, nullptr);
    heapfreeint(nullptr, &h);
    EXPECT_EQ(h, nullptr);
  }
  heapfreedbl(nullptr, nullptr);

  // Refuse the record and then each of the three arrays in turn.
  tvktest::FailEnv fe;
  ASSERT_NE(fe.env, nullptr);
  // The environment holds blocks of its own, so leaks are measured against this count and not
  // against zero.
  int live = fe.alloc.live;
  for (int granted = 0; granted < 4; granted++) {
    for (int dbl = 0; dbl < 2; dbl++) {
      // With this many allocations granted, the next one fails. A failure part way must give back
      // the earlier blocks, and the pointer, which starts non-null, must become null.
      fe.alloc.remaining = granted;
      IndexHeap dummy;
      IndexHeap *h = &dummy;
      int rc = dbl ? heapnewdbl(fe.env, 8, &h) : heapnewint(fe.env, 8, &h);
      EXPECT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY) << granted;
      EXPECT_EQ(h, nullptr);
      EXPECT_EQ(fe.alloc.live, live) << granted;
    }
  }
  // Four grants are exactly enough: the record and its three arrays.
  fe.alloc.remaining = 4;
  IndexHeap *h = nullptr;
  ASSERT_EQ(heapnewdbl(fe.env, 8, &h), 0);
  heapfreedbl(fe.env, &h);
  EXPECT_EQ(fe.alloc.live, live);
}

// The two key kinds behind one interface, for the random cross-check.
template <class K> struct HeapOps;
// Each specialisation maps the same static names to one key kind, so crosscheck can be written
// once. The missing value must equal what the key lookup returns for an item not held.
template <> struct HeapOps<int> {
  static constexpr int missing = -2000000000;
  static int create(int cap, IndexHeap **h) { return heapnewint(nullptr, cap, h); }
  static void destroy(IndexHeap **h) { heapfreeint(nullptr, h); }
  static void insert(IndexHeap *h, int v, int k) { heapinsertint(h, v, k); }
  static void setkey(IndexHeap *h, int v, int k) { heapsetkeyint(h, v, k); }
  static int key(IndexHeap *h, int v) { return heapkeyint(h, v); }
  static int pop(IndexHeap *h, int *k) { return heappopint(h, k); }
  static void remove(IndexHeap *h, int v) { heapremoveint(h, v); }
  static void clear(IndexHeap *h) { heapclearint(h); }
  // There are 20 possible keys, -10 to 9, for up to 60 items, so more than 20 held items must
  // share keys.
  static int randkey(RandState *r) { return randint(r) % 20 - 10; }  // many ties
};
template <> struct HeapOps<double> {
  static constexpr double missing = 1e101;
  static int create(int cap, IndexHeap **h) { return heapnewdbl(nullptr, cap, h); }
  static void destroy(IndexHeap **h) { heapfreedbl(nullptr, h); }
  static void insert(IndexHeap *h, int v, double k) { heapinsertdbl(h, v, k); }
  static void setkey(IndexHeap *h, int v, double k) { heapsetkeydbl(h, v, k); }
  static double key(IndexHeap *h, int v) { return heapkeydbl(h, v); }
  static int pop(IndexHeap *h, double *k) { return heappopdbl(h, k); }
  static void remove(IndexHeap *h, int v) { heapremovedbl(h, v); }
  static void clear(IndexHeap *h) { heapcleardbl(h); }
  static double randkey(RandState *r) { return randdbl(r) * 100 - 50; }
};

// Random operations against a map of item -> key; every pop must give a
// largest key of the model.
template <class K> void crosscheck() {
  using Ops = HeapOps<K>;
  const int cap = 60;
  IndexHeap *h;
  ASSERT_EQ(Ops::create(cap, &h), 0);
  // A fixed seed repeats the same sequence, so the step number in a failure message can be reached
  // again.
  RandState r{7};
  std::map<int, K> model;
  for (int step = 0; step < 20000; step++) {
    // Of ten values, 0 to 3 insert, 4 and 5 pop, 6 and 7 change a key, 8 removes, and 9 clears
    // about once in fifty. The model guards the calls: an insertion needs an absent item and a key
    // change a held one, while removal is tried on either.
    int op = randint(&r) % 10;
    int v = randint(&r) % cap;
    if (op < 4) {
      if (!model.count(v)) {
        K k = Ops::randkey(&r);
        Ops::insert(h, v, k);
        model[v] = k;
      }
    } else if (op < 6) {
      K k = 0;
      if (model.empty()) {
        ASSERT_EQ(Ops::pop(h, &k), -1);
        continue;
      }
      K best = model.begin()->second;
      for (auto &e : model) best = std::max(best, e.second);
      int got = Ops::pop(h, &k);
      // Membership is tested first because model[got] would create an entry for an unknown item.
      // With ties, whichever largest item comes out is accepted.
      ASSERT_TRUE(model.count(got)) << step;
      ASSERT_EQ(model[got], best) << step;
      ASSERT_EQ(k, best) << step;
      model.erase(got);
    } else if (op < 8) {
      if (model.count(v)) {
        K k = Ops::randkey(&r);
        Ops::setkey(h, v, k);
        model[v] = k;
      }
    } else if (op < 9) {
      Ops::remove(h, v);
      model.erase(v);
    } else if (randint(&r) % 50 == 0) {
      Ops::clear(h);
      model.clear();
    }
    ASSERT_EQ(h->size, static_cast<int>(model.size()));
    ASSERT_EQ(Ops::key(h, v), model.count(v) ? model[v] : Ops::missing) << step;
    if (step % 16 == 0) {
      // A fatal assertion leaves only the helper it is in, so this wrapper is what ends the run
      // when an invariant breaks.
      ASSERT_NO_FATAL_FAILURE(checkinvariants(h)) << step;
    }
  }
  Ops::destroy(&h);
}

TEST(IndexHeapCrossCheck, IntKeys) { crosscheck<int>(); }
TEST(IndexHeapCrossCheck, DoubleKeys) { crosscheck<double>(); }

}  // namespace
