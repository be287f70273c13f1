#include "mip/rowdrop.h"

#include <cmath>

#include "runtime/vtime.h"

namespace tvk {

namespace {

// Reduced costs this small bound nothing: the column may be basic.
constexpr double RCTOL = 1e-9;

}  // namespace

int rowdroppable(int n, const int32_t *cols, const double *coefs, const char *types, const double *lb,
                 const double *ub, const double *rc, WorkCounter *counter, double rhs, double gap) {
  if (!(gap >= 0) || !(gap < 1e30) || !rc) return 0;
  double act = 0;
  int k = 0;
  for (; k < n; k++) {
    int j = cols[k];
    double a = coefs[k];
    if (a == 0) continue;
    double l = lb[j], u = ub[j], d = rc[j];
    char t = types ? types[j] : 'C';
    // A semi-continuous or semi-integer column may also sit at 0, outside
    // its bounds.
    if (t != 'C' && t != 'B' && t != 'I') break;
    bool integral = t != 'C';
    // The objective rises by at least d per unit away from the bound the
    // column sits at, so no improving point lies farther than gap / |d|.
    if (d > RCTOL && l > -1e30) {
      double reach = l + gap / d;
      if (integral) reach = std::floor(reach + 1e-5);
      if (reach < u) u = reach;
    } else if (d < -RCTOL && u < 1e30) {
      double reach = u + gap / d;
      if (integral) reach = std::ceil(reach - 1e-5);
      if (reach > l) l = reach;
    }
    double b = a > 0 ? u : l;
    if (b >= 1e30 || b <= -1e30) break;
    act += a * b;
  }
  if (counter) counter->work += 4.0 * (k + 1);
  if (k < n) return 0;
  return act <= rhs + 1e-9 * (1 + std::fabs(rhs)) ? 1 : 0;
}

}  // namespace tvk
