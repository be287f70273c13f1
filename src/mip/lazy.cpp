#include "mip/lazy.h"

#include "mip/mip.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"

namespace tvk {

void getlazyvalues(Model *model, int first, int count, const int *list, int32_t *out) {
  if (count < 0) {
    first = 0;
    count = model->pdata ? model->pdata->numconstrs : 0;
    list = nullptr;
  }
  for (int i = 0; i < count; i++) out[i] = model->lazy ? model->lazy[list ? list[i] : first + i] : 0;
}

void trimlazyattr(Model *model) {
  if (!model->lazy) return;
  int m = model->pdata ? model->pdata->numconstrs : 0;
  for (int i = 0; i < m; i++)
    if (model->lazy[i] != 0) return;
  envfreep(model->env, &model->lazy);
}

}  // namespace tvk
