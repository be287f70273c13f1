#include "heuristics/redcost.h"

namespace tvk {

int reducedcostheur(NodeHandle *, WorkerContext *, MipRelax *, double *objout, WorkCounter *, double) {
  if (objout) *objout = 1e100;
  return 0;
}

}  // namespace tvk
