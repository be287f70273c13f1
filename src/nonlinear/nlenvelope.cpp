#include "nonlinear/nlenvelope.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int nlenvelopes(Model *model, const NlConstr *, const double *, const double *, const double *, const double *,
                int *, int *, int *, double *, double *, double *, double *, WorkCounter *) {
  return unbuilt(model->env, "envelope rows of nonlinear constraints");
}

}  // namespace tvk
