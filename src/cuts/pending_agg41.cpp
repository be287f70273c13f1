// "No cut" answers of the generators that are not in this tree yet (see
// pending_agg41.h).
#include "cuts/pending_agg41.h"

namespace tvk {

int genknapsackcut(MipWork *, WorkerContext *, const char *, const double *, const double *, const double *,
                   const KnapsackPrep *, int, double, const int32_t *, const double *, void *, int *outcnt, double *,
                   int32_t *, double *, int, WorkCounter *) {
  *outcnt = 0;
  return 0;
}

int genstrongcgcut(MipWork *, const int32_t *, int, const int32_t *, const double *, const double *, const double *,
                   const double *, double, double, double, const int32_t *, int, void *, int *outcnt, double *,
                   int32_t *, double *, WorkCounter *) {
  *outcnt = 0;
  return 0;
}

int newmixingstore(Env *, MipWork *, MixingStore **out, int, int, int) {
  *out = nullptr;
  return 0;
}

void resetmixingstore(MixingStore *) {}

void freemixingstore(Env *, MixingStore **store) { *store = nullptr; }

int addmixingrow(Env *, MixingStore *, int, int, const int32_t *, const double *, void *, WorkCounter *, double) {
  return 0;
}

int genmixingcuts(NodeHandle *, WorkerContext *, const double *, const double *, const MirAggWork *, const char *,
                  const int32_t *, MixingStore *, void *, int *ncuts, WorkCounter *) {
  *ncuts = 0;
  return 0;
}

}  // namespace tvk
