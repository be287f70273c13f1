// The mixing cuts of the MIR aggregation, which are not in this tree yet.
// Until they are built they answer "no cut" (a zero count), so that the
// separator runs through them with the default levels; the mixing store is
// never made (null) and takes no rows.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct MipWork;
struct NodeHandle;
struct WorkerContext;
struct WorkCounter;
struct MixingStore;
struct MirAggWork;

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
