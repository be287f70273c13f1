#include "env/errors.h"
#include "lp/lpres.h"
#include "model/model.h"

namespace tvk {

int getfarkas(Model *model, int *, SparseVec *, double *, WorkCounter *) {
  return unbuilt(model->env, "Farkas certificates of infeasible LPs");
}

int getunbdray(Model *model, SparseVec *, WorkCounter *) {
  return unbuilt(model->env, "unbounded rays of unbounded LPs");
}

}  // namespace tvk
