// A solution handed to a kept search from outside, as distributed MIP gives
// every worker the best known solution: it is mapped into the search's
// space and checked like a MIP start.
#include "env/errors.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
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
  int out = 0;
  return submitmipsol(model, cur, x, 0, 1, 0, &out, nullptr);
}

}  // namespace tvk
