// The advanced generators the MIR aggregation calls on aggregated rows,
// which are not in this tree yet: master knapsack, strong Chvatal-Gomory
// and mixing cuts. Until they are built they answer "no cut" (a zero
// count), so that the separator runs through them with the default
// levels; the mixing store is never made (null) and takes no rows.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct MipWork;
struct NodeHandle;
struct WorkerContext;
struct WorkCounter;
struct KnapsackPrep;
struct MixingStore;
struct MirAggWork;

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
