// The constant range of a model's nonlinear constraints: a model without
// records has an empty range; models never hold records yet (see
// nlrecord.cpp).
#include "nonlinear/nlstats.h"

#include "env/errors.h"
#include "model/model.h"
#include "model/pdata.h"

namespace tvk {

int nlconstantrange(Model *model, double *maxval, double *minval) {
  *maxval = 0.0;
  *minval = 1e100;
  if (!model->pdata || model->pdata->numnlconstrs <= 0) return 0;
  return unbuilt(model->env, "constants of nonlinear constraints");
}

}  // namespace tvk
