// Stand-ins for the expression-DAG presolve until it is built: models whose
// nonlinear constraints hold expressions are refused as unsupported.
#include "nonlinear/nldagprep.h"

#include "env/env.h"
#include "env/errors.h"
#include "nonlinear/nldag.h"
#include "nonlinear/nlexprobj.h"
#include "nonlinear/nlrecord.h"
#include "presolve/prepmodel.h"

namespace tvk {

int buildnldag(Env *env, PresolveModel *pm, WorkCounter *) {
  // Only expression records make a DAG; function records stay as they are.
  bool expr = false;
  for (int k = 0; k < pm->nnlconstrs && !expr; ++k) expr = nlconstrisexpr(pm->nlconstrs[k]);
  if (!expr || env->OptimalityTarget == 1) return 0;
  return unbuilt(env, "the expression DAG of a presolve working model");
}

// No DAG is built yet (see buildnldag), so its passes are never reached.
int rewritenldag(Env *env, PresolveModel *, WorkCounter *) { return unbuilt(env, "rewriting the expression DAG"); }
int flushnldagpairs(Env *env, PresolveModel *, WorkCounter *) {
  return unbuilt(env, "rows collected by the expression DAG");
}
int propagatenldag(Env *env, PresolveModel *, WorkCounter *) {
  return unbuilt(env, "bound propagation over the expression DAG");
}
int presolvenldagadv(Env *env, PresolveModel *, WorkCounter *) { return unbuilt(env, "presolve of the expression DAG"); }

// Duplicate nonlinear constraints are not looked for yet: none is removed.
int removeduplicatenlconstrs(Env *, PresolveModel *, WorkCounter *) { return 0; }

int nldagtonlconstrs(Env *env, PresolveModel *, WorkCounter *) {
  return unbuilt(env, "nonlinear constraints from an expression DAG");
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
