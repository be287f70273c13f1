// The variable-bound choice of a separation round, as the cut loop hands it
// to the knapsack separators. It belongs in cuts/cuts.h; until that header
// carries it, the knapsack code reads it from here (the same definition, so
// that both may meet in one program). Include this file only where
// cuts/cuts.h is not included.
#pragma once

#include <cstdint>

namespace tvk {

// The variable-bound choice of a separation round: for every column and then
// every model row, the index of the implication giving its tightest variable
// lower (lb) / upper (ub) bound at the point, -1 where none (filled by
// findbestimplbds).
struct VbChoice {
  const int32_t *lb;
  const int32_t *ub;
};

}  // namespace tvk
