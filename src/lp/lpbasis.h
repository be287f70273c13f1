// What the model layer reads of the LP working record: whether a solution
// is held, the basis in the model's terms, and the dual norms.
#pragma once

#include <cstdint>

#include "lp/lpres.h"

namespace tvk {

struct LpWork;
struct Model;

// 0 without problem data or with status Loaded; with an LP working record
// whose mask is nonzero, 1 when it holds every bit of mask (1 basis,
// 2 primal values, 4 dual values); else 1 when the model keeps an interior
// solution and the basis bit is not asked for.
int hassolinfo(Model *model, int mask);

// The record's basis statuses of the constraints: after the columns, or,
// for a QP, after numconstrs + 2 x numvars entries.
const int32_t *lprowstatus(const LpWork *lp, int numvars, int numconstrs, int isqp);
// A status of the record (0 or more basic, -1/-4 lower, -2/-5 upper, -3/-6
// free) as a basis code: 0, -1, -2 or -3; flipped swaps lower and upper.
int32_t lpbasiscode(int32_t status, bool flipped);
// 1 when the record's basis belongs to the model's current counts.
int haslpbasis(Model *model);

// Marks the record's row-wise nonbasic matrix out of date after a bound of
// a nonbasic column moved to or from infinity.
void marknonbasicrowsstale(LpWork *lp);

}  // namespace tvk
