// Stand-ins for the quadratic and nonlinear presolve: the reductions find
// nothing and change nothing, so that presolve runs on without them.
#include "presolve/prepquad.h"


namespace tvk {

int prepnonlinear(Env *, PresolveModel *, int, int, int) { return 0; }

}  // namespace tvk
