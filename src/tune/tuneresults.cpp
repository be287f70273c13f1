// The tuning results attached to a tuned model: ranking of the tested
// sets, the record, its queries and the parameter files written from it.
#include "env/env.h"
#include "model/model.h"
#include "runtime/malloc.h"
#include "tune/tune.h"

namespace tvk {

void freetuneresult(Env *env, TuneResult **result) {
  TuneResult *r = *result;
  if (!r) return;
  for (int k = 0; r->logs && k < r->count; k++) envfree(env, r->logs[k]);
  envfree(env, r->logs);
  envfree(env, r->rows);
  envfree(env, r->listparams);
  envfree(env, r->values);
  envfree(env, r->snapshot);
  envfreep(env, result);
}

void droptuneresult(Model *model) {
  if (!model->tuneresult) return;
  freetuneresult(model->env, &model->tuneresult);
  model->env->numtuneresults = 0;
}

}  // namespace tvk
