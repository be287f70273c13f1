// Stand-in for the mod-k step of presolve: until it is built it finds
// nothing and changes nothing, so that presolve runs on without it.
#include "cuts/cuts.h"

namespace tvk {

int prepmodk(Env *, PresolveModel *, int, int, WorkCounter *) { return 0; }

}  // namespace tvk
