/*
 * Builds an environment's map from normalized batch attribute names to their public positions, 0
 * for BatchErrorCode up to 3 for BatchStatus, and swaps it into attrmaps[1] only once complete, so
 * a failed build leaves the former map and count.
 */
#include "env/env.h"
#include "env/errors.h"
#include "runtime/misc.h"
#include "runtime/stringmap.h"
#include "solve/batch.h"

namespace tvk {

namespace {

// The attributes of a batch, in their public order.
const char *const batchattrnames[] = {"BatchErrorCode", "BatchErrorMessage", "BatchID", "BatchStatus"};

}  // namespace

int buildbatchattrmap(Env *env) {
  StrMap *map = nullptr;
  int rc = strmapnew(env, 101, 0, 0, &map);
  if (rc) return rc;
  char norm[NAME_BUF];
  int n = static_cast<int>(sizeof batchattrnames / sizeof batchattrnames[0]);
  for (int i = 0; i < n; i++) {
    normalizename(batchattrnames[i], norm);
    if ((rc = strmapadd(env, map, norm, i))) {
      strmapfree(env, &map);
      return rc;
    }
  }
  strmapfree(env, &env->attrmaps[1]);
  env->attrmaps[1] = map;
  env->numbatchattrs = n;
  return 0;
}

}  // namespace tvk
