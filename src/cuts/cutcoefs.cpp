#include "cuts/cutcoefs.h"

#include <cmath>

namespace tvk {

void dropsmallcutcoefs(const double *lb, const double *ub, int *cnt, double *rhs, int32_t *ind, double *val,
                       double threshold) {
  int kept = 0;
  for (int k = 0; k < *cnt; k++) {
    double a = val[k];
    if (std::fabs(a) >= threshold) {
      ind[kept] = ind[k];
      val[kept++] = a;
      continue;
    }
    if (a == 0.0) continue;
    // The dropped term is bounded by the bound that makes it smallest; an
    // infinite one leaves nothing valid of the row.
    double bound = a > 0 ? lb[ind[k]] : ub[ind[k]];
    if (std::fabs(bound) >= 1e30) {
      *cnt = 0;
      *rhs = 0.0;
      return;
    }
    *rhs -= a * bound;
  }
  *cnt = kept;
}

}  // namespace tvk
