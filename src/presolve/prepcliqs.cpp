// Stand-ins for the presolve clique table and the probing, clique and
// symmetry reductions until they are built. No table is created, so only
// null ever arrives at the free routine; the reductions find nothing and
// change nothing, so that presolve runs on without them.
#include "presolve/prepcliqs.h"

#include "env/errors.h"

namespace tvk {

int createprepcliquetable(Env *, PresolveModel *) { return 0; }

void freeprepcliquetable(Env *env, PrepCliqueTable **table) {
  if (table && *table) unbuilt(env, "freeing the presolve clique table");
}

int prepedgecolor(Env *, PresolveModel *) { return 0; }
int prepcliqueblocks(PresolveModel *, Env *, WorkTimer *) { return 0; }
int prepsmallcliques(PresolveModel *, Env *, WorkTimer *) { return 0; }
int prepbitcliques(PresolveModel *, Env *, WorkTimer *, int) { return 0; }
int prepprobe0(PresolveModel *, Env *, WorkTimer *, int) { return 0; }
int prepgubprobe(Model *, MipWork *, PresolveModel *, Env *, WorkTimer *, int, int, int, int, int) { return 0; }
int prepsymmtrans(Env *, PresolveModel *) { return 0; }

}  // namespace tvk
