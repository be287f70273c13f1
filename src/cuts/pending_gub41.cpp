// Stand-in for the knapsack row relaxation until the preparation code is
// built: the empty knapsack, on which the cover separators find nothing.
#include "cuts/pending_gub41.h"

namespace tvk {

void buildknapsackrow(MipWork *, const char *, const double *, const double *, const double *, const VbChoice *,
                      const int32_t *, const int32_t *, const int32_t *, const int32_t *, double rhs, int sign,
                      const int32_t *, const double *, int, int, const int32_t *, const double *, int *outlen,
                      int32_t *, double *, double *outrhs, int32_t *, WorkCounter *) {
  *outlen = 0;
  *outrhs = sign * rhs;
}

}  // namespace tvk
