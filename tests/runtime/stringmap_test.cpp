/*
 * Exercises the string map through its creation, adding, lookup and freeing calls, then its hash
 * and compare callbacks directly. The fixture owns one map per test, fills it with predictable
 * names and values, and frees it at teardown. Tests read the map's count, capacity and bucket
 * fields as well as lookup results, so changes to growth thresholds show up here. Several tests
 * cut off allocations through the environment to check what state a failed call leaves.
 */
#include "runtime/stringmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "counting_env.h"
#include "runtime/hash.h"
#include "torvek_c.h"

namespace {

class StrMapTest : public CountingEnv {
 protected:
  void make(int nbuckets, int grow, int nodup) {
    ASSERT_EQ(tvk::strmapnew(env, nbuckets, grow, nodup, &map), 0);
  }
  // Name k is distinct for each k, and its value 10 * k is never negative, so a stored value can't
  // be mistaken for the -1 that a lookup returns on a miss.
  static std::string name(int k) { return "n" + std::to_string(k); }
  // Adds the names n<from> .. n<to - 1>, name k with value 10 * k.
  void addrange(int from, int to) {
    for (int k = from; k < to; k++) ASSERT_EQ(tvk::strmapadd(env, map, name(k).c_str(), 10 * k), 0);
  }
  void expectall(int to) {
    for (int k = 0; k < to; k++) ASSERT_EQ(tvk::strmapfind(map, name(k).c_str()), 10 * k) << k;
  }
  void TearDown() override {
    tvk::strmapfree(env, &map);
    // Freeing takes the address of the pointer and must reset it to null. It runs before the base
    // teardown, while env is still in use.
    EXPECT_EQ(map, nullptr);
    CountingEnv::TearDown();
  }
  // Starts null; the creation loop in FailedCreationLeavesNothing depends on that to run at all.
  tvk::StrMap *map = nullptr;
};

TEST_F(StrMapTest, FindIsExactAndCaseSensitive) {
  make(101, 0, 0);
  char buf[] = "Method";
  ASSERT_EQ(tvk::strmapadd(env, map, buf, 7), 0);
  ASSERT_EQ(tvk::strmapadd(env, map, "", 3), 0);
  std::strcpy(buf, "xxxxxx");  // the map holds its own copy
  EXPECT_EQ(tvk::strmapfind(map, "Method"), 7);
  EXPECT_EQ(tvk::strmapfind(map, ""), 3);
  EXPECT_EQ(tvk::strmapfind(map, "method"), -1);
  EXPECT_EQ(tvk::strmapfind(map, "METHOD"), -1);
  EXPECT_EQ(tvk::strmapfind(map, "Metho"), -1);
  EXPECT_EQ(tvk::strmapfind(map, "xxxxxx"), -1);
}

TEST_F(StrMapTest, NoDuplicatesModeKeepsFirstAndFlagsRepeat) {
  make(101, 0, 1);
  EXPECT_EQ(tvk::strmaphasdup(map), 0);
  EXPECT_EQ(tvk::strmapadd(env, map, "x", 1), 0);
  // A repeat is not an error in this mode: the add still returns 0, and only strmaphasdup reveals
  // it.
  EXPECT_EQ(tvk::strmapadd(env, map, "x", 2), 0);
  EXPECT_EQ(map->count, 1);
  EXPECT_EQ(tvk::strmaphasdup(map), 1);
  EXPECT_EQ(tvk::strmapfind(map, "x"), 1);
}

TEST_F(StrMapTest, DuplicatesModeStoresBothAndFindsNewest) {
  make(101, 0, 0);
  EXPECT_EQ(tvk::strmapadd(env, map, "x", 1), 0);
  EXPECT_EQ(tvk::strmapadd(env, map, "x", 2), 0);
  EXPECT_EQ(map->count, 2);
  // The flag stays 0 although "x" is stored twice, because this mode permits repeats.
  EXPECT_EQ(tvk::strmaphasdup(map), 0);
  EXPECT_EQ(tvk::strmapfind(map, "x"), 2);
}

// 3 x count passes 1000 at the 334th add: nextprime(1500) = 1511; it passes
// 1511 at the 504th add: nextprime(2266) = 2267.
TEST_F(StrMapTest, GrowingMapRehashesWhenLoadPassesOneThird) {
  make(1000, 1, 0);
  addrange(0, 333);
  EXPECT_EQ(map->nbuckets, 1000);
  // 3 x 333 = 999 stays within 1000 buckets, while 3 x 334 = 1002 exceeds it.
  addrange(333, 334);
  EXPECT_EQ(map->nbuckets, 1511);
  EXPECT_EQ(map->table->nbuckets, 1511);
  addrange(334, 503);
  EXPECT_EQ(map->nbuckets, 1511);
  addrange(503, 504);
  EXPECT_EQ(map->nbuckets, 2267);
  expectall(504);
  EXPECT_EQ(tvk::strmapfind(map, "n504"), -1);
}

TEST_F(StrMapTest, FixedMapGrowsItsArraysPastTheFirstThousand) {
  make(1009, 0, 0);
  addrange(0, 3000);
  EXPECT_EQ(map->nbuckets, 1009);
  EXPECT_EQ(map->count, 3000);
  EXPECT_EQ(map->capacity, 4096);
  expectall(3000);
}

// Budgets rising in small steps make each allocation of the creation fail
// in turn; every failure must leave nothing behind.
TEST_F(StrMapTest, FailedCreationLeavesNothing) {
  int failures = 0;
  for (int64_t budget = 0; !map; budget += 256) {
    allowonly(budget);
    int err = tvk::strmapnew(env, 101, 1, 0, &map);
    allowallocations();
    if (err == 0) break;
    failures++;
    ASSERT_EQ(err, TVK_ERROR_OUT_OF_MEMORY);
    ASSERT_EQ(map, nullptr);
    ASSERT_EQ(booked(), 0) << "budget " << budget;
  }
  EXPECT_GT(failures, 10);
  ASSERT_EQ(tvk::strmapadd(env, map, "a", 1), 0);
  EXPECT_EQ(tvk::strmapfind(map, "a"), 1);
}

TEST_F(StrMapTest, FailedArrayGrowthLeavesMapAsItWas) {
  make(1009, 0, 0);
  addrange(0, 1024);
  // The 1024 names fill the arrays exactly, so the next add has to allocate.
  refuseallocations();
  EXPECT_EQ(tvk::strmapadd(env, map, "late", 5), TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(map->count, 1024);
  EXPECT_EQ(map->capacity, 1024);
  EXPECT_EQ(tvk::strmapfind(map, "late"), -1);
  allowallocations();
  EXPECT_EQ(tvk::strmapadd(env, map, "late", 5), 0);
  EXPECT_EQ(tvk::strmapfind(map, "late"), 5);
  expectall(1024);
}

TEST_F(StrMapTest, FailedRehashKeepsTheNewNameAndOldTable) {
  make(1000, 1, 0);
  addrange(0, 333);
  refuseallocations();
  // Unlike a failed array growth, this error comes after the name is stored: count becomes 334 and
  // n333 can be found, so a caller must not add it again.
  EXPECT_EQ(tvk::strmapadd(env, map, name(333).c_str(), 3330), TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(map->count, 334);
  EXPECT_EQ(map->nbuckets, 1000);
  EXPECT_EQ(map->table->nbuckets, 1000);
  expectall(334);
  allowallocations();
  // The 335th add finds the load still too high and retries the rehash.
  addrange(334, 335);
  EXPECT_EQ(map->nbuckets, 1511);
  expectall(335);
}

TEST(StrMapCallbacks, HashAndCompareReadStoredNamesOrKeyText) {
  char a[] = "abc", b[] = "abd";
  char *names[] = {a, b};
  tvk::StrMap map{};
  map.namearr = names;
  EXPECT_EQ(tvk::strmaphash(&map, 0, nullptr), static_cast<int>(tvk::strhash("abc", 2147483647)));
  // An index of -1 selects the key text; otherwise the index picks a stored name.
  EXPECT_EQ(tvk::strmaphash(&map, -1, "abd"), tvk::strmaphash(&map, 1, nullptr));
  EXPECT_EQ(tvk::strmapcmp(&map, 0, -1, "abc"), 0);
  EXPECT_LT(tvk::strmapcmp(&map, 0, 1, nullptr), 0);
  EXPECT_GT(tvk::strmapcmp(&map, 1, -1, "abc"), 0);
}

}  // namespace
