#include "heuristics/heuristics.h"
#include "heuristics/submiprepair.h"

namespace tvk {

// The partition heuristic on the whole model is not written yet: it finds
// nothing.
int partitionheur(Model *, int, int, WorkCounter *) { return 0; }

int repairmipsol(MipWork *mip, double *x, double *objective, WorkCounter *counter) {
  return repairsolsubmip(mip, x, objective, counter);
}

}  // namespace tvk
