// Stand-ins for the piecewise-linear and the QP simplex until they are
// built. Nothing in this build creates a QP work record, so its free
// routine only ever meets empty slots.
#include "lp/variants.h"

#include "env/errors.h"
#include "lp/lpwork.h"
#include "model/model.h"

namespace tvk {

template <class T> int pwlsimplex(Model *model, WorkCounter *) {
  return unbuilt(model->env, "the piecewise-linear simplex");
}
template <class T> int qpsimplex(Model *model, WorkCounter *) { return unbuilt(model->env, "the QP simplex"); }
template int pwlsimplex<double>(Model *, WorkCounter *);
template int pwlsimplex<quad>(Model *, WorkCounter *);
template int qpsimplex<double>(Model *, WorkCounter *);
template int qpsimplex<quad>(Model *, WorkCounter *);

int installpwlstart(Model *model, const int *, const int *, double *, const double *) {
  return unbuilt(model->env, "starts of a piecewise-linear objective");
}

void setpwlpiece(LpWork *lp, int, int) { unbuilt(lpenv(lp), "pieces of a piecewise-linear objective"); }

int resolvefrombasis(Model *model, int, const int *, const int *, WorkCounter *) {
  return unbuilt(model->env, "the warm re-solve from a basis");
}

int allocqpwork(LpWork *lp) { return unbuilt(lpenv(lp), "the QP work record"); }

void freeqpwork(LpWork *lp) {
  if (lp && (lp->qpwork || lp->qpworkquad)) unbuilt(lpenv(lp), "freeing the QP work record");
}

}  // namespace tvk
