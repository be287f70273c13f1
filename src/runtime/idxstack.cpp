/*
 * Keeps a stack and a ring queue of indices whose push, pop and membership test take constant
 * time. Creation, release and blocking are templates shared by both records, because the range,
 * the block and the marks have the same form in each; only the choice of slot differs. A push
 * writes the slot into the mark of the index and a pop sets it back to absent, so the marks and
 * the item array must change together.
 */
#include "runtime/idxstack.h"

#include <cassert>
#include <cstddef>

#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Both records share the range, the block and the mark rules.
template <class R> int *markof(R *r, int v) {
  assert(v >= r->lo && v < r->hi);
  return &r->marks[v - r->lo];
}
template <class R> int markvalue(const R *r, int v) { return *markof(const_cast<R *>(r), v); }

// The zeroed record already describes an empty list, and an empty range keeps its item pointer
// null. On failure *out is null again and the work total is unchanged.
template <class R> int recordnew(Env *env, int lo, int hi, R **out, double *work) {
  assert(lo <= hi);
  *out = envzalloc<R>(env, 1);
  if (!*out) return TVK_ERROR_OUT_OF_MEMORY;
  R *r = *out;
  r->lo = lo;
  r->hi = hi;
  if (lo != hi) {
    size_t n = static_cast<size_t>(static_cast<long long>(hi) - lo);
    r->items = envalloc<int>(env, 2 * n);
    if (!r->items) {
      envfreep(env, out);
      return TVK_ERROR_OUT_OF_MEMORY;
    }
    r->marks = r->items + n;
    for (size_t i = 0; i < n; i++) r->marks[i] = IDX_ABSENT;
  }
  if (work) *work += static_cast<double>(hi) - lo;
  return 0;
}

template <class R> void recordfree(Env *env, R **rec) {
  if (!rec || !*rec) return;
  envfreep(env, &(*rec)->items);  // the marks live in the same block
  (*rec)->marks = nullptr;
  envfreep(env, rec);
}

// Only an absent index can become blocked: a held one keeps its slot in the mark, so the request
// has no effect on it.
template <class R> void recordblock(R *r, int v) {
  int *m = markof(r, v);
  if (*m == IDX_ABSENT) *m = IDX_BLOCKED;
}

template <class R> void recordunblock(R *r, int v) {
  int *m = markof(r, v);
  if (*m == IDX_BLOCKED) *m = IDX_ABSENT;
}

}  // namespace

int stacknew(Env *env, int lo, int hi, IndexStack **out, double *work) {
  return recordnew(env, lo, hi, out, work);
}

void stackfree(Env *env, IndexStack **stack) { recordfree(env, stack); }

// A held or blocked index is ignored without a report to the caller. Otherwise the mark takes the
// old size, which is the slot just written.
void stackpush(IndexStack *s, int v) {
  int *m = markof(s, v);
  if (*m != IDX_ABSENT) return;
  s->items[s->size] = v;
  *m = s->size++;
}

int stackpop(IndexStack *s) {
  if (s->size == 0) return IDX_NONE;
  int v = s->items[--s->size];
  *markof(s, v) = IDX_ABSENT;
  return v;
}

int stacksize(const IndexStack *s) { return s->size; }
int stackcontains(const IndexStack *s, int v) { return markvalue(s, v) >= 0 ? 1 : 0; }
void stackblock(IndexStack *s, int v) { recordblock(s, v); }
void stackunblock(IndexStack *s, int v) { recordunblock(s, v); }
int stackisblocked(const IndexStack *s, int v) { return markvalue(s, v) == IDX_BLOCKED ? 1 : 0; }
int *stackitems(IndexStack *s) { return s->items; }

// Popping one by one costs time for the held indices only, not for the whole range, and leaves
// blocked marks as they are.
void stackclear(IndexStack *s, double *work) {
  int removed = 0;
  while (s->size > 0) {
    stackpop(s);
    removed++;
  }
  if (work) *work += 2.0 * removed;
}

int queuenew(Env *env, int lo, int hi, IndexQueue **out, double *work) {
  return recordnew(env, lo, hi, out, work);
}

void queuefree(Env *env, IndexQueue **queue) { recordfree(env, queue); }

void queuepush(IndexQueue *q, int v) {
  int *m = markof(q, v);
  if (*m != IDX_ABSENT) return;
  int cap = q->hi - q->lo;
  // (head + count) modulo the ring size, without forming head + count
  int room = cap - q->head;
  // With 5 slots, head 3 and count 1 the new slot is 4; with count 2 room is 2, so the slot wraps
  // to 0.
  int slot = q->count < room ? q->head + q->count : q->count - room;
  q->items[slot] = v;
  *m = slot;
  q->count++;
}

int queuepop(IndexQueue *q) {
  if (q->count == 0) return IDX_NONE;
  int v = q->items[q->head];
  if (++q->head == q->hi - q->lo) q->head = 0;
  q->count--;
  *markof(q, v) = IDX_ABSENT;
  return v;
}

int queuesize(const IndexQueue *q) { return q->count; }
int queuecontains(const IndexQueue *q, int v) { return markvalue(q, v) >= 0 ? 1 : 0; }
void queueblock(IndexQueue *q, int v) { recordblock(q, v); }
void queueunblock(IndexQueue *q, int v) { recordunblock(q, v); }

void queueclear(IndexQueue *q, double *work) {
  int removed = 0;
  while (q->count > 0) {
    queuepop(q);
    removed++;
  }
  if (work) *work += 2.0 * removed;
}

}  // namespace tvk
