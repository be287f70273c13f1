#include "heuristics/dive.h"

namespace tvk {

// The dives are not written yet: they find nothing.

int rinsdiveheur(NodeHandle *, WorkerContext *, double *objout, WorkCounter *, double) {
  if (objout) *objout = 1e100;
  return 0;
}

int fixanddiveheur(NodeHandle *, WorkerContext *, MipRelax *, double *, int, double *objout, WorkCounter *, double) {
  if (objout) *objout = 1e100;
  return 0;
}

}  // namespace tvk
