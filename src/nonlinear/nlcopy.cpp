#include "nonlinear/nlcopy.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int addnlasgenconstrs(Model *model, int, NlConstr *const *) {
  return unbuilt(model->env, "nonlinear constraints as general constraints");
}

}  // namespace tvk
