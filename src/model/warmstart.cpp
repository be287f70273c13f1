#include "model/warmstart.h"

#include "lp/lp.h"
#include "model/model.h"
#include "runtime/malloc.h"

namespace tvk {

void freewarmstartrecord(Env *env, WarmStart **pws) {
  if (!pws || !*pws) return;
  WarmStart *ws = *pws;
  envfree(env, ws->basis);
  envfree(env, ws->start);
  envfree(env, ws->dualnorms);
  freesparsevec(env, &ws->rowact);
  envfree(env, ws);
  *pws = nullptr;
}

void freewarmstart(Model *model) {
  freewarmstartrecord(model->env, &model->warmstart);
  model->fingerprint = 0;
}

}  // namespace tvk
