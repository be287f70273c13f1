// Stand-ins for the quadratic and nonlinear presolve. The final clean-up of
// quadratic constraints refuses, because a model whose quadratic
// constraints presolve cannot carry would lose them; the reductions find
// nothing and change nothing, so that presolve runs on without them.
#include "presolve/prepquad.h"

#include "env/errors.h"

namespace tvk {

int prepqcfinal(Env *env, PresolveModel *, int) {
  return unbuilt(env, "the final clean-up of quadratic constraints in presolve");
}

int prepqobjreduce(Env *, PresolveModel *) { return 0; }
int prepnonlinear(Env *, PresolveModel *, int, int, int) { return 0; }
int prepsos(Env *, PresolveModel *, double) { return 0; }
int prepsemicontbounds(Env *, PresolveModel *, double) { return 0; }
int preppwlobj(PresolveModel *, Env *) { return 0; }
int prepqcolstobin(Env *, PresolveModel *, WorkCounter *) { return 0; }
int prepsosreform(Env *, PresolveModel *, int, WorkCounter *) { return 0; }

// No reformulation is sized by them yet: limits of 0 let no column through
// a test against them.
void getsosbigm(Env *, double *limit1, void *, double *limit2) {
  *limit1 = 0.0;
  *limit2 = 0.0;
}

}  // namespace tvk
