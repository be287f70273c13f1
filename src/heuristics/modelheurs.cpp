#include "heuristics/modelheurs.h"

namespace tvk {

// None of these heuristics is written yet: each finds nothing, reports no
// infeasibility and succeeds, so that a search never fails for one of them.

int infimproveheur(NodeHandle *, WorkerContext *, RandState *, double *objout, WorkCounter *, double) {
  if (objout) *objout = 1e100;
  return 0;
}

int int2binheur(NodeHandle *, WorkerContext *, WorkCounter *, double) { return 0; }

int lurkbdheur(NodeHandle *, double *objout, WorkCounter *) {
  if (objout) *objout = 1e100;
  return 0;
}

int partitionheur(NodeHandle *, WorkerContext *, double *objout, WorkCounter *) {
  if (objout) *objout = 1e100;
  return 0;
}

int partitionfixheur(NodeHandle *, WorkerContext *, RandState *, double *objout, WorkCounter *, double) {
  if (objout) *objout = 1e100;
  return 0;
}

int partrelaxfixheur(NodeHandle *, WorkerContext *, int, double *objout, WorkCounter *) {
  if (objout) *objout = 1e100;
  return 0;
}

}  // namespace tvk
