// Conflict analysis of propagation: the reason history of bound changes and
// the aggregation of reasons into a conflict row. Not built yet: no
// conflict record is ever made, so propagation never reaches these.
#include "env/errors.h"
#include "node/prop.h"

namespace tvk {

int addconflicthist(Env *env, ConflictRec *, int, int, char, int, double) {
  return unbuilt(env, "conflict analysis of propagation");
}

int findconflicthist(Env *env, const ConflictRec *, int, char, int *found) {
  *found = 0;
  return unbuilt(env, "conflict analysis of propagation");
}

int setconflictstart(Env *env, ConflictRec *, int, int) { return unbuilt(env, "conflict analysis of propagation"); }

int analyzeconflict(NodeHandle *, WorkerContext *, PropCtx *c, const double *, const double *, double *const[2],
                    double *const[2], int *stored, WorkCounter *) {
  if (stored) *stored = 0;
  return unbuilt(c->env, "conflict analysis of propagation");
}

int propnonlinearsetup(Env *env) {
  return unbuilt(env, "propagation of quadratic, single-product and function constraints");
}

}  // namespace tvk
