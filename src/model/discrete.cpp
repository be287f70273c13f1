#include "model/discrete.h"

#include <cmath>

#include "env/env.h"
#include "model/model.h"
#include "model/pdata.h"
#include "torvek_c.h"

namespace tvk {

namespace {
constexpr int SOS_TYPE2 = 2;
}  // namespace

int markdiscretecols(Env *env, Model *model, const double *x, char *marks) {
  const ProblemData *pd = model->pdata;
  int n = pd->numvars;
  double tol = env->IntFeasTol;
  for (int j = 0; j < n; j++) marks[j] = pd->vtype && pd->vtype[j] != 'C' ? 1 : 0;
  for (int s = 0; s < pd->numsos; s++) {
    // Members are held in weight order: the nonzero members of an SOS2
    // must sit next to each other in it.
    int first = -1, last = -1, nonzero = 0;
    for (int k = pd->sosbeg[s]; k < pd->sosbeg[s + 1]; k++) {
      if (std::fabs(x[pd->sosind[k]]) <= tol) continue;
      if (first < 0) first = k;
      last = k;
      nonzero++;
    }
    int allowed = pd->sostype[s] == SOS_TYPE2 ? 2 : 1;
    if (nonzero > allowed || (nonzero == 2 && last != first + 1)) return TVK_ERROR_DATA_NOT_AVAILABLE;
    for (int k = pd->sosbeg[s]; k < pd->sosbeg[s + 1]; k++)
      if (std::fabs(x[pd->sosind[k]]) <= tol) marks[pd->sosind[k]] = 1;
  }
  return 0;
}

}  // namespace tvk
