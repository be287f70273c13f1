// TEMPORARY stand-in for the row-wise copy that the MPS writer asks for
// quadratic and bilinear constraints (see zz_pending_mpswrite.h).
#include "io/zz_pending_mpswrite.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int buildrowmatrix(Model *model) { return unbuilt(model ? model->env : nullptr, "row-wise copy of the constraint matrix"); }

}  // namespace tvk
