/*
 * Sets both columns to -1 and clears the four present flags; coefficients and right-hand sides
 * stay unwritten, so test present before reading them.
 */
#include "mip/pending_bilinear.h"

namespace tvk {

int mccormickrows(const Model *, const double *, const double *, int, int *x, int *y, int *present, double *,
                  double *, double *, double *, double, double, int) {
  *x = *y = -1;
  for (int r = 0; r < 4; r++) present[r] = 0;
  return 0;
}

}  // namespace tvk
