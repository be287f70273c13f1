// Map from text names to int values; the map keeps its own copies of the
// names. Backs the parameter and attribute indexes and the name lookups.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Arena;
struct HashTable;

struct StrMap {
  Arena *names;       // copies of all names, NUL-terminated
  int nbuckets;       // bucket count of the current table
  HashTable *table;   // items are positions in the arrays below
  int64_t count;
  int64_t capacity;
  char **namearr;
  int *valuearr;
  int grow;           // 1: rehash to a larger prime as the count grows
  int nodup;          // 1: a name already held is not added again
  int dupseen;        // set when an add met a held name (no-duplicates mode)
};

int strmapnew(Env *env, int nbuckets, int grow, int nodup, StrMap **out);
void strmapfree(Env *env, StrMap **map);
int strmapadd(Env *env, StrMap *map, const char *name, int value);
// Value stored with the name (exact match), -1 when the name is not held.
int strmapfind(const StrMap *map, const char *name);
int strmaphasdup(const StrMap *map);

// The callbacks the map gives its table.
int strmaphash(void *data, int item, const void *key);
int strmapcmp(void *data, int stored, int item, const void *key);

}  // namespace tvk
