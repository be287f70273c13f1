/*
 * Finds int values by name through a hash table whose items are positions in two parallel arrays,
 * one of name copies kept in an arena and one of values. The table calls back into the map to hash
 * and compare those positions. Adding writes the arrays, then inserts the position, then may
 * rebuild the table with more buckets. Entries are released only with the whole map.
 */
#include "runtime/stringmap.h"

#include <cstring>

#include "lp/lp.h"
#include "runtime/hash.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {
constexpr int MAP_START = 1024;      // positions and table entries at creation
constexpr uint64_t NAME_CHUNK = 8192;

// A negative item stands for a name that is not stored, whose text is then in key. Lookups pass
// -1, inserts pass a position.
const char *keytext(const StrMap *map, int item, const void *key) {
  return item >= 0 ? map->namearr[item] : static_cast<const char *>(key);
}
}  // namespace

int strmaphash(void *data, int item, const void *key) {
  return static_cast<int>(strhash(keytext(static_cast<StrMap *>(data), item, key), 2147483647));
}

int strmapcmp(void *data, int stored, int item, const void *key) {
  const StrMap *map = static_cast<StrMap *>(data);
  return std::strcmp(map->namearr[stored], keytext(map, item, key));
}

// A map without buckets could hold nothing, so it gets at least one.
int strmapnew(Env *env, int nbuckets, int grow, int nodup, StrMap **out) {
  *out = nullptr;
  // The rest relies on zeroed memory: count and dupseen are not set here, and a failed creation
  // hands the partly filled map to strmapfree.
  StrMap *map = envzalloc<StrMap>(env, 1);
  if (!map) return TVK_ERROR_OUT_OF_MEMORY;
  map->nbuckets = nbuckets > 0 ? nbuckets : 1;
  map->capacity = MAP_START;
  map->grow = grow;
  map->nodup = nodup;
  map->names = arenanew(env, NAME_CHUNK);
  map->namearr = envalloc<char *>(env, MAP_START);
  map->valuearr = envalloc<int>(env, MAP_START);
  int err = TVK_ERROR_OUT_OF_MEMORY;
  if (map->names && map->namearr && map->valuearr)
    err = hashtablenew(env, &map->table, MAP_START, map->nbuckets, map, strmaphash, strmapcmp);
  if (err) {
    strmapfree(env, &map);
    return err;
  }
  *out = map;
  return 0;
}

void strmapfree(Env *env, StrMap **map) {
  if (!map || !*map) return;
  StrMap *m = *map;
  arenafree(env, &m->names);
  hashtablefree(env, &m->table);
  envfree(env, m->namearr);
  envfree(env, m->valuearr);
  envfreep(env, map);
}

namespace {

// Both arrays grow together; the capacity only moves once both have room.
int growarrays(Env *env, StrMap *map) {
  // Doubles the room, for example from 1024 to 2048 entries.
  int64_t cap = map->count + 1 > 2 * map->capacity ? map->count + 1 : 2 * map->capacity;
  if (!envresize(env, &map->namearr, static_cast<size_t>(cap)) ||
      !envresize(env, &map->valuearr, static_cast<size_t>(cap)))
    return TVK_ERROR_OUT_OF_MEMORY;
  map->capacity = cap;
  return 0;
}

// Moves every position into a table with a larger prime bucket count once
// the load passes one third. On failure the old table stays in use.
int rehash(Env *env, StrMap *map) {
  double wanted = 1.5 * map->nbuckets;
  int b = nextprime(wanted > 2e9 ? 2000000000 : static_cast<int>(wanted));
  // Once the 2000000000 limit leaves no larger prime to move to, the current table simply stays
  // and this counts as success.
  if (b <= map->nbuckets) return 0;
  int cap = map->count > MAP_START ? static_cast<int>(map->count) : MAP_START;
  HashTable *t = nullptr;
  int err = hashtablenew(env, &t, cap, b, map, strmaphash, strmapcmp);
  for (int64_t k = 0; !err && k < map->count; k++) err = hashtableinsert(env, t, static_cast<int>(k));
  if (err) {
    hashtablefree(env, &t);
    return err;
  }
  hashtablefree(env, &map->table);
  map->table = t;
  map->nbuckets = b;
  return 0;
}

}  // namespace

int strmapadd(Env *env, StrMap *map, const char *name, int value) {
  // A held name keeps its first value, and the call still returns 0; only dupseen tells the
  // caller.
  if (map->nodup && hashtablehas(map->table, -1, name)) {
    map->dupseen = 1;
    return 0;
  }
  size_t len = std::strlen(name) + 1;
  char *copy = static_cast<char *>(arenaalloc(env, map->names, len));
  if (!copy) return TVK_ERROR_OUT_OF_MEMORY;
  std::memcpy(copy, name, len);
  if (map->count >= map->capacity) {
    int err = growarrays(env, map);
    if (err) return err;
  }
  // The position only counts once the table holds it.
  map->namearr[map->count] = copy;
  map->valuearr[map->count] = value;
  int err = hashtableinsert(env, map->table, static_cast<int>(map->count));
  if (err) return err;
  map->count++;
  // With 1000 buckets the 334th name triggers this, since 1002 > 1000, and asks for a prime near
  // 1500. The name is already counted, so it stays in the map even if the rebuild returns an
  // error.
  if (map->grow && 3 * map->count > map->nbuckets) return rehash(env, map);
  return 0;
}

// A stored value of -1 cannot be told from a missing name.
int strmapfind(const StrMap *map, const char *name) {
  int pos = hashtablefind(map->table, -1, name);
  return pos == HASH_NOTFOUND ? -1 : map->valuearr[pos];
}

int strmaphasdup(const StrMap *map) { return map->dupseen; }

}  // namespace tvk
