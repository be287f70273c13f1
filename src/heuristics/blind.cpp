#include "heuristics/blind.h"

namespace tvk {

int blindheur(NodeHandle *, WorkerContext *, int, double *objout, WorkTimer *, WorkCounter *) {
  if (objout) *objout = 1e100;
  return 0;
}

}  // namespace tvk
