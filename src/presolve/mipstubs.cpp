// Stand-ins for the reductions of mipstubs.h: until they are written they
// find nothing and change nothing, so that presolve runs on without them.
#include "presolve/mipstubs.h"

namespace tvk {

int prepxorred(PresolveModel *, Env *) { return 0; }

}  // namespace tvk
