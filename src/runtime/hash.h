// Hash table of item numbers whose keys live in the caller's data, and the
// string hash used by the name maps and the file readers.
#pragma once

#include <climits>
#include <cstdint>

namespace tvk {

struct Env;

// A key is named by an item the caller knows (item >= 0) or by -1 plus key
// data that the callbacks interpret.
using HashFn = int (*)(void *data, int item, const void *key);
// Returns 0 when the key of `stored` equals the key named by (item, key).
using HashEqualFn = int (*)(void *data, int stored, int item, const void *key);

struct HashEntry {
  int hash;
  int item;
  int next;  // next entry of the same bucket, -1 at the end
};

struct HashTable {
  int capacity;  // room in entries (at least 16)
  int count;     // entries in use
  int nbuckets;  // fixed for the life of the table
  void *data;    // passed to both callbacks
  HashFn hashfn;
  HashEqualFn equalfn;
  int *buckets;  // newest entry of each bucket, -1 when empty
  HashEntry *entries;
};

constexpr int HASH_NOTFOUND = INT_MIN;

int hashtablenew(Env *env, HashTable **out, int capacity, int nbuckets, void *data, HashFn hashfn,
                 HashEqualFn equalfn);
void hashtablefree(Env *env, HashTable **table);
int hashtablesize(const HashTable *table);
// Item of the newest entry with an equal key, HASH_NOTFOUND when none.
int hashtablefind(const HashTable *table, int item, const void *key);
int hashtablehas(const HashTable *table, int item, const void *key);
// Adds an entry for the item; equal keys may be added more than once.
int hashtableinsert(Env *env, HashTable *table, int item);

// Hash of a NUL-terminated text modulo m (m = 0: no reduction), as the low
// 32 bits of the 64-bit result.
uint32_t strhash(const char *text, int m);
// Position of the text in a name table built with strhash over n buckets:
// buckets[b] >= 0 names the one position of bucket b, -1 an empty bucket,
// and e <= -2 a list at overflow[-e] (a count, then that many positions).
// -1 when the text is not in the table.
int strhashlookup(const char *text, char *const *names, const int *buckets, const int *overflow,
                  int n);

}  // namespace tvk
