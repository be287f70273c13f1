// The pure-network test: read-only, so presolve may ask it of a large
// candidate before deciding to hand the model over whole.
#include <cmath>

#include "env/env.h"
#include "model/model.h"
#include "model/pdata.h"
#include "variants/network.h"

namespace tvk {

int isnetworklp(Model *model) {
  const ProblemData *pd = model->pdata;
  int m = pd->numconstrs, n = pd->numvars;
  if (m < 1 || n < 1 || 2.0 * n > 2e9) return 8;
  if (pd->vbeg[n - 1] + pd->vlen[n - 1] != 2 * static_cast<int64_t>(n)) return 5;
  for (int i = 0; i < m; i++)
    if (pd->sense[i] != '=') return 3;
  bool shifted = false;
  for (int j = 0; j < n; j++) {
    if (pd->lb[j] <= -1e30) return 4;
    if (pd->vlen[j] != 2) return 5;
    double a = pd->vval[pd->vbeg[j]], b = pd->vval[pd->vbeg[j] + 1];
    if ((a != 1.0 && a != -1.0) || a + b != 0.0) return 6;
    if (pd->lb[j] != 0.0) shifted = true;
  }
  double sum = 0.0;
  bool demand = false;
  for (int i = 0; i < m; i++) {
    sum += pd->rhs[i];
    if (pd->rhs[i] > 1e-10) demand = true;
  }
  if (std::fabs(sum) > model->env->FeasibilityTol) return 2;
  if (!demand) return 7;
  return shifted ? 1 : 0;
}

}  // namespace tvk
