// A solution handed to a kept search from outside, as distributed MIP gives
// every worker the best known solution: it is mapped into the search's
// space and checked like a MIP start, without a MIP-solution callback.
#include "env/errors.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "model/callback.h"
#include "model/model.h"
#include "remote/remotedist.h"
#include "torvek_c.h"

namespace tvk {

int addpoolsoldist(Model *model, const double *x) {
  if (!x) return TVK_ERROR_NULL_ARGUMENT;
  if (model->remote > 0) return remoteaddpoolsol(model, x);
  Model *c = model->presolved ? model->presolved : model;
  MipWork *w = c->mipwork ? c->mipwork : model->mipwork;
  if (!w) return datanotavailable(model);
  MipWork *top = w->top ? w->top : w;
  MipWork *cur = top->current ? top->current : top;
  // The sender found the solution and reported it: no MIP-solution
  // callback runs for it here (outside an optimize none could answer).
  Env *envs[2] = {model->env, mipenv(cur)};
  UserCallback saved[2] = {activecallback(envs[0]), activecallback(envs[1])};
  for (Env *e : envs) setactivecallback(e, nullptr);
  int out = 0;
  int rc = submitmipsol(model, cur, x, 0, 1, 0, &out, nullptr);
  setactivecallback(envs[1], saved[1]);
  setactivecallback(envs[0], saved[0]);
  return rc;
}

}  // namespace tvk
