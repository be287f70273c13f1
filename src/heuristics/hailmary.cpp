#include "heuristics/hailmary.h"

namespace tvk {

int hailmaryheur(NodeHandle *, WorkerContext *, RandState *, double *objout, WorkCounter *) {
  if (objout) *objout = 1e100;
  return 0;
}

}  // namespace tvk
