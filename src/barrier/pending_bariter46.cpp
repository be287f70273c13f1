// Stand-ins for barrier entries that are not built yet.
#include "barrier/pending_bariter46.h"

namespace tvk {

// The basis-building solve of the barrier crossover does not exist yet, so
// none can be running; its flag in the environment comes with it.
int nestedbasisbuild(Env *) { return 0; }

}  // namespace tvk
