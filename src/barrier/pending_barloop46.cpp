// Stand-ins for barrier entries that are not built yet.
#include "barrier/pending_barloop46.h"

#include "barrier/barwork.h"
#include "env/errors.h"
#include "model/model.h"

namespace tvk {

// The iterative Newton solver does not exist yet, so the decision is
// always "off": every Newton system is solved with the factor.
void updateiterativemode(Model *, BarrierWork *work, BarrierFactor *) { work->iterativemode = 0; }

int buildfactoredqmodel(Model *model, Model **split, WorkCounter *) {
  *split = nullptr;
  return unbuilt(model->env, "barrier on a quadratic objective with off-diagonal terms (factored-Q model)");
}

int mapfactoredqsol(Model *model, Model *, WorkCounter *) {
  return unbuilt(model->env, "mapping the factored-Q model's solution back");
}

}  // namespace tvk
