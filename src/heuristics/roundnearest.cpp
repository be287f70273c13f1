#include "heuristics/roundnearest.h"

namespace tvk {

int roundnearestheur(NodeHandle *, WorkerContext *, int, double *objout, WorkCounter *, double) {
  if (objout) *objout = 1e100;
  return 0;
}

}  // namespace tvk
