/*
 * Drives an item hash table and a string hash with keys whose buckets can be worked out by hand.
 * The table stores item numbers rather than keys and asks two callbacks for the hash and for
 * equality; the fixture answers both from one vector, where an item's number is its position. A
 * lookup names its key either by a known item or by -1 and a pointer. Environment and allocation
 * control come from CountingEnv, so failed growth and failed creation can be forced. The later
 * tests compare string hashes with fixed numbers and walk each way a string bucket can be encoded.
 */
#include "runtime/hash.h"

#include <gtest/gtest.h>

#include <vector>

#include "counting_env.h"
#include "torvek_c.h"

namespace {

// Items are positions in `keys`; the hash is the key itself, so equal keys
// collide and negative hashes reach the bucket choice.
struct Keys {
  std::vector<int> keys;
};

// A negative item means the key comes through the pointer, which is read only in that case, so key
// may be null when item is a valid position.
int keyof(const Keys *k, int item, const void *key) {
  return item >= 0 ? k->keys[item] : *static_cast<const int *>(key);
}
int keyhash(void *data, int item, const void *key) { return keyof(static_cast<Keys *>(data), item, key); }
// Returns 0 for equal, as strcmp does. The stored item indexes the vector directly, so it must be
// a real position and never -1.
int keyequal(void *data, int stored, int item, const void *key) {
  const Keys *k = static_cast<Keys *>(data);
  return k->keys[stored] == keyof(k, item, key) ? 0 : 1;
}

class HashTableTest : public CountingEnv {
 protected:
  void make(int capacity, int nbuckets) {
    ASSERT_EQ(tvk::hashtablenew(env, &table, capacity, nbuckets, &data, keyhash, keyequal), 0);
  }
  // The key goes into the vector first because the insertion can learn it only through the
  // callbacks, by item number. It stays there even when the insertion fails.
  int add(int key) {
    data.keys.push_back(key);
    return tvk::hashtableinsert(env, table, static_cast<int>(data.keys.size()) - 1);
  }
  int find(int key) { return tvk::hashtablefind(table, -1, &key); }
  void TearDown() override {
    tvk::hashtablefree(env, &table);
    CountingEnv::TearDown();
  }
  Keys data;
  tvk::HashTable *table = nullptr;
};

TEST_F(HashTableTest, EntryArrayStartsAtSixteenAndDoubles) {
  make(0, 7);
  EXPECT_EQ(table->capacity, 16);
  // Item k holds key 100 + k, so the seventeenth insertion is the first that no longer fits, and
  // all seventeen must still be found after the entries move.
  for (int k = 0; k < 16; k++) ASSERT_EQ(add(100 + k), 0);
  EXPECT_EQ(table->capacity, 16);
  ASSERT_EQ(add(116), 0);
  EXPECT_EQ(table->capacity, 32);
  EXPECT_EQ(tvk::hashtablesize(table), 17);
  for (int k = 0; k < 17; k++) EXPECT_EQ(find(100 + k), k);
}

TEST_F(HashTableTest, NewestOfEqualKeysIsFound) {
  // With 5 buckets, 42 and 7 both fall into bucket 2, so the equality callback has to tell them
  // apart. Equal keys are not merged: the size ends at 3.
  make(4, 5);
  ASSERT_EQ(add(42), 0);
  ASSERT_EQ(add(7), 0);
  ASSERT_EQ(add(42), 0);
  EXPECT_EQ(find(42), 2);
  EXPECT_EQ(tvk::hashtablefind(table, 0, nullptr), 2);  // key named by a known item
  EXPECT_EQ(find(7), 1);
  EXPECT_EQ(tvk::hashtablesize(table), 3);
}

TEST_F(HashTableTest, MissingKeysAndSharedBuckets) {
  make(16, 3);  // 1, 4 and 7 share bucket 1 of 3; negative hashes wrap as unsigned
  // As unsigned 32-bit values, -1 is 4294967295 and lands in bucket 0, -2 lands in bucket 2, and
  // 2147483647 joins 1, 4 and 7 in bucket 1.
  for (int key : {1, 4, -2, 7, -1, 2147483647}) ASSERT_EQ(add(key), 0);
  EXPECT_EQ(find(1), 0);
  EXPECT_EQ(find(4), 1);
  EXPECT_EQ(find(-2), 2);
  EXPECT_EQ(find(7), 3);
  EXPECT_EQ(find(-1), 4);
  EXPECT_EQ(find(2147483647), 5);
  // 10 and 13 also map to bucket 1, so these misses are known only after comparing with the keys
  // held there. INT_MIN is the not-found result.
  EXPECT_EQ(find(10), INT_MIN);
  int absent = 13;
  EXPECT_EQ(tvk::hashtablehas(table, -1, &absent), 0);
  int present = -2;
  EXPECT_EQ(tvk::hashtablehas(table, -1, &present), 1);
}

TEST_F(HashTableTest, TableWithoutBucketsHoldsNothing) {
  make(0, 0);
  EXPECT_EQ(table->buckets, nullptr);
  // Creation accepts zero buckets, but there is no bucket to choose, so insertion reports an error
  // and lookup a plain miss.
  EXPECT_EQ(add(3), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(find(3), INT_MIN);
  EXPECT_EQ(tvk::hashtablesize(table), 0);
}

TEST_F(HashTableTest, FailedGrowthLeavesTableUnchanged) {
  make(0, 11);
  for (int k = 0; k < 16; k++) ASSERT_EQ(add(k), 0);
  refuseallocations();
  EXPECT_EQ(add(16), TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(tvk::hashtablesize(table), 16);
  EXPECT_EQ(table->capacity, 16);
  EXPECT_EQ(find(16), INT_MIN);
  for (int k = 0; k < 16; k++) EXPECT_EQ(find(k), k);
  allowallocations();
  // The failed add already left key 16 at position 16, so the retry inserts that item directly;
  // another add would append a second 16 as item 17.
  EXPECT_EQ(tvk::hashtableinsert(env, table, 16), 0);
  EXPECT_EQ(find(16), 16);
}

TEST_F(HashTableTest, FailedCreationLeavesNothing) {
  for (int64_t budget : {0, 4096}) {  // the record, then the entry array fails
    allowonly(budget);
    // A non-null start value shows that failed creation itself writes null; TearDown later frees
    // through the same pointer.
    table = reinterpret_cast<tvk::HashTable *>(&data);
    EXPECT_EQ(tvk::hashtablenew(env, &table, 100000, 101, &data, keyhash, keyequal),
              TVK_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(table, nullptr);
    allowallocations();
    EXPECT_EQ(booked(), 0);
  }
  tvk::hashtablefree(env, &table);  // null does nothing
}

struct HashCase {
  const char *text;
  int modulus;
  uint32_t expected;
};

// The hash starts at 37 and each character makes it hash * 11 + (position + signed character). For
// "x\xff\xfey" the characters -1 and -2 cancel against positions 1 and 2: 527, 5797, 63767,
// 701561, and 701561 mod 1009 = 306. Modulus 0 means no reduction; otherwise the remainder is
// taken before the cut to 32 bits.
TEST(StrHash, KnownValues) {
  const HashCase cases[] = {
      {"", 0, 37},
      {"a", 0, 504},                // 37 * 11 + 97
      {"ab", 0, 5643},              // 504 * 11 + (1 + 98)
      {"", 5, 2},
      {"ab", 100, 43},
      {"ab", -1, 5643},             // -1 widens to 2^64 - 1
      {"\xe9", 0, 384},             // 407 + (2^32 - 23), low 32 bits
      {"x\xff\xfey", 1009, 306},
      {"abcdefghijklmnopqrstuvwxyz", 0, 29430995},  // wraps modulo 2^64
      {"abcdefghijklmnopqrstuvwxyz", 2147483647, 900282159},
  };
  for (const HashCase &c : cases)
    EXPECT_EQ(tvk::strhash(c.text, c.modulus), c.expected) << '"' << c.text << "\" mod " << c.modulus;
}

// One bucket, so every text lands in bucket 0 whatever its hash.
TEST(StrHashLookup, SingleEntryEmptyAndOverflowBuckets) {
  char n0[] = "alpha", n1[] = "beta", n2[] = "gamma", n3[] = "delta";
  char *names[] = {n0, n1, n2, n3};
  // A bucket value of 0 or more is a single position, -1 is empty, and -k with k of at least 2
  // points to overflow[k], a count followed by that many positions. Indices 0 and 1 therefore can
  // never start a list.
  int overflow[] = {0, 0, 3, 2, 0, 3, 0};  // list at 2: three positions 2, 0, 3
  int single[] = {2};
  EXPECT_EQ(tvk::strhashlookup("gamma", names, single, overflow, 1), 2);
  // A single entry is still compared by text: "beta" reaches the same bucket as "gamma" and must
  // miss.
  EXPECT_EQ(tvk::strhashlookup("beta", names, single, overflow, 1), -1);
  int empty[] = {-1};
  EXPECT_EQ(tvk::strhashlookup("gamma", names, empty, overflow, 1), -1);
  int spilled[] = {-2};
  EXPECT_EQ(tvk::strhashlookup("gamma", names, spilled, overflow, 1), 2);
  EXPECT_EQ(tvk::strhashlookup("alpha", names, spilled, overflow, 1), 0);
  EXPECT_EQ(tvk::strhashlookup("delta", names, spilled, overflow, 1), 3);
  EXPECT_EQ(tvk::strhashlookup("beta", names, spilled, overflow, 1), -1);
  EXPECT_EQ(tvk::strhashlookup("Alpha", names, spilled, overflow, 1), -1);
  int nolist[] = {-6};  // count 0 at overflow[6]
  EXPECT_EQ(tvk::strhashlookup("alpha", names, nolist, overflow, 1), -1);
}

TEST(StrHashLookup, BucketChosenByHashAndNoBucketsFindsNothing) {
  char n0[] = "ab", n1[] = "a";
  char *names[] = {n0, n1};
  // strhash("ab", 100) = 43, strhash("a", 100) = 4.
  std::vector<int> buckets(100, -1);
  buckets[43] = 0;
  buckets[4] = 1;
  // No bucket here is below -1, so the overflow array is not needed and may be null.
  EXPECT_EQ(tvk::strhashlookup("ab", names, buckets.data(), nullptr, 100), 0);
  EXPECT_EQ(tvk::strhashlookup("a", names, buckets.data(), nullptr, 100), 1);
  EXPECT_EQ(tvk::strhashlookup("b", names, buckets.data(), nullptr, 100), -1);
  // Modulus 0 would leave the hash of "ab" at 5643, far outside the array, so the lookup has to
  // stop before it indexes.
  EXPECT_EQ(tvk::strhashlookup("ab", names, buckets.data(), nullptr, 0), -1);
}

}  // namespace
