/*
 * Passes solution repair straight to repairsolsubmip and returns its result unchanged.
 */
#include "heuristics/heuristics.h"
#include "heuristics/submiprepair.h"

namespace tvk {

int repairmipsol(MipWork *mip, double *x, double *objective, WorkCounter *counter) {
  return repairsolsubmip(mip, x, objective, counter);
}

}  // namespace tvk
