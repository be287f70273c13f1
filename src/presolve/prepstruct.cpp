// Stand-ins for the structural presolve reductions: until they are built
// they find nothing and change nothing, so that presolve runs on without
// them.
#include "presolve/prepstruct.h"

namespace tvk {

int prepknapsack(Env *, PresolveModel *, double, double) { return 0; }
int markbred(MipWork *, PresolveModel *, WorkCounter *) { return 0; }

}  // namespace tvk
