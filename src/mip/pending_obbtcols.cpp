/*
 * Submits nothing: share becomes 0 when given, and success stays untouched.
 */
#include "mip/pending_obbtcols.h"

namespace tvk {

int obbtsetbound(WorkerContext *, int, char, char, int *, double *share, WorkCounter *, double) {
  if (share) *share = 0.0;
  return 0;
}

}  // namespace tvk
