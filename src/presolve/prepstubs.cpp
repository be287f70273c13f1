// Entries of the reductions that are not written yet. A reduction that is
// not there reduces nothing, so each of these changes nothing and lets
// presolve go on; only the quadratic-constraint steps refuse, because a
// model whose quadratic constraints presolve cannot carry would lose them.
#include "presolve/prepstubs.h"

#include "env/errors.h"
#include "mip/mipwork.h"
#include "model/model.h"
#include "presolve/prepmodel.h"

namespace tvk {

int buildqcmaps(MipWork *mip) { return unbuilt(mip->model->env, "maps of the quadratic-constraint analyses"); }

}  // namespace tvk
