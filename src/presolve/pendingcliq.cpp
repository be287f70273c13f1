// Stand-ins for the clique, edge-colouring and symmetry reductions of the
// MIP presolve until they are built: each finds nothing and changes
// nothing, so that presolve runs on without it.
#include "presolve/prepcliqs.h"

namespace tvk {

int prepedgecolor(Env *, PresolveModel *) { return 0; }
int prepsmallcliques(PresolveModel *, Env *, WorkTimer *) { return 0; }
int prepbitcliques(PresolveModel *, Env *, WorkTimer *, int) { return 0; }

}  // namespace tvk
