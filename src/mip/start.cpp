#include "env/errors.h"
#include "mip/mip.h"
#include "model/model.h"

namespace tvk {

int processmipstarts(Model *model, int, WorkCounter *) { return unbuilt(model->env, "MIP starts"); }

int minobjoverbounds(double, Model *model, const double *, const double *, const char *, double *) {
  return unbuilt(model->env, "the least objective over the bounds");
}

int addsavedsol(Model *model, const double *) { return unbuilt(model->env, "storing MIP solutions"); }

int completestartsol(Model *model, const double *, double *, int, double *, void *, int, WorkCounter *, double) {
  return unbuilt(model->env, "completing partial solutions");
}

}  // namespace tvk
