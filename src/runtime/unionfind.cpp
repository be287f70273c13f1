#include "runtime/unionfind.h"

#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "torvek_c.h"

namespace tvk {

// A failed creation frees what it made and stores null.
int unionfindnew(Env *env, UnionFind **out, int n, int *parent, int *touched) {
  *out = nullptr;
  UnionFind *uf = envzalloc<UnionFind>(env, 1);
  if (!uf) return TVK_ERROR_OUT_OF_MEMORY;
  uf->n = n > 0 ? n : 0;
  uf->touched = touched;
  if (parent) {
    uf->parent = parent;
    uf->borrowed = 1;
  } else if (uf->n > 0) {
    uf->parent = envzalloc<int>(env, static_cast<size_t>(uf->n));
    if (!uf->parent) {
      envfree(env, uf);
      return TVK_ERROR_OUT_OF_MEMORY;
    }
  }
  *out = uf;
  return 0;
}

void unionfindfree(Env *env, UnionFind **uf) {
  if (!uf || !*uf) return;
  if (!(*uf)->borrowed) envfree(env, (*uf)->parent);
  envfreep(env, uf);
}

static bool isroot(const int *parent, int x) { return parent[x] == 0 || parent[x] == x + 1; }

// Path halving: every element on the way is pointed at its grandparent.
int unionfindroot(UnionFind *uf, int x) {
  int *parent = uf->parent;
  while (!isroot(parent, x)) {
    int p = parent[x] - 1;
    if (isroot(parent, p)) return p;
    parent[x] = parent[p];
    x = parent[p] - 1;
  }
  return x;
}

void unionfindmerge(UnionFind *uf, int a, int b) {
  int ra = unionfindroot(uf, a);
  int rb = unionfindroot(uf, b);
  if (ra == rb) return;
  if (uf->touched) {
    if (uf->parent[ra] == 0) uf->touched[uf->ntouched++] = ra;
    if (uf->parent[rb] == 0) uf->touched[uf->ntouched++] = rb;
    uf->parent[ra] = ra + 1;
  }
  uf->parent[rb] = ra + 1;
}

// Without a touched list nothing records what changed, so every entry is
// cleared.
void unionfindreset(UnionFind *uf, double *work) {
  int cleared;
  if (uf->touched) {
    cleared = uf->ntouched;
    for (int k = 0; k < cleared; k++) uf->parent[uf->touched[k]] = 0;
  } else {
    cleared = uf->n;
    for (int k = 0; k < cleared; k++) uf->parent[k] = 0;
  }
  uf->ntouched = 0;
  if (work) *work += 2.0 * cleared;
}

int unionfindcount(const UnionFind *uf) { return uf->ntouched; }

namespace {

// elems[0 .. count) are the listed elements; elems may be begin itself,
// since begin[c] is written only after elems[c] has been read.
void groupbyroot(UnionFind *uf, int count, int *elems, int *ncomp, int *begin, int *member) {
  for (int k = 0; k < count; k++) member[k] = unionfindroot(uf, elems[k]);
  sortintint(count, member, elems);
  int c = 0;
  int last = -1;
  for (int k = 0; k < count; k++) {
    int root = member[k];
    int elem = elems[k];
    if (k == 0 || root != last) begin[c++] = k;
    last = root;
    member[k] = elem;
  }
  begin[c] = count;
  *ncomp = c;
}

}  // namespace

// With the all flag the touched list becomes the list of every element (so
// a reset clears everything); without a list, begin serves as work space.
void unionfindcomps(UnionFind *uf, int all, int *ncomp, int *begin, int *member, double *work) {
  int *elems = uf->touched;
  int count = uf->ntouched;
  if (all) {
    count = uf->n;
    if (!elems) elems = begin;
    for (int k = 0; k < count; k++) elems[k] = k;
    if (uf->touched) uf->ntouched = count;
  }
  if (!elems) count = 0;
  groupbyroot(uf, count, elems ? elems : begin, ncomp, begin, member);
  if (work) *work += 4.0 * count;
}

}  // namespace tvk
