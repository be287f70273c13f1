/*
 * Reports success without doing any work: no row is stored, and the output counts and status come
 * back as 0. The candidate array is null, so check count before reading it.
 */
#include "mip/pending_obbtrows.h"

namespace tvk {

int obbtaddrow(Env *, MipWork *, int, int32_t *, double *, int, int, int, double, double *, WorkCounter *) {
  return 0;
}

int obbtbigmcands(ObbtWork *, MipRelax *, int32_t **rows, int *count, WorkCounter *) {
  *rows = nullptr;
  *count = 0;
  return 0;
}

int obbtbigmrows(MipRelax *, ObbtWork *, int *remaining, int32_t *, int *tightened, int *cutoff, int *processed,
                 int *status, AdaptCons *, WorkCounter *) {
  *remaining = 0;
  *tightened = *cutoff = *processed = 0;
  *status = 0;
  return 0;
}

}  // namespace tvk
