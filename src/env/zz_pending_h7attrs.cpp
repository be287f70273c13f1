// TEMPORARY stand-in for the violation summary of another branch (see
// zz_pending_h7attrs.h); delete this file when the owner's version is
// merged. Until then the violation summaries of a MIP solution answer
// "Unsupported operation".
#include "env/zz_pending_h7attrs.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int printviolations(Model *model, const double *, ViolationSummary *, int) {
  return unbuilt(model->env, "violation summaries of a solution");
}

}  // namespace tvk
