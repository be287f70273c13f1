// The parallel-row operations of the linked form.
#include "presolve/preppar.h"

namespace tvk {

// Not built yet.
const ParOps *linkedrowops(int) { return nullptr; }

}  // namespace tvk
