#include "mip/poolsol.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int getxnvalues(Model *model, int, int, const int *, double *) {
  return unbuilt(model->env, "solutions of the MIP solution pool");
}

}  // namespace tvk
