#include "presolve/prestat.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int getvarprestat(Model *model, int, int, const int *, int32_t *) {
  return unbuilt(model->env, "presolve status of variables");
}

int getprefixval(Model *model, int, int, const int *, double *) {
  return unbuilt(model->env, "values of variables fixed by presolve");
}

}  // namespace tvk
