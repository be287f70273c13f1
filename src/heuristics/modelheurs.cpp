#include "heuristics/modelheurs.h"

namespace tvk {

// Not written yet: it finds nothing and succeeds, so that a search never
// fails for it.
int norelheur(MipWork *, Model *, WorkCounter *) { return 0; }

}  // namespace tvk
