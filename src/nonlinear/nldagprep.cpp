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

// The rewrite passes over a built DAG.
int rewritenldag(Env *env, PresolveModel *, WorkCounter *) { return unbuilt(env, "rewriting the expression DAG"); }
int flushnldagpairs(Env *env, PresolveModel *, WorkCounter *) {
  return unbuilt(env, "rows collected by the expression DAG");
}
int presolvenldagadv(Env *env, PresolveModel *, WorkCounter *) { return unbuilt(env, "presolve of the expression DAG"); }

// Duplicate nonlinear constraints are not looked for yet: none is removed.
int removeduplicatenlconstrs(Env *, PresolveModel *, WorkCounter *) { return 0; }

// The crushing path reaches only the source model here, so the quadratic
// equations of the presolved model are not consulted.
int nlcompletesol(Env *env, Model *model, double *x, const int32_t *colmap) {
  return completeauxvalues(env, model, nullptr, x, colmap);
}

void freeprepnldag(Env *env, PresolveModel *pm) {
  if (pm) freenldag(env, &pm->nldag);
}

}  // namespace tvk
