// Indexed binary max-heap over the items 0 ... capacity - 1: each item is
// held at most once with one key, and a position array finds an item's
// slot in constant time, so keys can be changed and items withdrawn.
// A heap has int keys or double keys, chosen at creation; every operation
// exists in both forms and must be used with the matching kind.
// The caller keeps items in range, never inserts a held item and changes
// keys of held items only (checked by assertions).
#pragma once

namespace tvk {

struct Env;

struct IndexHeap {
  int size;
  int capacity;
  int *items;       // held items in heap order; slot 0 is the top
  int *intkeys;     // key by slot, int-key heaps only
  double *dblkeys;  // key by slot, double-key heaps only
  int *positions;   // slot of each item, -1 when not held
};

constexpr int HEAP_NO_INT_KEY = -2000000000;
constexpr double HEAP_NO_DBL_KEY = 1e101;

int heapnewint(Env *env, int capacity, IndexHeap **out);
int heapnewdbl(Env *env, int capacity, IndexHeap **out);
void heapfreeint(Env *env, IndexHeap **heap);
void heapfreedbl(Env *env, IndexHeap **heap);

int heapsizeint(const IndexHeap *h);
int heapsizedbl(const IndexHeap *h);
void heapinsertint(IndexHeap *h, int item, int key);
void heapinsertdbl(IndexHeap *h, int item, double key);
// The item with the largest key, or -1 when empty.
int heaptopint(const IndexHeap *h);
int heaptopdbl(const IndexHeap *h);
// Removes and returns the top item (key stored when key is not null);
// -1 when empty, key then untouched.
int heappopint(IndexHeap *h, int *key);
int heappopdbl(IndexHeap *h, double *key);
int heapkeyint(const IndexHeap *h, int item);
double heapkeydbl(const IndexHeap *h, int item);
void heapsetkeyint(IndexHeap *h, int item, int key);
void heapsetkeydbl(IndexHeap *h, int item, double key);
int heapcontainsint(const IndexHeap *h, int item);
int heapcontainsdbl(const IndexHeap *h, int item);
void heapremoveint(IndexHeap *h, int item);
void heapremovedbl(IndexHeap *h, int item);
void heapclearint(IndexHeap *h);
void heapcleardbl(IndexHeap *h);

}  // namespace tvk
