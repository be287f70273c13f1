#include "heuristics/pump.h"

namespace tvk {

// The pump is not written yet: it finds nothing.
int feaspumpheur(NodeHandle *, MipRelax *, WorkCounter *) { return 0; }

}  // namespace tvk
