#include "presolve/probectx.h"

#include "presolve/prepmodel.h"

namespace tvk {

double probeobjbound(const PresolveModel *pm, int dualreductions, const double *lb, const double *ub,
                     const double *obj, int *usable) {
  int ok = 0;
  double z = pm->objconst;
  bool linear = !pm->qdiag && !pm->qbeg && pm->npwlcols <= 0;
  if (linear && pm->cutoff < 5e99 && dualreductions) {
    bool any = false;
    for (int j = 0; j < pm->ncols; j++) {
      double c = obj[j];
      if (c == 0 || pm->colcnt[j] < 0) continue;
      double b = c > 0 ? lb[j] : ub[j];
      if (b <= -1e30 || b >= 1e30) {
        if (usable) *usable = 0;
        return -1e100;
      }
      any = true;
      z = prepsumdown(z, c * b);
    }
    ok = any && z > -1e100 ? dualreductions : 0;
  }
  if (usable) *usable = ok;
  return z;
}

}  // namespace tvk
