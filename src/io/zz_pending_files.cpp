// TEMPORARY: placeholders for the MPS reader and writer, which are being
// built on another branch. This file is deleted when that work is merged.
#include "env/errors.h"
#include "io/io.h"
#include "model/model.h"

namespace tvk {

Model *readmps(Env *env, const char *) {
  unbuilt(env, "reading MPS files");
  return nullptr;
}

}  // namespace tvk
