// Work lists of indices from a fixed range [lo, hi) (lo may be negative):
// a stack (last in, first out) and a queue (first in, first out). Each
// index of the range has one mark: -1 absent, -2 blocked (refused by push
// until unblocked), >= 0 held (its slot), so an index is held at most once
// and the capacity hi - lo can never be exceeded. The caller keeps
// lo <= hi and every index inside the range.
#pragma once

namespace tvk {

struct Env;

constexpr int IDX_ABSENT = -1;
constexpr int IDX_BLOCKED = -2;
constexpr int IDX_NONE = -2000000000;  // pop of an empty record

struct IndexStack {
  int size;
  int lo;
  int hi;
  int *items;  // bottom first; first half of one block of 2 (hi - lo) ints
  int *marks;  // mark of index v at v - lo; second half of that block
};

struct IndexQueue {
  int head;  // slot of the oldest held index
  int count;
  int lo;
  int hi;
  int *items;  // ring of hi - lo slots; first half of one block
  int *marks;  // second half of that block
};

// Work totals (null for none) receive hi - lo at creation and 2 per index
// removed by clear.
int stacknew(Env *env, int lo, int hi, IndexStack **out, double *work);
void stackfree(Env *env, IndexStack **stack);
void stackpush(IndexStack *s, int v);
int stackpop(IndexStack *s);
int stacksize(const IndexStack *s);
int stackcontains(const IndexStack *s, int v);
void stackblock(IndexStack *s, int v);
void stackunblock(IndexStack *s, int v);
void stackclear(IndexStack *s, double *work);
int stackisblocked(const IndexStack *s, int v);
int *stackitems(IndexStack *s);

int queuenew(Env *env, int lo, int hi, IndexQueue **out, double *work);
void queuefree(Env *env, IndexQueue **queue);
void queuepush(IndexQueue *q, int v);
int queuepop(IndexQueue *q);
int queuesize(const IndexQueue *q);
int queuecontains(const IndexQueue *q, int v);
void queueblock(IndexQueue *q, int v);
void queueunblock(IndexQueue *q, int v);
void queueclear(IndexQueue *q, double *work);

}  // namespace tvk
