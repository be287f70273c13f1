// Stand-ins for barrier routines built elsewhere; each goes when the real
// one reaches this branch.
#include "barrier/pending_barord45.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

// The cone couplings of the normal equations: none are added until the
// cone support exists, and the call is recorded as unsupported.
void coneneighbours(Model *model, BarrierWork *, int, const int *, const int *, int, int *, int *, int *, int *) {
  unbuilt(model->env, "cone couplings of the normal-equations graph");
}

}  // namespace tvk
