// Shared declarations of the LP driver and working record: the sparse
// vector record and the small matrix and vector utilities every solver uses.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;

// Sparse or dense vector: count packed (index, value) pairs, or count -1
// when the value array holds every entry densely. The solver kernels use
// it in double and in binary128.
template <class T> struct SparseVecT {
  int count;
  int *ind;
  T *val;
};
using SparseVec = SparseVecT<double>;

// Frees both arrays and the record; null does nothing; clears the pointer.
void freesparsevec(Env *env, SparseVec **vec);
void freesparsevec(Env *env, SparseVecT<__float128> **vec);
// Exchanges the contents of two records; nothing is copied.
template <class T> inline void swapsparsevec(SparseVecT<T> *a, SparseVecT<T> *b) {
  SparseVecT<T> t = *a;
  *a = *b;
  *b = t;
}

// Prime table size for n entries (hash tables and string maps).
int nextprime(int n);
// The number of distinct nonzero values among the n doubles, 0 to 8, where
// 8 means eight or more.
int countdistinctvalues(int n, const double *values);

// Row-wise copy of an m x n column-wise matrix. Column j holds the entries
// colbeg[j] .. colbeg[j] + collen[j] (or colbeg[j + 1] when collen is null).
// Entries of rows outside 0 .. m - 1 are left out (by every member below).
// Every row is followed by `spare` free slots; rowbeg[r] is the start of
// row r and rowbeg[r + 1] - spare its end. rowcount (m ints) is work space; rowval may be null for
// the pattern only; work, when given, receives the operation count, in
// which every visited entry is charged, kept or not.
void transposematrix(int m, int n, const int64_t *colbeg, const int *collen, const int *rowind,
                     const double *val, int64_t *rowbeg, int *rowcount, int *colind,
                     double *rowval, int spare, double *work);
// The same with 32-bit begins, given lengths and no spare slots; rowbeg
// has m + 1 entries.
void transposematrixint(int m, int n, const int *colbeg, const int *collen, const int *rowind,
                        const double *val, int *rowbeg, int *rowcount, int *colind,
                        double *rowval, double *work);
// Column j holds colbeg[j] .. colbeg[j + 1]; the counts are gathered in
// rowbeg itself (m + 1 entries), so no work array is needed.
void transposematrixb32(int m, int n, const int *colbeg, const int *rowind, const double *val,
                        int *rowbeg, int *colind, double *rowval, double *work);
void transposematrixb64(int m, int n, const int64_t *colbeg, const int *rowind,
                        const double *val, int64_t *rowbeg, int *colind, double *rowval,
                        double *work);

}  // namespace tvk
