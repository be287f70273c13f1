// Light probing on the binaries of the MIP presolve.
#include "presolve/prepcliqs.h"

namespace tvk {

// Not built yet: finds nothing.
int prepprobe0(PresolveModel *, Env *, WorkTimer *, int) { return 0; }

}  // namespace tvk
