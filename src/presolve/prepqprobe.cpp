// GUB probing of the MIP presolve.
#include "presolve/prepcliqs.h"

namespace tvk {

// Not built yet: finds nothing.
int prepgubprobe(Model *, MipWork *, PresolveModel *, Env *, WorkTimer *, int, int, int, int, int) { return 0; }

}  // namespace tvk
