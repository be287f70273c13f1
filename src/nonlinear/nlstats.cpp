// Nonlinear-constraint records are not kept by this build (see
// nlrecord.cpp): a model without records has an empty constant range, and
// a record is never met.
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

int nlconstrargvar(const NlConstr *) {
  unbuilt(nullptr, "nonlinear-constraint records");
  return -1;
}

}  // namespace tvk
