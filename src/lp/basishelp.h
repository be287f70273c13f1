// Helpers of the simplex loops on an LP working record: the FTRAN of the
// entering column, the product of the basis matrix with a vector, the
// accuracy test of the factor with its reaction, and the iteration, time
// and work limits of a run. Column j < n is a structural column of the
// record's matrix; n + i is the slack of row i (the unit vector e_i).
#pragma once

#include "runtime/quad.h"

namespace tvk {

struct LpWork;
struct WorkCounter;

// FTRAN of the column of entercol into pivotcol. mode 1 sets enterdown,
// 0 clears it, any other value keeps it; the column is negated while
// enterdown is set, and the spike is kept with the matching sign. The
// result of the FTRAN.
template <class T> int ftranentercol(LpWork *lp, int mode, WorkCounter *work);
// out (m entries, not cleared) += B v, v indexed by basis position.
template <class T> void basismatvec(const LpWork *lp, const T *v, T *out);
// Tests the factor on basic variable var: *updatelimit receives how many
// basis updates the factor may take before the next test (50 when var is
// not basic). An inaccurate factor asks for a refactorisation, or ends
// the run with status 12 when nothing is left to tighten.
template <class T> void checkftranaccuracy(LpWork *lp, int var, int *updatelimit, WorkCounter *work);
extern template int ftranentercol<double>(LpWork *, int, WorkCounter *);
extern template int ftranentercol<quad>(LpWork *, int, WorkCounter *);
extern template void basismatvec<double>(const LpWork *, const double *, double *);
extern template void basismatvec<quad>(const LpWork *, const quad *, quad *);
extern template void checkftranaccuracy<double>(LpWork *, int, int *, WorkCounter *);
extern template void checkftranaccuracy<quad>(LpWork *, int, int *, WorkCounter *);

// The reaction of checkftranaccuracy to the measured error r.
void ftranaccuracyreaction(LpWork *lp, double r, int *updatelimit);

// 7 when the run's iterations reach the record's iteration limit, 9 when a
// soft time or work limit is reached (not looked at before
// TORV_PAR_SOFTLIMITMINITER iterations, 5 when negative), else 0. The
// soft limits need the timer (may be null).
int checksimplexlimits(const LpWork *lp, const WorkCounter *timer);

}  // namespace tvk
