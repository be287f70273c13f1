#include "runtime/heap.h"

#include <cassert>
#include <type_traits>
#include <utility>

#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

template <class T> T *keyarray(IndexHeap *h);
template <> int *keyarray<int>(IndexHeap *h) { return h->intkeys; }
template <> double *keyarray<double>(IndexHeap *h) { return h->dblkeys; }
template <class T> const T *keyarray(const IndexHeap *h) { return keyarray<T>(const_cast<IndexHeap *>(h)); }

// key at slot a < key at slot b, in whichever key kind the heap has.
bool slotless(const IndexHeap *h, int a, int b) {
  return h->intkeys ? h->intkeys[a] < h->intkeys[b] : h->dblkeys[a] < h->dblkeys[b];
}

void swapslots(IndexHeap *h, int a, int b) {
  std::swap(h->items[a], h->items[b]);
  if (h->intkeys)
    std::swap(h->intkeys[a], h->intkeys[b]);
  else
    std::swap(h->dblkeys[a], h->dblkeys[b]);
  h->positions[h->items[a]] = a;
  h->positions[h->items[b]] = b;
}

void heapsiftup(IndexHeap *h, int s) {
  while (s > 0) {
    int parent = (s - 1) / 2;
    if (!slotless(h, parent, s)) break;
    swapslots(h, parent, s);
    s = parent;
  }
}

// Ties go to the left child and stop the descent.
void heapsiftdown(IndexHeap *h, int s) {
  for (;;) {
    int c = 2 * s + 1;
    if (c >= h->size) break;
    if (c + 1 < h->size && slotless(h, c, c + 1)) c++;
    if (!slotless(h, s, c)) break;
    swapslots(h, s, c);
    s = c;
  }
}

// Restores the order after the key at slot s changed.
void heaprestore(IndexHeap *h, int s) {
  if (s > 0 && slotless(h, (s - 1) / 2, s))
    heapsiftup(h, s);
  else
    heapsiftdown(h, s);
}

// Frees whatever part of the heap exists.
void heapdiscard(Env *env, IndexHeap **heap) {
  if (!heap || !*heap) return;
  IndexHeap *h = *heap;
  envfreep(env, &h->items);
  envfreep(env, &h->intkeys);
  envfreep(env, &h->dblkeys);
  envfreep(env, &h->positions);
  envfreep(env, heap);
}

template <class T> int heapcreate(Env *env, int capacity, IndexHeap **out) {
  *out = envzalloc<IndexHeap>(env, 1);
  if (!*out) return TVK_ERROR_OUT_OF_MEMORY;
  IndexHeap *h = *out;
  h->capacity = capacity;
  if (capacity <= 0) return 0;
  size_t n = static_cast<size_t>(capacity);
  h->items = envalloc<int>(env, n);
  if (h->items) h->positions = envalloc<int>(env, n);
  T *keys = h->positions ? envalloc<T>(env, n) : nullptr;
  if (!keys) {
    heapdiscard(env, out);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  if constexpr (std::is_same_v<T, int>)
    h->intkeys = keys;
  else
    h->dblkeys = keys;
  for (int v = 0; v < capacity; v++) h->positions[v] = -1;
  return 0;
}

[[maybe_unused]] bool inrange(const IndexHeap *h, int item) { return item >= 0 && item < h->capacity; }

template <class T> void heapinsert(IndexHeap *h, int item, T key) {
  assert(inrange(h, item) && h->positions[item] < 0);
  int s = h->size++;
  h->items[s] = item;
  keyarray<T>(h)[s] = key;
  h->positions[item] = s;
  heapsiftup(h, s);
}

int heaptop(const IndexHeap *h) { return h->size > 0 ? h->items[0] : -1; }

void heapremove(IndexHeap *h, int item) {
  assert(inrange(h, item));
  int s = h->positions[item];
  if (s < 0) return;
  h->positions[item] = -1;
  int last = --h->size;
  if (s == last) return;
  h->items[s] = h->items[last];
  if (h->intkeys)
    h->intkeys[s] = h->intkeys[last];
  else
    h->dblkeys[s] = h->dblkeys[last];
  h->positions[h->items[s]] = s;
  heaprestore(h, s);
}

template <class T> int heappop(IndexHeap *h, T *key) {
  if (h->size == 0) return -1;
  int item = h->items[0];
  if (key) *key = keyarray<T>(h)[0];
  heapremove(h, item);
  return item;
}

template <class T> T heapkey(const IndexHeap *h, int item, T missing) {
  assert(inrange(h, item));
  int s = h->positions[item];
  return s < 0 ? missing : keyarray<T>(h)[s];
}

template <class T> void heapsetkey(IndexHeap *h, int item, T key) {
  assert(inrange(h, item) && h->positions[item] >= 0);
  int s = h->positions[item];
  keyarray<T>(h)[s] = key;
  heaprestore(h, s);
}

int heapcontains(const IndexHeap *h, int item) {
  assert(inrange(h, item));
  return h->positions[item] >= 0 ? 1 : 0;
}

void heapclear(IndexHeap *h) {
  for (int s = 0; s < h->size; s++) h->positions[h->items[s]] = -1;
  h->size = 0;
}

}  // namespace

int heapnewint(Env *env, int capacity, IndexHeap **out) { return heapcreate<int>(env, capacity, out); }
int heapnewdbl(Env *env, int capacity, IndexHeap **out) { return heapcreate<double>(env, capacity, out); }
void heapfreeint(Env *env, IndexHeap **heap) { heapdiscard(env, heap); }
void heapfreedbl(Env *env, IndexHeap **heap) { heapdiscard(env, heap); }

int heapsizeint(const IndexHeap *h) { return h->size; }
int heapsizedbl(const IndexHeap *h) { return h->size; }
void heapinsertint(IndexHeap *h, int item, int key) { heapinsert<int>(h, item, key); }
void heapinsertdbl(IndexHeap *h, int item, double key) { heapinsert<double>(h, item, key); }
int heaptopint(const IndexHeap *h) { return heaptop(h); }
int heaptopdbl(const IndexHeap *h) { return heaptop(h); }
int heappopint(IndexHeap *h, int *key) { return heappop<int>(h, key); }
int heappopdbl(IndexHeap *h, double *key) { return heappop<double>(h, key); }
int heapkeyint(const IndexHeap *h, int item) { return heapkey<int>(h, item, HEAP_NO_INT_KEY); }
double heapkeydbl(const IndexHeap *h, int item) { return heapkey<double>(h, item, HEAP_NO_DBL_KEY); }
void heapsetkeyint(IndexHeap *h, int item, int key) { heapsetkey<int>(h, item, key); }
void heapsetkeydbl(IndexHeap *h, int item, double key) { heapsetkey<double>(h, item, key); }
int heapcontainsint(const IndexHeap *h, int item) { return heapcontains(h, item); }
int heapcontainsdbl(const IndexHeap *h, int item) { return heapcontains(h, item); }
void heapremoveint(IndexHeap *h, int item) { heapremove(h, item); }
void heapremovedbl(IndexHeap *h, int item) { heapremove(h, item); }
void heapclearint(IndexHeap *h) { heapclear(h); }
void heapcleardbl(IndexHeap *h) { heapclear(h); }

}  // namespace tvk
