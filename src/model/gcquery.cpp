#include "model/gcquery.h"

#include "env/errors.h"
#include "model/model.h"
#include "model/pdata.h"

namespace tvk {

int getgenconstrtypes(Model *model, int, int, const int *, int32_t *) {
  return unbuilt(model->env, "general constraint types");
}

int getgenconstrnames(Model *model, int, int, const int *, char **) {
  return unbuilt(model->env, "general constraint names");
}

int getfuncopt(Model *model, int, int, const int *, void *, int) {
  return unbuilt(model->env, "function constraint options");
}

int getiisgenconstrforce(Model *model, int, int first, int count, const int *list, int32_t *out) {
  if (count < 0) {
    first = 0;
    count = model->pdata ? model->pdata->numgenconstrs : 0;
    list = nullptr;
  }
  const int32_t *kept = model->iisgenconstrforce;
  for (int i = 0; i < count; i++) out[i] = kept ? kept[list ? list[i] : first + i] : -1;
  return 0;
}

int hashgenconstrs(Model *model, uint64_t *) {
  return unbuilt(model->env, "fingerprint of general constraints");
}

}  // namespace tvk
