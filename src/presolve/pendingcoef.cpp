// Until the coefficient reductions land the modular substitution makes no
// substitution, so that its callers run on without it.
#include "presolve/pendingcoef.h"

namespace tvk {

int prepmodsubst(PresolveModel *, Env *, int, int, int, int, int *done) {
  *done = 0;
  return 0;
}

}  // namespace tvk
