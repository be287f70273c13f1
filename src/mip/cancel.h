// Cancellation rows of the MIP set-up: pairs of rows whose combination
// a row i + b row p cancels all but at most two entries. Such a short row is
// implied by the problem without being visible in any one row; it tightens
// global bounds, gives cliques and, once strengthened, a pool cut.
// addcancelrows (mip/root.h) finds the pairs.
#pragma once

#include <cstdint>

namespace tvk {

struct MipWork;
struct WorkCounter;

// Combines a * row i + b * row p over the rows' full entries as a '<' row,
// strengthens and cleans it, tightens the global bounds from it, adds its
// cliques and, when strengthening changed it and Cuts is not 0, stores it
// in the cut pool (cut type 1, rank 1). ind and val have room for the two
// rows together; dense has a slot per column, 0 in every slot, and comes
// back so. *rowsadded and *bdchanges only grow. 0 or an error.
int cancelrowpair(MipWork *mip, int32_t *ind, double *val, double *dense, int i, int p, int *rowsadded,
                  int *bdchanges, double a, double b, WorkCounter *counter);

}  // namespace tvk
