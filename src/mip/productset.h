// The product set of a MIP record: linear estimators of products of two
// columns read from how the model linearises such products,
//   x_i * x_j (sense) ck * x_k + ci * x_i + cj * x_j + c0,   i < j,
// with sense '=' (the product equals the form), '<' (the form bounds it
// from above) or '>' (from below). Built once at the root and read by the
// product-based separators. An empty pointer is an empty set.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct MipWork;
struct WorkCounter;
struct HashTable;

struct ProductSet {
  int32_t count, capacity;
  int32_t ncols;
  int32_t *i, *j, *k;  // capacity + 1 slots: slot count probes for duplicates
  char *sense;
  double *ck, *ci, *cj, *c0;
  int32_t *start;  // ncols + 1: the entries with i = c are [start[c], start[c + 1])
  int32_t *head;   // ncols: last entry with j = c, -1 none
  int32_t *next;   // per entry: the next lower entry with the same j, -1 at the end
  HashTable *hash;
  Env *env;
};

// Builds the set of the record into *out (null when it finds nothing). A
// limit or budget that runs out ends the build with what it holds; when
// the relations between entries prove the model infeasible the top record
// gets status 3 and no set is kept. 0 or 10001 (nothing kept).
int buildproductset(ProductSet **out, MipWork *mip, WorkCounter *counter);
void freeproductset(Env *env, ProductSet **set);
// The record's product set, null when it has none.
ProductSet *getmipproductset(MipWork *mip);

int getproductcount(const ProductSet *set);
// Every output may be null.
void getproductinfo(const ProductSet *set, int entry, int *i, int *j, int *k, char *sense, double *ck, double *ci,
                    double *cj, double *c0);
void getproductrange(const ProductSet *set, int column, int *first, int *end);
int getproductlisthead(const ProductSet *set, int column);
int getproductlistnext(const ProductSet *set, int entry);
// The entry for the pair (min(a, b), max(a, b)) of sense '=' or the asked
// one ('<' or '>') whose form at x is smallest ('<') or largest ('>'),
// with that value; -1 and 1e100 ('<') or -1e100 ('>') when none.
int findbestproduct(const ProductSet *set, const double *x, int a, int b, char sense, double *value,
                    WorkCounter *counter);

}  // namespace tvk
