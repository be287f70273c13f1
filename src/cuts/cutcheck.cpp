// The violation test every separator applies to a candidate cut.
#include <algorithm>
#include <cmath>

#include "cuts/cutcoefs.h"

namespace tvk {

int iscutviolated(int n, const int32_t *ind, const double *val, char sense, const double *lb, const double *ub,
                  const double *x, double rhs, double reltol, double cnttol) {
  double act = 0.0, amax = 0.0;
  int k = 0;
  for (int t = 0; t < n; t++) {
    int j = ind[t];
    double a = val[t];
    act += a * x[j];
    if ((a > 0 && x[j] > lb[j] + 1e-6) || (a < 0 && x[j] < ub[j] - 1e-6)) {
      amax = std::max(amax, std::fabs(a));
      k++;
    }
  }
  double viol = act - rhs;
  if (sense == '=') viol = std::fabs(viol);
  // Zero relative thresholds alone would call a tight cut violated.
  if (!(viol > 1e-9 * (1.0 + std::fabs(rhs)))) return 0;
  return viol >= reltol * amax && viol >= cnttol * amax * k ? 1 : 0;
}

}  // namespace tvk
