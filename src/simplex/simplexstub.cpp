// Stand-ins for the primal simplex until it is built. Nothing in this build
// creates a primal pricing record, so the free routine only ever meets
// empty slots.
#include "simplex/simplex.h"

#include "env/errors.h"
#include "lp/lpwork.h"
#include "model/model.h"

namespace tvk {

template <class T> int primalsimplex(Model *model, WorkCounter *) {
  return unbuilt(model->env, "the primal simplex");
}
template int primalsimplex<double>(Model *model, WorkCounter *work);
template int primalsimplex<quad>(Model *model, WorkCounter *work);

template <class T> int primalstart(Model *model, const int32_t *, WorkCounter *) {
  return unbuilt(model->env, "the primal simplex start");
}
template int primalstart<double>(Model *, const int32_t *, WorkCounter *);
template int primalstart<quad>(Model *, const int32_t *, WorkCounter *);

int allocprimalpricing(LpWork *lp) { return unbuilt(lpenv(lp), "the primal pricing record"); }

void freeprimalpricing(LpWork *lp) {
  if (lp && (lp->primalpricing || lp->primalpricingquad)) unbuilt(lpenv(lp), "freeing the primal pricing record");
}

}  // namespace tvk
