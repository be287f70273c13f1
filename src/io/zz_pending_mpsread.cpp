// TEMPORARY definition of the call the MPS reader makes that no area
// provides yet. The lead deletes this file and zz_pending_mpsread.h once
// the nonlinear-constraint area has it.
#include "io/zz_pending_mpsread.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int addnlconstr(Model *model, const char *, int, char, int, int, int, const int *, const double *, double) {
  return unbuilt(model ? model->env : nullptr, "adding nonlinear constraints");
}

}  // namespace tvk
