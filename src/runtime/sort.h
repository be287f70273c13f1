// In-place sorting of key arrays together with the companion arrays that
// travel with them, and in-place application of a permutation.
//
// Every sort is one procedure (an introspective quicksort with a three-way
// partition, finished by a shell sort) specialised for its key kind,
// direction and companion set. The order of entries with equal keys is not
// stable but fully determined by the input. Nothing here allocates, calls
// back, counts work or reports errors.
//
// Entry points take the count first, then the arrays; a count of 1 or less
// touches no array (they may then be null). Each variant also has a range
// routine `<name>_quick(lo, hi, depth, arrays...)` that sorts positions
// [lo, hi) starting from the given partition depth; from depth 50 on the
// range goes straight to the shell sort.
//
// Key orders: int keys compare as signed 32-bit, u64 keys as unsigned 64-bit,
// double keys by IEEE comparison (-0.0 equals 0.0; with NaN the call ends
// with the entries permuted in an unspecified order), absolute keys by
// absolute value (the stored keys keep their signs), quad keys by binary128
// comparison. A pair key is K = (2^32 * first + second) mod 2^64 with both
// parts sign-extended to 64 bits (except where noted), compared unsigned:
// for non-negative parts that is first, then second. Indexed variants sort an
// index array by the keys it points at; the key arrays are only read.
// "8-byte values" are moved as raw bytes, whatever they hold.
#pragma once

#include <cstdint>

#include "runtime/quad.h"

namespace tvk {

// ---- Int keys -------------------------------------------------------------
void sortint(int64_t n, int *key);
void sortintint(int64_t n, int *key, int *other);
void sortintintdesc(int64_t n, int *key, int *other);
void sortintintdesc8(int64_t n, int *key, int *other);  // quicksort from 8 entries
void sortintdbl(int64_t n, int *key, double *vals);
void sortintdbldbl(int64_t n, int *key, double *a, double *b);
void sortintlong(int64_t n, int *key, int64_t *vals);
void sortintptr(int64_t n, int *key, void **ptrs);
void sortintptrptr(int64_t n, int *key, void **a, void **b);
void sortintintdbl(int64_t n, int *key, int *other, double *vals);
void sortintintlong(int64_t n, int *key, int *other, int64_t *vals);
void sortintintintdesc(int64_t n, int *key, int *a, int *b);
void sortintintintdesc8(int64_t n, int *key, int *a, int *b);  // quicksort from 8 entries
void sortintintintdbl(int64_t n, int *key, int *a, int *b, double *vals);
void sortintintdbldbl(int64_t n, int *key, int *other, double *a, double *b);
void sortintintintintptr(int64_t n, int *key, int *a, int *b, int *c, void **ptrs);
void sortintintchar(int64_t n, int *key, int *other, char *chars);
void sortintintintchardbl(int64_t n, int *key, int *a, int *b, char *chars, double *vals);
void sortintintintintchardbl(int64_t n, int *key, int *a, int *b, int *c, char *chars,
                             double *vals);

void sortint_quick(int64_t lo, int64_t hi, int depth, int *key);
void sortintint_quick(int64_t lo, int64_t hi, int depth, int *key, int *other);
void sortintintdesc_quick(int64_t lo, int64_t hi, int depth, int *key, int *other);
void sortintintdesc8_quick(int64_t lo, int64_t hi, int depth, int *key, int *other);
void sortintdbl_quick(int64_t lo, int64_t hi, int depth, int *key, double *vals);
void sortintdbldbl_quick(int64_t lo, int64_t hi, int depth, int *key, double *a, double *b);
void sortintlong_quick(int64_t lo, int64_t hi, int depth, int *key, int64_t *vals);
void sortintptr_quick(int64_t lo, int64_t hi, int depth, int *key, void **ptrs);
void sortintptrptr_quick(int64_t lo, int64_t hi, int depth, int *key, void **a, void **b);
void sortintintdbl_quick(int64_t lo, int64_t hi, int depth, int *key, int *other,
                         double *vals);
void sortintintlong_quick(int64_t lo, int64_t hi, int depth, int *key, int *other,
                          int64_t *vals);
void sortintintintdesc_quick(int64_t lo, int64_t hi, int depth, int *key, int *a, int *b);
void sortintintintdesc8_quick(int64_t lo, int64_t hi, int depth, int *key, int *a, int *b);
void sortintintintdbl_quick(int64_t lo, int64_t hi, int depth, int *key, int *a, int *b,
                            double *vals);
void sortintintdbldbl_quick(int64_t lo, int64_t hi, int depth, int *key, int *other,
                            double *a, double *b);
void sortintintintintptr_quick(int64_t lo, int64_t hi, int depth, int *key, int *a, int *b,
                               int *c, void **ptrs);
void sortintintchar_quick(int64_t lo, int64_t hi, int depth, int *key, int *other,
                          char *chars);
void sortintintintchardbl_quick(int64_t lo, int64_t hi, int depth, int *key, int *a, int *b,
                                char *chars, double *vals);
void sortintintintintchardbl_quick(int64_t lo, int64_t hi, int depth, int *key, int *a,
                                   int *b, int *c, char *chars, double *vals);

// Shell sort of [lo, hi) alone; the descending int variants with int
// companions finish their ranges with these (both thresholds share them).
void sortintintdesc_shell(int64_t lo, int64_t hi, int *key, int *other);
void sortintintintdesc_shell(int64_t lo, int64_t hi, int *key, int *a, int *b);

// ---- Double, absolute double, binary128 and unsigned 64-bit keys ----------
void sortdbl(int64_t n, double *key);
void sortdbldesc(int64_t n, double *key);
void sortdblint(int64_t n, double *key, int *other);
void sortdblintdesc(int64_t n, double *key, int *other);
void sortdbldbl(int64_t n, double *key, double *vals);  // vals: any 8-byte values
void sortdbldbldesc(int64_t n, double *key, double *vals);
void sortdbldblint(int64_t n, double *key, double *vals, int *other);
void sortdbldblintdesc(int64_t n, double *key, double *vals, int *other);
void sortdblintdbl(int64_t n, double *key, int *other, double *vals);
void sortdblintintdesc(int64_t n, double *key, int *a, int *b);
void sortdblintchardesc(int64_t n, double *key, int *other, char *chars);
void sortdbldblintchar(int64_t n, double *key, double *vals, int *other, char *chars);
void sortdbldblintchardesc(int64_t n, double *key, double *vals, int *other, char *chars);
void sortabsdblint(int64_t n, double *key, int *other);
void sortabsdblintdesc(int64_t n, double *key, int *other);
void sortdblintdescquad(int64_t n, quad *key, int *other);
void sortu64(int64_t n, uint64_t *key);
void sortu64int(int64_t n, uint64_t *key, int *other);
void sortu64intdesc(int64_t n, uint64_t *key, int *other);
void sortu64long(int64_t n, uint64_t *key, int64_t *vals);

void sortdbl_quick(int64_t lo, int64_t hi, int depth, double *key);
void sortdbldesc_quick(int64_t lo, int64_t hi, int depth, double *key);
void sortdblint_quick(int64_t lo, int64_t hi, int depth, double *key, int *other);
void sortdblintdesc_quick(int64_t lo, int64_t hi, int depth, double *key, int *other);
void sortdbldbl_quick(int64_t lo, int64_t hi, int depth, double *key, double *vals);
void sortdbldbldesc_quick(int64_t lo, int64_t hi, int depth, double *key, double *vals);
void sortdbldblint_quick(int64_t lo, int64_t hi, int depth, double *key, double *vals,
                         int *other);
void sortdbldblintdesc_quick(int64_t lo, int64_t hi, int depth, double *key, double *vals,
                             int *other);
void sortdblintdbl_quick(int64_t lo, int64_t hi, int depth, double *key, int *other,
                         double *vals);
void sortdblintintdesc_quick(int64_t lo, int64_t hi, int depth, double *key, int *a, int *b);
void sortdblintchardesc_quick(int64_t lo, int64_t hi, int depth, double *key, int *other,
                              char *chars);
void sortdbldblintchar_quick(int64_t lo, int64_t hi, int depth, double *key, double *vals,
                             int *other, char *chars);
void sortdbldblintchardesc_quick(int64_t lo, int64_t hi, int depth, double *key,
                                 double *vals, int *other, char *chars);
void sortabsdblint_quick(int64_t lo, int64_t hi, int depth, double *key, int *other);
void sortabsdblintdesc_quick(int64_t lo, int64_t hi, int depth, double *key, int *other);
void sortdblintdescquad_quick(int64_t lo, int64_t hi, int depth, quad *key, int *other);
void sortu64_quick(int64_t lo, int64_t hi, int depth, uint64_t *key);
void sortu64int_quick(int64_t lo, int64_t hi, int depth, uint64_t *key, int *other);
void sortu64intdesc_quick(int64_t lo, int64_t hi, int depth, uint64_t *key, int *other);
void sortu64long_quick(int64_t lo, int64_t hi, int depth, uint64_t *key, int64_t *vals);

// ---- Pair keys (both key arrays move) --------------------------------------
void sortintpair(int64_t n, int *first, int *second);
void sortintpairdbl(int64_t n, int *first, int *second, double *vals);
void sortintpairint(int64_t n, int *first, int *second, int *other);
void sortintpairintdesc(int64_t n, int *first, int *second, int *other);
void sortintpairchardbl(int64_t n, int *first, int *second, char *chars, double *vals);
// The char second part is taken as an unsigned byte (0..255).
void sortintcharpair(int64_t n, int *first, char *second);

void sortintpair_quick(int64_t lo, int64_t hi, int depth, int *first, int *second);
void sortintpairdbl_quick(int64_t lo, int64_t hi, int depth, int *first, int *second,
                          double *vals);
void sortintpairint_quick(int64_t lo, int64_t hi, int depth, int *first, int *second,
                          int *other);
void sortintpairintdesc_quick(int64_t lo, int64_t hi, int depth, int *first, int *second,
                              int *other);
void sortintpairchardbl_quick(int64_t lo, int64_t hi, int depth, int *first, int *second,
                              char *chars, double *vals);
void sortintcharpair_quick(int64_t lo, int64_t hi, int depth, int *first, char *second);

// ---- Indexed keys (only the indices and their companion move) -------------
void sortidxint(int64_t n, const int *keys, int *idx);
void sortidxintdesc(int64_t n, const int *keys, int *idx);
void sortidxu64(int64_t n, const uint64_t *keys, int *idx);
void sortidxu64desc(int64_t n, const uint64_t *keys, int *idx);
void sortlongidxu64(int64_t n, const uint64_t *keys, int64_t *idx);
void sortidxdbl(int64_t n, const double *keys, int *idx);
void sortidxdbldesc(int64_t n, const double *keys, int *idx);
void sortidxdbldbl(int64_t n, const double *keys, int *idx, double *vals);
void sortidxintpair(int n, const int *first, const int *second, int *idx);
// The char first part is sign-extended.
void sortidxcharintpair(int n, const char *first, const int *second, int *idx);
void sortlongidxintpairdesc(int64_t n, const int *first, const int *second, int64_t *idx);

// Indexed variants with a caller-supplied buffer of n keys: from 32 entries
// on the keys are gathered into buf (which then holds them sorted) and the
// matching direct sort runs on (buf, idx[, vals]); below 32 buf is untouched.
// The index order is the same as that of the plain indexed variant.
void sortidxintbuf(int64_t n, const int *keys, int *idx, int *buf);
void sortidxintdescbuf(int64_t n, const int *keys, int *idx, int *buf);
void sortidxu64buf(int64_t n, const uint64_t *keys, int *idx, uint64_t *buf);
void sortidxu64descbuf(int64_t n, const uint64_t *keys, int *idx, uint64_t *buf);
void sortlongidxu64buf(int64_t n, const uint64_t *keys, int64_t *idx, uint64_t *buf);
void sortidxdblbuf(int64_t n, const double *keys, int *idx, double *buf);
void sortidxdbldescbuf(int64_t n, const double *keys, int *idx, double *buf);
void sortidxdbldblbuf(int64_t n, const double *keys, int *idx, double *vals, double *buf);

// Range routines of the indexed variants; a plain indexed variant with a
// buffer twin runs the twin's range routine.
void sortidxintbuf_quick(int64_t lo, int64_t hi, int depth, const int *keys, int *idx);
void sortidxintdescbuf_quick(int64_t lo, int64_t hi, int depth, const int *keys, int *idx);
void sortidxu64buf_quick(int64_t lo, int64_t hi, int depth, const uint64_t *keys, int *idx);
void sortidxu64descbuf_quick(int64_t lo, int64_t hi, int depth, const uint64_t *keys,
                             int *idx);
void sortlongidxu64buf_quick(int64_t lo, int64_t hi, int depth, const uint64_t *keys,
                             int64_t *idx);
void sortidxdblbuf_quick(int64_t lo, int64_t hi, int depth, const double *keys, int *idx);
void sortidxdbldescbuf_quick(int64_t lo, int64_t hi, int depth, const double *keys,
                             int *idx);
void sortidxdbldblbuf_quick(int64_t lo, int64_t hi, int depth, const double *keys, int *idx,
                            double *vals);
void sortidxintpair_quick(int64_t lo, int64_t hi, int depth, const int *first,
                          const int *second, int *idx);
void sortidxcharintpair_quick(int64_t lo, int64_t hi, int depth, const char *first,
                              const int *second, int *idx);
void sortlongidxintpairdesc_quick(int64_t lo, int64_t hi, int depth, const int *first,
                                  const int *second, int64_t *idx);

// ---- Pairs --------------------------------------------------------------
// Sorts the pairs (key1[k], key2[k]), k < count, by key1 then key2 and
// keeps each distinct pair once; returns the number kept. With tag and map,
// map[tag[k]] receives the 1-based position of the pair that pair k became.
int64_t sortpairsunique(int64_t count, int32_t *key1, int32_t *key2, int64_t *tag, int64_t *map);

// ---- Permutations ----------------------------------------------------------
// Rearrange a in place so that the new a[k] is the old a[perm[k]] (k < n).
// perm must be a permutation of 0..n-1; it is used as scratch (entries are
// complemented while visited) and returned unchanged. n < 1 does nothing.
void permuteint(int n, int *a, int *perm);
void permutedbl(int n, double *a, int *perm);  // a: any 8-byte values
void permutechar(int n, char *a, int *perm);

}  // namespace tvk
