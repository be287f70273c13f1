// The adaptive-row map of a MIP relaxation: which rows of the relaxation LP
// are adaptive, that is, rows whose coefficients the search recomputes from
// the column bounds. The relaxation model links the map of its MIP so that
// the simplex can treat those rows' slacks with care.
#pragma once

#include <cstdint>

namespace tvk {

struct Model;

struct AdaptRowMap {
  int32_t nrows;   // rows of the relaxation the map covers
  char *adaptive;  // per row: nonzero for an adaptive row
};

// 1 when the row is an adaptive row of the map; 0 for rows outside it and
// for a null map.
int isadaptrow(const AdaptRowMap *map, int row);

// 1 when row of the model lies in one of the blocks of auxiliary rows (for
// the bilinear and the nonlinear constraints) that the MIP set-up appends
// to the problem data, else 0.
int isaddedrow(const Model *model, int row);

}  // namespace tvk
