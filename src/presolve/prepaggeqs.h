// Equality aggregation: doubleton equations a1 x1 + a2 x2 = b eliminate one
// column in favour of the other, and equations whose activity range one
// binary splits evenly make every other column a function of that binary.
// A sweep decides its substitutions row by row into a map and applies them
// together at its end.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct PresolveModel;
struct WorkCounter;

// Quadratic mode: 0 admits no column with quadratic terms, 1 admits those
// only in the linear part of quadratic constraints, 2 all of them (0 is
// used whenever TORV_PAR_PREQSUBST is 0). Rows 0..nrows-1 when rows is
// null. *status 3 when the model is infeasible (row or column in the
// verdict). 0, 10001 or a service's error.
int prepaggregateeqs(PresolveModel *pm, Env *env, int mode, int nrows, const int32_t *rows, int *status);
// The same on the rows changed since the last visit (the work stacks).
int prepaggregateeqsdirty(PresolveModel *pm, Env *env, int mode, int *status);
// Follows the map (target + 1 per column, 0 for none) from *col to its
// final target, pointing every column met at that target with composed
// scale and shift; *coef becomes coef x S and *adjust grows by coef x T.
void prepaggresolve(double workscale, WorkCounter *counter, int32_t *scratch, int32_t *map, double *scales,
                    double *shifts, int *col, double *coef, double *adjust);
// Settles x = a x + b for column col: *done when the column was fixed (or
// the equation is an identity), *refused when nothing may be concluded,
// *status 3 when it cannot hold (column in the verdict). 0 or an error.
int prepselfsubst(PresolveModel *pm, Env *env, int col, int *status, int *done, int *refused, double a, double b);

}  // namespace tvk
