#include "cuts/cuts.h"

#include "env/env.h"
#include "mip/mipwork.h"
#include "model/pdata.h"

namespace tvk {

void getcutbudgets(MipWork *mip, int32_t *cutlimit, int64_t *nzlimit) {
  Env *env = mipenv(mip);
  const ProblemData *p = mip->model->pdata;
  // Larger budgets once the search has restarted after tree nodes (or when
  // the top record asks for them).
  const MipWork *top = mip->top ? mip->top : mip;
  bool extended = top->extcutbudget != 0 || top->treerestarts > 0;
  double g = env->TORV_PAR_CUTGROWTH, e = 0.0;
  if (g == 0) {
    g = extended ? 8 : 4;
    e = extended ? 1000 : 500;
  }
  double h = env->TORV_PAR_CUTNZGROWTH, f = 0.0;
  if (h == 0) {
    h = extended ? 6 : 3;
    f = extended ? 20000 : 5000;
  }
  double c = p->numconstrs * g + e, z = static_cast<double>(p->numnz) * h + f;
  *cutlimit = static_cast<int32_t>(c > 2e9 ? 2e9 : c);
  *nzlimit = static_cast<int64_t>(z > 9e18 ? 9e18 : z);
}

}  // namespace tvk
