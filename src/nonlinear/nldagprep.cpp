// Stand-ins for the passes of the expression-DAG presolve until they are
// built: a model whose DAG reaches them is refused as unsupported.
#include "nonlinear/nldagprep.h"

#include "env/env.h"
#include "env/errors.h"
#include "nonlinear/nldag.h"
#include "nonlinear/nlexprobj.h"
#include "nonlinear/nlrecord.h"
#include "presolve/prepmodel.h"

namespace tvk {

int propagatenldag(Env *env, PresolveModel *, WorkCounter *) {
  return unbuilt(env, "bound propagation over the expression DAG");
}

// The crushing path reaches only the source model here, so the quadratic
// equations of the presolved model are not consulted.
int nlcompletesol(Env *env, Model *model, double *x, const int32_t *colmap) {
  return completeauxvalues(env, model, nullptr, x, colmap);
}

void freeprepnldag(Env *env, PresolveModel *pm) {
  if (pm) freenldag(env, &pm->nldag);
}

}  // namespace tvk
