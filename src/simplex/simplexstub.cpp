// Stand-ins for the dual simplex until it is built. Nothing in this build
// creates a dual pricing record, so its free routine only meets empty slots.
#include "simplex/simplex.h"

#include "env/errors.h"
#include "lp/lpwork.h"
#include "model/model.h"

namespace tvk {

template <class T> int dualsimplex(Model *model, WorkCounter *) { return unbuilt(model->env, "the dual simplex"); }
template int dualsimplex<double>(Model *model, WorkCounter *work);
template int dualsimplex<quad>(Model *model, WorkCounter *work);

template <class T> int dualstart(Model *model, const int32_t *, WorkCounter *) {
  return unbuilt(model->env, "the dual simplex start");
}
template int dualstart<double>(Model *, const int32_t *, WorkCounter *);
template int dualstart<quad>(Model *, const int32_t *, WorkCounter *);

int allocdualpricing(LpWork *lp) { return unbuilt(lpenv(lp), "the dual pricing record"); }

void freedualpricing(LpWork *lp) {
  if (lp && (lp->dualpricing || lp->dualpricingquad)) unbuilt(lpenv(lp), "freeing the dual pricing record");
}

}  // namespace tvk
