// What presolve's working model keeps of its nonlinear constraints and
// their expression DAG beyond the DAG's own files.
#include "nonlinear/nldagprep.h"

#include "nonlinear/nlexprobj.h"
#include "nonlinear/nldag.h"
#include "presolve/prepmodel.h"

namespace tvk {

// The crushing path reaches only the source model here, so the quadratic
// equations of the presolved model are not consulted.
int nlcompletesol(Env *env, Model *model, double *x, const int32_t *colmap) {
  return completeauxvalues(env, model, nullptr, x, colmap);
}

void freeprepnldag(Env *env, PresolveModel *pm) {
  if (pm) freenldag(env, &pm->nldag);
}

}  // namespace tvk
