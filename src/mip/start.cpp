#include "env/errors.h"
#include "mip/mip.h"
#include "model/model.h"

namespace tvk {

int processmipstarts(Model *model, int, WorkCounter *) { return unbuilt(model->env, "MIP starts"); }

int minobjoverbounds(double, Model *model, const double *, const double *, const char *, double *) {
  return unbuilt(model->env, "the least objective over the bounds");
}

}  // namespace tvk
