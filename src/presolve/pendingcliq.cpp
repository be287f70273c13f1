// Stand-ins for the edge-colouring and symmetry reductions of the
// MIP presolve until they are built: each finds nothing and changes
// nothing, so that presolve runs on without it.
#include "presolve/prepcliqs.h"

namespace tvk {

int prepedgecolor(Env *, PresolveModel *) { return 0; }
int prepsymmtrans(Env *, PresolveModel *) { return 0; }

}  // namespace tvk
