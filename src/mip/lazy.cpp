#include "mip/lazy.h"

#include "model/model.h"
#include "model/pdata.h"

namespace tvk {

void getlazyvalues(Model *model, int first, int count, const int *list, int32_t *out) {
  if (count < 0) {
    first = 0;
    count = model->pdata ? model->pdata->numconstrs : 0;
    list = nullptr;
  }
  for (int i = 0; i < count; i++) out[i] = model->lazy ? model->lazy[list ? list[i] : first + i] : 0;
}

}  // namespace tvk
