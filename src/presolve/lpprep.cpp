#include "env/errors.h"
#include "model/model.h"
#include "presolve/presolve.h"

namespace tvk {

int presolvelp(Model *model, WorkCounter *, int *, int) { return unbuilt(model->env, "LP presolve"); }

int crushprimalvals(Env *env, PresolveRec *, const double *, double *) {
  return unbuilt(env, "mapping column values into a presolved LP");
}

int crushdualvals(Env *env, PresolveRec *, const double *, double *) {
  return unbuilt(env, "mapping row duals into a presolved LP");
}

int postsolvelp(Model *model, int, WorkCounter *) { return unbuilt(model->env, "postsolve of a presolved LP"); }

double presolveobjconst(Env *env, const PresolveRec *) {
  unbuilt(env, "presolve records");
  return 0.0;
}

// No presolve record is made in this build, so only null ever arrives.
void freepresolverec(Env *env, PresolveRec **rec) {
  if (rec && *rec) unbuilt(env, "freeing a presolve record");
}

}  // namespace tvk
