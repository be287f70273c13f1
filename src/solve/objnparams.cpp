#include "solve/objnparams.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int getobjnparams(Model *model, int, ObjNParams *) {
  return unbuilt(model->env, "per-objective constants, weights, priorities and tolerances");
}

}  // namespace tvk
