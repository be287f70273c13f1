// Stand-ins for the nonlinear presolve until it is built. Nothing copies
// nonlinear constraints into a working model in this build, so the free
// routines only ever meet empty slots.
#include "nonlinear/nldagprep.h"

#include "env/errors.h"
#include "presolve/prepmodel.h"

namespace tvk {

int prepsplitnlexprs(Env *env, PresolveModel *, int, WorkCounter *) {
  return unbuilt(env, "splitting the nonlinear constraints of a presolve working model");
}

int buildnldag(Env *env, PresolveModel *, WorkCounter *) {
  return unbuilt(env, "the expression DAG of a presolve working model");
}

int nldagtonlconstrs(Env *env, PresolveModel *, WorkCounter *) {
  return unbuilt(env, "nonlinear constraints from an expression DAG");
}

int nlcompletesol(Env *env, Model *, double *, const int32_t *) {
  return unbuilt(env, "completing solutions from nonlinear constraints");
}

void freeprepnldag(Env *env, PresolveModel *pm) {
  if (pm && pm->nldag) unbuilt(env, "freeing the expression DAG of a presolve working model");
}

}  // namespace tvk
