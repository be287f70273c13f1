#include "mip/adaptrows.h"

namespace tvk {

int isadaptrow(const AdaptRowMap *map, int row) {
  if (!map || !map->adaptive || row < 0 || row >= map->nrows) return 0;
  return map->adaptive[row] != 0 ? 1 : 0;
}

}  // namespace tvk
