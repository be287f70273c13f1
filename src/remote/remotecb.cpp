#include "remote/remotecb.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int remotecbget(Model *model, int, int, void *) { return unbuilt(model->env, "remote callback queries"); }

int remotecbproceed(Model *model) { return unbuilt(model->env, "remote callback actions"); }

int remotecbsolution(Model *model, const double *) { return unbuilt(model->env, "remote callback solutions"); }

int remotecblazy(Model *model, int, const int *, const double *, char, double) {
  return unbuilt(model->env, "remote lazy constraints");
}

int remotecbstoponemultiobj(Model *model, int) { return unbuilt(model->env, "remote multi-objective pass control"); }

}  // namespace tvk
