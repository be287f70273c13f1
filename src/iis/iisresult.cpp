/*
 * Manages the IIS record hanging off a model: it is created with a zeroed membership array, filled
 * by a driver, read through getiisresult and released by freeiisresult or dropiisresult. The
 * record owns its membership array and its six force arrays. The force arrays are copies of the
 * model's flags, so later changes to the model's attributes do not alter what the record says it
 * was computed under.
 */
#include "iis/iisresult.h"

#include <cstring>

#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

IisResult *newiisresult(Env *env, int64_t count) {
  auto *iis = envzalloc<IisResult>(env, 1);
  if (!iis) return nullptr;
  iis->nmembers = count;
  // Without its membership array the record is freed again, so a caller gets a complete record or
  // null. A count of zero leaves members null.
  if (count > 0 && !(iis->members = envzalloc<int32_t>(env, static_cast<size_t>(count)))) {
    envfree(env, iis);
    return nullptr;
  }
  return iis;
}

void freeiisresult(Env *env, IisResult **iis) {
  if (!iis || !*iis) return;
  IisResult *r = *iis;
  envfreep(env, &r->members);
  envfreep(env, &r->lbforce);
  envfreep(env, &r->ubforce);
  envfreep(env, &r->constrforce);
  envfreep(env, &r->sosforce);
  envfreep(env, &r->qconstrforce);
  envfreep(env, &r->genconstrforce);
  envfree(env, r);
  *iis = nullptr;
}

void dropiisresult(Model *model) {
  if (model) freeiisresult(model->env, &model->iisresult);
}

namespace {

// The old copy goes first. A missing source counts as success and leaves null.
bool copyforce(Env *env, const int32_t *src, int count, int32_t **dst) {
  envfreep(env, dst);
  if (!src || count <= 0) return true;
  if (!(*dst = envalloc<int32_t>(env, static_cast<size_t>(count)))) return false;
  std::memcpy(*dst, src, sizeof(int32_t) * static_cast<size_t>(count));
  return true;
}

}  // namespace

int copyiisforces(Model *model, IisResult *iis) {
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  bool ok = copyforce(env, model->iislbforce, pd->numvars, &iis->lbforce) &&
            copyforce(env, model->iisubforce, pd->numvars, &iis->ubforce) &&
            copyforce(env, model->iisconstrforce, pd->numconstrs, &iis->constrforce) &&
            copyforce(env, model->iissosforce, pd->numsos, &iis->sosforce) &&
            copyforce(env, model->iisqconstrforce, pd->numqconstrs, &iis->qconstrforce) &&
            copyforce(env, model->iisgenconstrforce, pd->numgenconstrs, &iis->genconstrforce);
  if (ok) return 0;
  // Copies made before the failing one are released too.
  for (int32_t **p : {&iis->lbforce, &iis->ubforce, &iis->constrforce, &iis->sosforce, &iis->qconstrforce,
                      &iis->genconstrforce})
    envfreep(env, p);
  return TVK_ERROR_OUT_OF_MEMORY;
}

int getiisresult(Model *model, const IisResult **out) {
  *out = model->iisresult;
  return 0;
}

}  // namespace tvk
