// Stand-ins of the uses of the symmetry record until they are built: the
// stored generators merge no orbits and no bounds are shared.
#include "symmetry/symmdetect.h"

namespace tvk {

int symmstabilizerorbits(Env *, const SymmetryRec *, int, int32_t *, const double *, const int32_t *,
                         const int32_t *, int *count, WorkCounter *) {
  if (count) *count = 0;
  return 0;
}
int symmfixroot(MipWork *, const SymmetryRec *, WorkCounter *) { return 0; }

}  // namespace tvk
