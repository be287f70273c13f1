// The adaptive-row map of a MIP relaxation: which rows of the relaxation LP
// are adaptive, that is, rows whose coefficients the search recomputes from
// the column bounds. The relaxation model links the map of its MIP so that
// the simplex can treat those rows' slacks with care.
#pragma once

#include <cstdint>

namespace tvk {

struct AdaptRowMap {
  int32_t nrows;   // rows of the relaxation the map covers
  char *adaptive;  // per row: nonzero for an adaptive row
};

// 1 when the row is an adaptive row of the map; 0 for rows outside it and
// for a null map.
int isadaptrow(const AdaptRowMap *map, int row);

}  // namespace tvk
