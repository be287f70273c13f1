// The parallel quadratic constraints of the linked form and the shared
// quadratic parts.
#include "presolve/preppar.h"

namespace tvk {

// Not built yet.
const ParOps *linkedqcops(int) { return nullptr; }
int prepparqcbegin(PresolveModel *, Env *) { return 0; }
void prepparqcend(PresolveModel *) {}
int prepparquadshare(ParContext *, const ParClasses *, int *changed) {
  if (changed) *changed = 0;
  return 0;
}

}  // namespace tvk
