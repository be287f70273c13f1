// Stand-ins for the symmetry reductions of the
// MIP presolve until they are built: each finds nothing and changes
// nothing, so that presolve runs on without it.
#include "presolve/prepcliqs.h"

namespace tvk {

int prepsymmtrans(Env *, PresolveModel *) { return 0; }

}  // namespace tvk
