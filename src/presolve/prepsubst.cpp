// Stand-ins for the substitution and coefficient presolve: until they are
// built they find nothing and change nothing, so that presolve runs on
// without them.
#include "presolve/prepsubst.h"

namespace tvk {

int prepredundant(PresolveModel *, Env *) { return 0; }
int preppenalty(PresolveModel *, Env *) { return 0; }
int preppenalty2(PresolveModel *, Env *) { return 0; }
int preppenalty3(PresolveModel *, Env *) { return 0; }

}  // namespace tvk
