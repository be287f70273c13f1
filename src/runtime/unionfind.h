// Disjoint sets over the elements 0 .. n-1. With a touched list, the set
// records every element it marks, so reuse resets only what was touched.
#pragma once

namespace tvk {

struct Env;

struct UnionFind {
  // 0: an untouched root; e + 1 for element e: a touched root; any other
  // k > 0: the parent is k - 1.
  int *parent;
  int ntouched;
  int *touched;  // elements with a non-zero entry, each once; may be null
  int n;
  int borrowed;  // 1: parent came from the creator and is not freed here
};

// parent (n zeroed ints) and touched (room for n) may be null.
int unionfindnew(Env *env, UnionFind **out, int n, int *parent, int *touched);
void unionfindfree(Env *env, UnionFind **uf);
int unionfindroot(UnionFind *uf, int x);
// Puts the root of b's set under the root of a's set.
void unionfindmerge(UnionFind *uf, int a, int b);
void unionfindreset(UnionFind *uf, double *work);
int unionfindcount(const UnionFind *uf);
// Lists the sets of all elements (all != 0) or of the touched ones:
// member[begin[k] .. begin[k + 1]) are the elements of the k-th set in
// ascending root order. begin needs room for one more than the number of
// listed elements, member for that number.
void unionfindcomps(UnionFind *uf, int all, int *ncomp, int *begin, int *member, double *work);

}  // namespace tvk
