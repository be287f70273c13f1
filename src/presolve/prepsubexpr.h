// Subexpressions shared by many rows of the MIP working model, each
// replaced by one new continuous column y defined by a new equality row:
// long linear expressions that recur up to a scale factor (prepsubexprs),
// and short sets of columns with one common coefficient magnitude and a
// fixed sign pattern in the dense core of the matrix (prepsubexprs2). The
// rows that shrink to one or two entries go on to the singleton-row
// reduction and to equality aggregation. Both work on the linked form and
// observe the budget of the work timer they are given (none: no budget).
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct PresolveModel;
struct WorkTimer;
struct HashTable;

// The sign of each of the six coefficient classes of a row entry.
extern const int coefclasssign[6];

// Long expressions w P (P a pattern of at least 20 entries of one class)
// that occur in several rows. 0, 10001, the status of prepsingletonrows or
// presolvecheck, or that of prepaggregateeqs or its out status 3.
int prepsubexprs(Env *env, PresolveModel *pm, WorkTimer *timer);
// x_r P with P = sum of +-x_k (at least three columns, the first +1) in the
// dense core. Statuses as prepsubexprs.
int prepsubexprs2(Env *env, PresolveModel *pm, WorkTimer *timer);

// The pattern store of prepsubexprs: patterns of (column, coefficient),
// columns ascending, coefficients positive with the smallest 1; pattern
// number -1 is the candidate under test.
struct SubexprTable {
  HashTable *hash;
  int npat, patcap;
  int64_t *begin;   // patcap + 1
  int64_t entcap;
  int32_t *col;     // entcap
  double *coef;
  int nocc, occcap;
  int32_t *occpat;  // occcap
  double *occscale;
  const int32_t *ccol;  // the candidate
  const double *ccoef;
  int clen;
};
int subexprhash(void *table, int pattern, const void *key);
// 0 when equal (same columns in order, coefficients within 1e-10).
int subexprequal(void *table, int a, int b, const void *key);
void freesubexprtable(Env *env, SubexprTable *table);

// The pattern store of prepsubexprs2: patterns of (column, sign byte) with
// their occurrence chains, and the table of (row, magnitude) keys that are
// already an occurrence.
struct SignPatternTable {
  Env *env;
  HashTable *hash;
  int npat, patcap;
  int64_t *begin;   // patcap + 1
  int64_t entcap;
  int32_t *col;
  int8_t *sign;
  int32_t *nocc;    // per pattern
  int32_t *head;    // first occurrence of the pattern, -1 for none
  int nocc_total, occcap;
  double *occscale; // per occurrence: x_r
  int32_t *occnext;
  int32_t *occrow;
  int64_t occentries;  // entries of all occurrences
  const int32_t *ccol;  // the candidate (pattern -1)
  const int8_t *csign;
  int clen;
  HashTable *keys;  // (row, magnitude)
  int nkeys, keycap;
  int32_t *keyrow;
  double *keymag;
  int32_t qrow;     // the key under test (item -1)
  double qmag;
  // scratch of one row (subexpr2scratch)
  int32_t *scol;
  int8_t *ssign;
  double *sval;
  int scap;
  double work;
  int64_t compares;
};
int signpatternhash(void *table, int pattern, const void *key);
int signpatternequal(void *table, int a, int b, const void *key);
int rowscalehash(void *table, int item, const void *key);
int rowscaleequal(void *table, int a, int b, const void *key);
// Records the occurrence in the scratch entries [start, start + length) of
// row, whose common magnitude is mag. 0 or 10001.
int subexpr2addocc(Env *env, SignPatternTable *table, int row, int start, int length, double mag);
// Room for n keys. 0 or 10001.
int subexpr2growkeys(Env *env, SignPatternTable *table, int n);
void freesignpatterntable(Env *env, SignPatternTable *table);

}  // namespace tvk
