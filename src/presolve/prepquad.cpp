// Stand-ins for the quadratic and nonlinear presolve: the reductions find
// nothing and change nothing, so that presolve runs on without them.
#include "presolve/prepquad.h"


namespace tvk {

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
