#include "mip/savedsols.h"

#include "lp/solrec.h"
#include "model/model.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

void freevectors(Env *env, double ***vecs, int32_t count) {
  if (!*vecs) return;
  for (int32_t i = 0; i < count; i++) envfree(env, (*vecs)[i]);
  envfreep(env, vecs);
}

}  // namespace

void freesavedsols(Env *env, SavedSols *store) {
  SavedSols &s = *store;
  freevectors(env, &s.sols, s.capacity > s.count ? s.capacity : s.count);
  envfreep(env, &s.fingerprints);
  envfreep(env, &s.objvals);
  s.count = 0;
  s.capacity = 0;
  freevectors(env, &s.scensols, s.numscen);
  envfreep(env, &s.scenobjvals);
  s.numscen = 0;
}

void clearsavedsols(Model *model) {
  if (!model || !model->mipresult) return;
  freesavedsols(model->env, &model->mipresult->saved);
}

}  // namespace tvk
