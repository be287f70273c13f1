// Stand-ins for the piecewise-linear simplex until it is built.
#include "lp/variants.h"

#include "env/errors.h"
#include "lp/lpwork.h"
#include "model/model.h"

namespace tvk {

// The work counter is left unnamed because nothing is solved or charged.
template <class T> int pwlsimplex(Model *model, WorkCounter *) {
  return unbuilt(model->env, "the piecewise-linear simplex");
}
// These match the extern declarations in the header, so callers in other units link against them.
template int pwlsimplex<double>(Model *, WorkCounter *);
template int pwlsimplex<quad>(Model *, WorkCounter *);

int installpwlstart(Model *model, const int *, const int *, double *, const double *) {
  return unbuilt(model->env, "starts of a piecewise-linear objective");
}

// Returns void, so here the result of unbuilt is dropped.
void setpwlpiece(LpWork *lp, int, int) { unbuilt(lpenv(lp), "pieces of a piecewise-linear objective"); }

}  // namespace tvk
