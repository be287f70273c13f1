#include "heuristics/roundrepair.h"

namespace tvk {

int roundrepairheur(NodeHandle *, WorkerContext *, double *objout, int, WorkCounter *) {
  if (objout) *objout = 1e100;
  return 0;
}

}  // namespace tvk
