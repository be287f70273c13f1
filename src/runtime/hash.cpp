#include "runtime/hash.h"

#include <cstring>

#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

int hashtablenew(Env *env, HashTable **out, int capacity, int nbuckets, void *data, HashFn hashfn,
                 HashEqualFn equalfn) {
  *out = nullptr;
  HashTable *t = envzalloc<HashTable>(env, 1);
  if (!t) return TVK_ERROR_OUT_OF_MEMORY;
  t->capacity = capacity > 16 ? capacity : 16;
  t->nbuckets = nbuckets > 0 ? nbuckets : 0;
  t->data = data;
  t->hashfn = hashfn;
  t->equalfn = equalfn;
  t->entries = envalloc<HashEntry>(env, static_cast<size_t>(t->capacity));
  if (t->nbuckets > 0) t->buckets = envalloc<int>(env, static_cast<size_t>(t->nbuckets));
  if (!t->entries || (t->nbuckets > 0 && !t->buckets)) {
    hashtablefree(env, &t);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  for (int b = 0; b < t->nbuckets; b++) t->buckets[b] = -1;
  *out = t;
  return 0;
}

void hashtablefree(Env *env, HashTable **table) {
  if (!table || !*table) return;
  envfree(env, (*table)->buckets);
  envfree(env, (*table)->entries);
  envfreep(env, table);
}

int hashtablesize(const HashTable *table) { return table->count; }

static int bucketof(const HashTable *t, int h) {
  return static_cast<int>(static_cast<uint32_t>(h) % static_cast<uint32_t>(t->nbuckets));
}

int hashtablefind(const HashTable *t, int item, const void *key) {
  if (t->nbuckets <= 0) return HASH_NOTFOUND;  // a table without buckets holds nothing
  int h = t->hashfn(t->data, item, key);
  for (int e = t->buckets[bucketof(t, h)]; e >= 0; e = t->entries[e].next) {
    const HashEntry &x = t->entries[e];
    if (x.hash == h && t->equalfn(t->data, x.item, item, key) == 0) return x.item;
  }
  return HASH_NOTFOUND;
}

int hashtablehas(const HashTable *t, int item, const void *key) {
  return hashtablefind(t, item, key) != HASH_NOTFOUND ? 1 : 0;
}

// Doubles the entry array; the table is unchanged on failure.
static int growentries(Env *env, HashTable *t) {
  if (t->capacity == INT_MAX) return TVK_ERROR_OUT_OF_MEMORY;
  int cap = t->capacity > INT_MAX / 2 ? INT_MAX : 2 * t->capacity;
  if (!envresize(env, &t->entries, static_cast<size_t>(cap))) return TVK_ERROR_OUT_OF_MEMORY;
  t->capacity = cap;
  return 0;
}

int hashtableinsert(Env *env, HashTable *t, int item) {
  if (t->nbuckets <= 0) return TVK_ERROR_INVALID_ARGUMENT;
  int h = t->hashfn(t->data, item, nullptr);
  if (t->count >= t->capacity) {
    int err = growentries(env, t);
    if (err) return err;
  }
  int b = bucketof(t, h);
  t->entries[t->count] = HashEntry{h, item, t->buckets[b]};
  t->buckets[b] = t->count;
  t->count++;
  return 0;
}

uint32_t strhash(const char *text, int m) {
  uint64_t h = 37;
  for (uint32_t i = 0; text[i] != '\0'; i++) {
    // Characters above 127 are negative here and wrap v to a large value.
    uint32_t v = i + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[i])));
    h = h * 11 + v;
  }
  if (m != 0) h %= static_cast<uint64_t>(static_cast<int64_t>(m));
  return static_cast<uint32_t>(h);
}

int strhashlookup(const char *text, char *const *names, const int *buckets, const int *overflow,
                  int n) {
  if (n <= 0) return -1;
  int e = buckets[strhash(text, n)];
  if (e >= 0) return std::strcmp(text, names[e]) == 0 ? e : -1;
  if (e == -1) return -1;
  const int *list = overflow - static_cast<int64_t>(e);
  for (int k = 1; k <= list[0]; k++)
    if (std::strcmp(text, names[list[k]]) == 0) return list[k];
  return -1;
}

}  // namespace tvk
