// Row-wise copy of the structural columns that are nonbasic and not fixed,
// kept current at every basis change, from which pivot rows are formed row
// by row. Rows whose entries nearly all share one magnitude store it once
// and keep only a sign bit per entry (compact part after the odd entries).
#pragma once

#include <cstdint>

namespace tvk {

struct NonbasicRowMatrix {
  int32_t valid;      // 1 while the content is current
  int32_t nrow;
  int32_t ncol;
  double sign;        // factor of the entries of columns at upper bound (+1 or -1)
  int64_t *rowbeg;    // the working record's row starts (shared)
  int32_t *rowcount;  // entries stored per row
  int64_t *entryslot; // per column-wise entry: its slot
  int64_t *slotentry; // per slot: the column-wise entry it holds
  int32_t *slotcol;   // column of each slot; bit 31 = negative compact entry
  double *slotval;    // signed value; 0 in the compact part
  int32_t *oddcount;  // per row: entries with their own value (first in the row); null without compact rows
  double *rowmag;     // per row: magnitude of the compact entries, 0 for a plain row
};

constexpr int32_t NBM_NEGBIT = INT32_MIN;  // sign bit of a compact entry
constexpr int32_t NBM_COLMASK = INT32_MAX;

}  // namespace tvk
