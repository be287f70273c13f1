// Stand-ins for the structural presolve reductions: until they are built
// they find nothing and change nothing, so that presolve runs on without
// them.
#include "presolve/prepstruct.h"

namespace tvk {

int prepparallel(PresolveModel *, Env *, WorkTimer *, int, int, int) { return 0; }

}  // namespace tvk
