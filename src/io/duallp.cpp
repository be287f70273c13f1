// The LP form of a model's dual: the dual model written by the LP writer.
#include "io/io.h"

namespace tvk {

int writeduallp(Model *model, const char *filename, int *opened) {
  return writedualfile(model, filename, opened, writelp);
}

}  // namespace tvk
