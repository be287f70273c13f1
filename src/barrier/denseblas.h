// The Fortran BLAS entry points the barrier factorisation calls, each
// under the process-wide BLAS lock (runtime/blaslock.h).
#pragma once

#include "runtime/blaslock.h"

extern "C" {
// Declares the BLAS product and triangular solve in both precisions and wraps them in overloads
// that take plain values. Fortran expects each argument by address, so the wrappers pass the
// addresses of their own by-value parameters. Matrices are column-major, with lda, ldb and ldc as
// the distance between columns.
void dgemm_(const char *transa, const char *transb, const int *m, const int *n, const int *k,
            const double *alpha, const double *a, const int *lda, const double *b, const int *ldb,
            const double *beta, double *c, const int *ldc);
void sgemm_(const char *transa, const char *transb, const int *m, const int *n, const int *k,
            const float *alpha, const float *a, const int *lda, const float *b, const int *ldb,
            const float *beta, float *c, const int *ldc);
void dtrsm_(const char *side, const char *uplo, const char *transa, const char *diag, const int *m,
            const int *n, const double *alpha, const double *a, const int *lda, double *b,
            const int *ldb);
void strsm_(const char *side, const char *uplo, const char *transa, const char *diag, const int *m,
            const int *n, const float *alpha, const float *a, const int *lda, float *b,
            const int *ldb);
}

namespace tvk {

// One name per precision, so the panel kernels are written once.
inline void blasgemm(char ta, char tb, int m, int n, int k, double alpha, const double *a, int lda,
                     const double *b, int ldb, double beta, double *c, int ldc) {
  // The lock is held until the wrapper returns and therefore covers the whole call. A caller that
  // already holds it should not assume that it can be taken twice.
  BlasLock lock;
  dgemm_(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc);
}
// Chosen by the element type, so a template over float and double compiles to the right routine.
inline void blasgemm(char ta, char tb, int m, int n, int k, float alpha, const float *a, int lda,
                     const float *b, int ldb, float beta, float *c, int ldc) {
  BlasLock lock;
  sgemm_(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc);
}
// The triangular solve overwrites b with the solution.
inline void blastrsm(char side, char uplo, char ta, char diag, int m, int n, double alpha,
                     const double *a, int lda, double *b, int ldb) {
  BlasLock lock;
  dtrsm_(&side, &uplo, &ta, &diag, &m, &n, &alpha, a, &lda, b, &ldb);
}
inline void blastrsm(char side, char uplo, char ta, char diag, int m, int n, float alpha,
                     const float *a, int lda, float *b, int ldb) {
  BlasLock lock;
  strsm_(&side, &uplo, &ta, &diag, &m, &n, &alpha, a, &lda, b, &ldb);
}

}  // namespace tvk
