// The pure-network test of the network simplex: read-only, so presolve can
// ask it before the network simplex itself exists.
#include <cmath>

#include "env/env.h"
#include "lp/netcheck.h"
#include "model/model.h"
#include "model/pdata.h"

namespace tvk {

// Tests run from cheap to costly and the first failure decides the code, so a model with several
// defects reports just the earliest test it fails.
int checknetworklp(Model *model) {
  const ProblemData *pd = model->pdata;
  int m = pd->numconstrs, n = pd->numvars;
  // The product is taken in double, so a large n cannot overflow int.
  if (m <= 0 || n <= 0 || 2.0 * n > 2e9) return 8;
  int64_t total = 0;
  for (int j = 0; j < n; j++) total += pd->vlen[j];
  if (total != 2 * static_cast<int64_t>(n)) return 5;
  for (int i = 0; i < m; i++)
    if (pd->sense[i] != '=') return 3;
  bool nonzerolb = false;
  for (int j = 0; j < n; j++) {
    if (pd->lb[j] <= -1e30) return 4;
    // One column of 1 entry and one of 3 also total 4 for n = 2, hence the length test before two
    // values are read.
    if (pd->vlen[j] != 2) return 5;
    double a = pd->vval[pd->vbeg[j]], b = pd->vval[pd->vbeg[j] + 1];
    if (!((a == 1.0 && b == -1.0) || (a == -1.0 && b == 1.0))) return 6;
    if (pd->lb[j] != 0.0) nonzerolb = true;
  }
  double sum = 0.0;
  bool supply = false;
  for (int i = 0; i < m; i++) {
    sum += pd->rhs[i];
    if (std::fabs(pd->rhs[i]) > 1e-10) supply = true;
  }
  if (std::fabs(sum) > model->env->FeasibilityTol) return 2;
  if (supply) return nonzerolb ? 1 : 0;
  return 7;
}

}  // namespace tvk
