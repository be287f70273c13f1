#include "nonlinear/nlcopy.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int addnlasgenconstrs(Model *model, int, NlConstr *const *) {
  return unbuilt(model->env, "nonlinear constraints as general constraints");
}

int addnlconstrcopies(Model *model, int, NlConstr *const *, const int *) {
  return unbuilt(model->env, "copies of nonlinear constraints");
}

int markmodelnlconstrcols(Model *model, int32_t *) {
  return unbuilt(model->env, "columns of nonlinear constraints");
}

}  // namespace tvk
