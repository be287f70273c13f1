// TEMPORARY: stand-ins for routines of other areas that this branch calls
// before their code is merged. Each only reports what is missing; the
// files of the owning areas replace them, and this file goes at the merge.
#include "env/errors.h"
#include "model/delete.h"
#include "model/model.h"
#include "model/sos.h"

namespace tvk {

// Built with the structural update steps.
// Built with the general-constraint store.
int delgenconstrsinternal(Model *model, int, const int *) {
  return unbuilt(model->env, "deleting general constraints");
}

}  // namespace tvk
