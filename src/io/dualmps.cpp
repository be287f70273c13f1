// Files of a model's dual: the dual model is built, written by the writer
// of the format and freed again.
#include "env/errors.h"
#include "io/io.h"
#include "io/mpswrite.h"
#include "model/model.h"
#include "torvek_c.h"

namespace tvk {

int writedualfile(Model *model, const char *filename, int *opened, DualWriter writer) {
  TVKmodel *dual = nullptr;
  int rc = TVKdualmodel(reinterpret_cast<TVKmodel *>(model), &dual);
  if (!rc) {
    reinterpret_cast<Model *>(dual)->remote = model->remote;
    rc = writer(reinterpret_cast<Model *>(dual), filename, opened);
  }
  TVKfreemodel(dual);
  return rc;
}

int writedualmps(Model *model, const char *filename, int *opened) {
  return writedualfile(model, filename, opened, writemps);
}

}  // namespace tvk
