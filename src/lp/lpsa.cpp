#include "env/errors.h"
#include "lp/lpres.h"
#include "model/model.h"

namespace tvk {

int getsaobj(Model *model, int, int, const int *, double *, double *, WorkCounter *) {
  return unbuilt(model->env, "objective sensitivity ranges");
}

int getsabounds(Model *model, int, int, const int *, double *, double *, double *, double *, WorkCounter *) {
  return unbuilt(model->env, "bound sensitivity ranges");
}

int getsarhs(Model *model, int, int, const int *, double *, double *, WorkCounter *) {
  return unbuilt(model->env, "right-hand-side sensitivity ranges");
}

}  // namespace tvk
