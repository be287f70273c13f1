// Stand-ins for the root services until they are in place: each takes its
// nothing-found path so that the root cut rounds run on to their end.
#include "mip/pending_rcut40.h"

namespace tvk {

int rootsymmetry(Env *, MipWork *, NodeHandle *, int, int *done, WorkCounter *) {
  if (done) *done = 0;
  return 0;
}

int checkqobjrestart(NodeData *, MipWork *, WorkCounter *) { return 0; }

int keeproundedpoint(Env *, NodeData **, WorkCounter *) { return 0; }

int rootbranchloop(NodeHandle **, WorkerContext *, MipRelax *, int, int, int, WorkCounter *, double) { return 0; }

int rootfixrestart(Env *, MipWork *) { return 0; }

}  // namespace tvk
