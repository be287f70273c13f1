// Stand-ins for the primal and dual simplex until they are built. Nothing in
// this build creates a pricing record, so the free routines only ever meet
// empty slots.
#include "simplex/simplex.h"

#include "env/errors.h"
#include "lp/lpwork.h"
#include "model/model.h"

namespace tvk {

template <class T> int dualsimplex(Model *model, WorkCounter *) { return unbuilt(model->env, "the dual simplex"); }
template <class T> int primalsimplex(Model *model, WorkCounter *) {
  return unbuilt(model->env, "the primal simplex");
}
template int dualsimplex<double>(Model *model, WorkCounter *work);
template int dualsimplex<quad>(Model *model, WorkCounter *work);
template int primalsimplex<double>(Model *model, WorkCounter *work);
template int primalsimplex<quad>(Model *model, WorkCounter *work);

template <class T> int dualstart(Model *model, const int32_t *, WorkCounter *) {
  return unbuilt(model->env, "the dual simplex start");
}
template <class T> int primalstart(Model *model, const int32_t *, WorkCounter *) {
  return unbuilt(model->env, "the primal simplex start");
}
template int dualstart<double>(Model *, const int32_t *, WorkCounter *);
template int dualstart<quad>(Model *, const int32_t *, WorkCounter *);
template int primalstart<double>(Model *, const int32_t *, WorkCounter *);
template int primalstart<quad>(Model *, const int32_t *, WorkCounter *);

int allocdualpricing(LpWork *lp) { return unbuilt(lpenv(lp), "the dual pricing record"); }
int allocprimalpricing(LpWork *lp) { return unbuilt(lpenv(lp), "the primal pricing record"); }

void freedualpricing(LpWork *lp) {
  if (lp && (lp->dualpricing || lp->dualpricingquad)) unbuilt(lpenv(lp), "freeing the dual pricing record");
}

void freeprimalpricing(LpWork *lp) {
  if (lp && (lp->primalpricing || lp->primalpricingquad)) unbuilt(lpenv(lp), "freeing the primal pricing record");
}

}  // namespace tvk
