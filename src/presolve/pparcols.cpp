// The parallel-column operations of the linked form and the aggregation of
// classes of parallel columns.
#include "presolve/preppar.h"

namespace tvk {

// Not built yet.
const ParOps *linkedcolops(int) { return nullptr; }
int prepparcolclasses(ParContext *, const ParClasses *) { return 0; }

}  // namespace tvk
