// "No cut" answers of the generators that are not in this tree yet (see
// pending_agg41.h).
#include "cuts/pending_agg41.h"

namespace tvk {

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
