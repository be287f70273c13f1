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

// The row operations of the linked form (pparrows.cpp). Rows read
// a.x '<' or '=' rhs; hidden singleton entries (column c held as -c-2, the
// row's sense 'T' for an equation, 'P' otherwise) take no part in keys and
// comparisons. The pattern key: the sum of 1/(j+1) over the live entries.
double prepparhashrow(PresolveModel *pm, int r);
// The scale (sign of the entry of smallest column, smallest magnitude;
// 1e100 for a row without entries) and the normalised key.
double prepparnormrow(PresolveModel *pm, int r, double *scale);
int prepparcmprow(ParContext *c, int r1, int r2, double s1, double s2);
// The merge of two parallel rows with scales a and b: 0, 3 (infeasible,
// the rows in the verdict) or the status of a failed writer or fixing.
int preppardorows(ParContext *c, int r1, int r2, double a, double b);
// Two opposite inequalities that leave a range become one equation with a
// range slot: 0 or 10001.
int prepparrange(ParContext *c, int r1, int r2, double a, double b);

// Scratch of the piecewise-linear merge of a class of rows with hidden
// singleton columns: cap entries each (the column count plus twice the
// largest class), rowcap (the largest class plus one) for rowstart.
struct ParPwlScratch {
  int cap, rowcap;
  int32_t *rowstart;  // per row of the group: its first entry
  int32_t *col;       // per entry: the singleton column, -1 for a slack
  double *coef;       // per entry: its coefficient per unit of the common activity
  double *ratio;      // per entry: its cost per unit of the common activity
  double *brk;        // breakpoints
  double *slope;      // slope increments, then slopes
};
// Replaces a class of count parallel rows (scales from prepparnormrow), of
// which some carry hidden continuous singleton columns, by one row over
// the common part and one new column per piece of the least cost of the
// common activity. rows and scales are rewritten to the rows taken into
// the group. 0, 3 (infeasible) or the status of a failed service.
int prepparpwlrows(Env *env, PresolveModel *pm, int count, int32_t *rows, double *scales, ParPwlScratch *scratch);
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

// The quadratic-constraint operations (pparquad.cpp), valid while the
// terms are prepared by prepparqcbegin. Pattern keys: the sum of
// 1/(4095 min(i,j) + 1.25 + max(i,j)) over the quadratic terms (i, j),
// plus 1/(j+1) over the linear terms for the whole constraint.
double prepparhashqc(PresolveModel *pm, int k);
double prepparhashqcfull(PresolveModel *pm, int k);
// The scale (the sign of the last quadratic term times the smallest
// magnitude: over the quadratic terms, or over all terms for the whole
// constraint; 1e100 without terms) and the normalised key.
double prepparnormqc(PresolveModel *pm, int k, double *scale);
double prepparnormqcfull(PresolveModel *pm, int k, double *scale);
// -1, 0 (the quadratic parts, or the whole constraints, agree within 1e-10
// per unit of scale) or 1.
int prepparcmpqc(ParContext *c, int k1, int k2, double s1, double s2);
int prepparcmpqcfull(ParContext *c, int k1, int k2, double s1, double s2);
// Two constraints with k1 = (a/b) k2 as a whole: the redundant one removed
// (no terms, side 0), a band thinner than the tolerance made one equation;
// 0, or 3 (infeasible, the two constraints in verdict[0] and verdict[2]).
int preppardoqc(ParContext *c, int k1, int k2, double a, double b);

}  // namespace tvk
