// The breakpoints of one approximated function constraint, apart from the
// piecewise-linear relation they become.
#pragma once

#include <cstdint>

namespace tvk {

struct GcTranslate;
struct GenConstr;

// The breakpoints of one function constraint y = f(x) that is not fixed
// and not linear: the period reduction (new columns and row), the points
// in scratch A (x from double offset wm->gcmaxpieces + 1, y from
// 2 wm->gcmaxpieces + 1; the scratch grows when they do not fit), and the
// out-of-range filter and jump clipping. *col and [*lo, *hi] receive the
// column and box the relation is written over, *count the number of
// points (0 when the constraint needs no relation). 0 or an error code;
// bound changes may set t.infeasible.
int gcfuncpoints(GcTranslate &t, const GenConstr *g, int *col, double *lo, double *hi, int64_t *count);

}  // namespace tvk
