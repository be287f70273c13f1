// Putting back the general-constraint names a file write hid.
#include "io/io.h"
#include "model/genconstr.h"
#include "model/model.h"
#include "model/pdata.h"

namespace tvk {

int restoregenconstrnames(Model *model) {
  ProblemData *pd = model->pdata;
  for (int i = 0; pd && i < pd->numgenconstrs; i++) pd->genconstrs[i]->name = pd->genconstrs[i]->savedname;
  return 0;
}

}  // namespace tvk
