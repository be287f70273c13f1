// Stand-ins for the reductions of mipstubs.h: until they are written they
// find nothing and change nothing, so that presolve runs on without them.
#include "presolve/mipstubs.h"

namespace tvk {

int prepxorred(PresolveModel *, Env *) { return 0; }
int prepdualboundslinked(PresolveModel *, Env *) { return 0; }
int prepaggregate(PresolveModel *, Env *) { return 0; }
int prepeqaggregate(PresolveModel *, Env *, int *eliminated) {
  *eliminated = 0;
  return 0;
}

}  // namespace tvk
