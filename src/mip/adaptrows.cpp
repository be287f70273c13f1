#include "mip/adaptrows.h"

namespace tvk {

int isadaptrow(const AdaptRowMap *map, int row) {
  if (!map || !map->adaptive || row < 0 || row >= map->nrows) return 0;
  return map->adaptive[row] != 0 ? 1 : 0;
}

// The MIP set-up keeps the bilinear and nonlinear constraints in their own
// blocks of the problem data and appends no auxiliary rows for them to the
// matrix, so every matrix row is a row of the problem itself.
int isaddedrow(const Model *, int) { return 0; }

}  // namespace tvk
