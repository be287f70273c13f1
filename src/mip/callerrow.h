// A row that a caller states over the top record's columns (a user cut, a
// lazy constraint, a cut inherited from an earlier pool), brought into the
// space of the search.
#pragma once

#include <cstdint>

#include "mip/mipbuf.h"

namespace tvk {

struct MipWork;

struct CallerRow {
  MipBuf<int32_t> cols;
  MipBuf<double> vals;
  int count = 0;
  double rhs = 0.0;
  explicit CallerRow(Env *env) : cols(env), vals(env) {}
};

// Crushes the row (len entries, right-hand side rhs) through the record's
// presolve log, with the bounds lb, ub of the presolved columns for the
// clean-up of small coefficients (both may be null); without a log the row
// is copied. 0, 10001, or ROWCRUSH_REFUSED when the presolved model cannot
// express the row (or, without a log, an index lies outside the columns).
int crushcallerrow(MipWork *mip, int len, const int32_t *ind, const double *val, double rhs, const double *lb,
                   const double *ub, CallerRow *out);

}  // namespace tvk
