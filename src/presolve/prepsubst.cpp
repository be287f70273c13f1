// Stand-ins for the substitution and coefficient presolve: until they are
// built they find nothing and change nothing, so that presolve runs on
// without them.
#include "presolve/prepsubst.h"

namespace tvk {

int prepsmartdisagg(PresolveModel *, Env *) { return 0; }
int prepdualredundant(PresolveModel *, Env *) { return 0; }
int prepderived(PresolveModel *, Env *) { return 0; }
int prepderived2(PresolveModel *, Env *) { return 0; }
int prepcomponents(PresolveModel *, Env *, WorkTimer *, int *count) {
  *count = 0;
  return 0;
}
int prepbiconnected(PresolveModel *, Env *, WorkTimer *) { return 0; }
int prepmergevubs(Env *, PresolveModel *, WorkTimer *) { return 0; }
int prepvublift(PresolveModel *, Env *, WorkCounter *) { return 0; }
int prepsubexprs(Env *, PresolveModel *, WorkTimer *) { return 0; }
int prepsubexprs2(Env *, PresolveModel *, WorkTimer *) { return 0; }

}  // namespace tvk
