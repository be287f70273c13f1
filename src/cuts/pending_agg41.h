// Generators the MIR aggregation calls on every aggregated row that are not
// in this tree yet: the GUB cover cuts of aggregated rows, and the
// advanced generators (master knapsack, strong Chvatal-Gomory, mixing).
// Until their own headers arrive these answer "no cut" (a zero count), so
// that the separator runs through them; the mixing store is never made
// (null) and takes no rows.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct MipWork;
struct NodeHandle;
struct WorkerContext;
struct WorkCounter;
struct KnapsackPrep;
struct GubSet;
struct VbChoice;
struct CoverScratch;
struct GubCoverWork;
struct MixingStore;
struct MirAggWork;

int gengubcovercut(MipWork *mip, const char *ctype, const double *lb, const double *ub, const double *x,
                   const GubSet *gub, const VbChoice *vb, int len, double rhs, double minviol, double tol,
                   const int32_t *cols, const double *coefs, GubCoverWork *work, int *cutlen, double *cutrhs,
                   int32_t *cutind, double *cutval, WorkCounter *counter);

// Master knapsack cut of an aggregated row; packed coefficients out.
int genknapsackcut(MipWork *mip, WorkerContext *worker, const char *types, const double *lb, const double *ub,
                   const double *x, const KnapsackPrep *prep, int n, double rhs, const int32_t *ind,
                   const double *dense, void *work, int *outcnt, double *outrhs, int32_t *outind, double *outval,
                   int zero, WorkCounter *counter);
// Strong Chvatal-Gomory cut of an aggregated row; dense coefficients out.
int genstrongcgcut(MipWork *mip, const int32_t *flags, int n, const int32_t *ind, const double *dense,
                   const double *lb, const double *ub, const double *x, double rhs, double minefficacy,
                   double inttol, const int32_t *vub, int ncols, void *work, int *outcnt, double *outrhs,
                   int32_t *outind, double *outdense, WorkCounter *counter);
// The mixing-cut row store of one call of the separator.
int newmixingstore(Env *env, MipWork *mip, MixingStore **out, int rowsperpath, int extsize, int cutrows);
void resetmixingstore(MixingStore *store);
void freemixingstore(Env *env, MixingStore **store);
int addmixingrow(Env *env, MixingStore *store, int n, int rank, const int32_t *ind, const double *dense, void *none,
                 WorkCounter *counter, double rhs);
int genmixingcuts(NodeHandle *node, WorkerContext *worker, const double *x, const double *rowrhs,
                  const MirAggWork *rows, const char *types, const int32_t *vub, MixingStore *store, void *work,
                  int *ncuts, WorkCounter *counter);

}  // namespace tvk
