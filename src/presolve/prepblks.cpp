// Clique blocks and the block-aware row reductions of the MIP presolve.
#include "presolve/prepcliqs.h"

namespace tvk {

// Not built yet: finds nothing.
int prepcliqueblocks(PresolveModel *, Env *, WorkTimer *) { return 0; }

}  // namespace tvk
