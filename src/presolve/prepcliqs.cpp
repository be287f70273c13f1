// Stand-in for the presolve clique table until it is built. Nothing creates
// one in this build, so only null ever arrives.
#include "presolve/prepcliqs.h"

#include "env/errors.h"

namespace tvk {

void freeprepcliquetable(Env *env, PrepCliqueTable **table) {
  if (table && *table) unbuilt(env, "freeing the presolve clique table");
}

}  // namespace tvk
