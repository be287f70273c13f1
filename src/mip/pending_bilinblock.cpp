/*
 * Returns the empty range [0, 0), so a loop over it does nothing.
 */
#include "mip/pending_bilinblock.h"

namespace tvk {

void bilinblockrows(const ProblemData *, int *first, int *end) { *first = *end = 0; }

}  // namespace tvk
