// Build-time conversions of the working model: semi-continuous columns,
// the move of a lone quadratic constraint into the objective, and the
// objective granularity of a MIP build.
//
// Only what keeps the meaning of the model runs today: semi-continuous
// columns are refused (dropping their semantics would change the model),
// while the quadratic-constraint move and the granularity analysis are
// optimisations whose absence leaves the constraint as an ordinary
// quadratic constraint and the granularity unknown (0).
#include "env/errors.h"
#include "presolve/prepmodel.h"

namespace tvk {

int prepsemiconvert(Env *env, PresolveModel *, const ProblemData *) {
  return unbuilt(env, "presolve of semi-continuous and semi-integer columns");
}

int prepseminegparts(Env *env, PresolveModel *) {
  return unbuilt(env, "presolve of semi-continuous columns with a negative part");
}

int prepqcmove(Env *, PresolveModel *, const ProblemData *, int *moved) {
  *moved = 0;
  return 0;
}

int prepobjgransetup(Env *, PresolveModel *, const ProblemData *, int32_t **rowmarks) {
  *rowmarks = nullptr;
  return 0;
}

int prepobjgranfinish(Env *, PresolveModel *, const ProblemData *, const int32_t *) { return 0; }

}  // namespace tvk
