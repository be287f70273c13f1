#include "heuristics/improve.h"

namespace tvk {

int improveheur(NodeHandle *, WorkerContext *, WorkTimer *, double *, double *bestobj, WorkCounter *) {
  *bestobj = 1e100;
  return 0;
}

int improvesol(MipWork *, NodeHandle *, WorkerContext *, const double *, int, int, double *bestobj, WorkCounter *,
               double) {
  *bestobj = 1e100;
  return 0;
}

}  // namespace tvk
