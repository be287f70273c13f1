#include "lp/pwlobj.h"

#include "model/pdata.h"

namespace tvk {

// The count is kept up to date by every rebuild of the pieces.
int countnonconvexpwl(Env *, const ProblemData *pd, int *count) {
  *count = pd ? pd->pwlnnonconvex : 0;
  return 0;
}

}  // namespace tvk
