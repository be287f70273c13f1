// The contract between the parallel rows and columns engine (preppar.cpp)
// and a set of its four operations for one storage form of the working
// model: a pattern hash blind to the coefficients, a normalisation that
// gives each item its signed scale and a second key, a three-way
// comparison of two normalised items, and the reduction of a parallel
// pair. An "item" is a row in the row modes and a column in the column
// modes.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct PresolveModel;

// What the operations share during one engine call.
struct ParContext {
  PresolveModel *pm;
  Env *env;
  int mode;
  double *dense;  // a double per row and per column, zero between operations
  // Implied bounds of columns as the merges last worked them out: valid
  // for column j while stamp[j] equals epoch, which every change of the
  // model by a merge advances. Null when the mode does not keep them.
  double *implo, *imphi;
  int64_t *stamp;
  int64_t epoch;
  // At k + 1, the term of index k in the pattern hash: 1/(k+1) for a live
  // index, 0 for a dead one and for k = -1 (a removed entry); or null.
  const double *recip;
};

struct ParOps {
  // For each of the n listed items, in order, into out: the sum of
  // 1/(k+1) over the indices k of its live entries; 0 for a removed item.
  // A list at a time: the engine hashes every candidate, most of them
  // short.
  void (*hash)(ParContext *c, const int32_t *items, int n, double *out);
  // For each of the n listed items, in order: its normalised key into
  // keys and its signed scale into scales (item = scale x normalised
  // pattern).
  void (*key)(ParContext *c, const int32_t *items, int n, double *keys, double *scales);
  // -1, 0 (parallel within 1e-10 after normalisation) or 1.
  int (*compare)(ParContext *c, int x, int y, double sx, double sy);
  // The reduction of the parallel pair (x the reference): 0 to go on, or a
  // status that ends the engine call.
  int (*reduce)(ParContext *c, int x, int y, double sx, double sy);
  // 1 while the item is live (rows: count >= 0; columns: count >= 1).
  int (*live)(const PresolveModel *pm, int item);
  // Side per unit of scale that orders the members of a large class: the
  // right-hand side of a row, the cost of a column.
  double (*value)(const PresolveModel *pm, int item);
};

// The operations of the compressed form for engine mode 0 (rows merged),
// 1 (columns merged) or 2 (opposite rows split into ranges).
const ParOps *lpparallelops(int mode);
// Row sense rank of the reference choice in large row classes.
int lpparsenserank(const PresolveModel *pm, int row);

// The operations of the linked form: rows for modes 0 and 2
// (pparrows.cpp), columns for modes 1 and 3 (pparcols.cpp), quadratic
// constraints for modes 4 and 5 (pparquad.cpp). Null while a set is not
// there, and the engine then finds nothing in that mode.
const ParOps *linkedrowops(int mode);
const ParOps *linkedcolops(int mode);
const ParOps *linkedqcops(int mode);

// The column operations of the linked form, one column at a time: the
// pattern hash, the normalisation (scale: the sign of the entry in the
// lowest row times the largest magnitude), the comparison of two
// normalised columns (-1, 0, 1) and the reduction of a parallel pair
// (0; 5 unbounded with the pair in the verdict; or the status of a fixing,
// a clique-table mark or a record writer).
double prepparhashcol(const PresolveModel *pm, int j);
double prepparnormcol(PresolveModel *pm, int j, double *scale);
int prepparcmpcol(PresolveModel *pm, int c1, int c2, double s1, double s2);
int preppardocols(PresolveModel *pm, Env *env, int c1, int c2, int mode, double s1, double s2);

// Classes of parallel items as the engine leaves them: the candidates in
// class order with their scales, classend[k] the end position of class k.
struct ParClasses {
  const int32_t *cand;
  const double *scale;
  const int32_t *classend;
  int nclass;
};

// The aggregation of whole classes of parallel columns into one new column
// each (modes 1 and 3, linked form): 0 or a status that ends the call.
int prepparcolclasses(ParContext *c, const ParClasses *classes);
// Modes 4 and 5: the preparation of the quadratic constraints before the
// engine runs (terms sorted, constraints without quadratic terms marked
// empty) and its undoing on every exit.
int prepparqcbegin(PresolveModel *pm, Env *env);
void prepparqcend(PresolveModel *pm);
// Mode 5: the classes of constraints with parallel quadratic parts; *changed
// is set when a constraint changed.
int prepparquadshare(ParContext *c, const ParClasses *classes, int *changed);

}  // namespace tvk
