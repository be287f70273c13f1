// Scaling and cleaning of derived at-most rows.
#include "node/cleanrow.h"

#include <cmath>

#include "runtime/vtime.h"

namespace tvk {

int cleanrow(Env *, int32_t *ind, double *val, int *n, double *rhs, const double *lb, const double *ub,
             WorkCounter *counter, double scale, double tol) {
  int len = *n, kept = 0;
  double r = scale * *rhs;
  *n = 0;
  *rhs = 0.0;
  for (int k = 0; k < len; k++) {
    double e = scale * val[k];
    int j = ind[k];
    if (std::fabs(e) >= tol) {
      ind[kept] = j;
      val[kept++] = e;
      continue;
    }
    // Dropping e x_j relaxes the row when x_j sits at the bound that
    // minimizes e x_j.
    double b = e > 0 ? lb[j] : ub[j];
    if (std::fabs(b) >= 1e30) return 0;
    r -= e * b;
  }
  *n = kept;
  *rhs = r;
  if (counter) counter->work += 2.0 * len + 2.0 * kept;
  return 0;
}

int scaleandcleanrow(Env *env, int32_t *ind, double *val, int *n, double *rhs, const double *lb, const double *ub,
                     WorkCounter *counter, double tol) {
  double sq = 0.0;
  for (int k = 0; k < *n; k++) sq += val[k] * val[k];
  if (counter) counter->work += *n;
  double norm = std::sqrt(sq);
  return cleanrow(env, ind, val, n, rhs, lb, ub, counter, norm < 1.0 ? 1.0 : 1.0 / norm, tol);
}

}  // namespace tvk
