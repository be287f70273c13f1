// Stand-ins for the structural presolve reductions: until they are built
// they find nothing and change nothing, so that presolve runs on without
// them.
#include "presolve/prepstruct.h"

namespace tvk {

int prepdualslack(PresolveModel *, Env *) { return 0; }
int prepdominated(PresolveModel *, Env *, WorkTimer *) { return 0; }
int prepsubsume(PresolveModel *, Env *, WorkTimer *) { return 0; }
int prepcliquesubsume(PresolveModel *, Env *, WorkTimer *) { return 0; }
int prepcovers(PresolveModel *, Env *, WorkTimer *) { return 0; }
int prepcancel(PresolveModel *, Env *, int, WorkTimer *) { return 0; }
int prepcancelcols(PresolveModel *, Env *, int, WorkTimer *) { return 0; }
int preplockreduce(PresolveModel *, Env *) { return 0; }
int preptworows(PresolveModel *, Env *, WorkTimer *, int) { return 0; }

}  // namespace tvk
