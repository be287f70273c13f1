// The simplex driver: runs the primal or dual simplex on a model's LP
// working record, installs a start, decides on sifting, restarts after the
// loops ask for it (primal/dual switch, binary128, slack basis, released
// temporary fixes, a re-solve without scaling), and leaves the status and
// the result summary on the model.
#pragma once

namespace tvk {

struct LpWork;
struct Model;
struct WorkCounter;

// method: -1 automatic, 0 primal, 1 dual. Statuses use the record's codes;
// column and row values are primal values and slacks, duals are reduced
// costs and row duals, all in the user's scale; each may be null. The
// value arrays are the caller's working arrays and may be rescaled.
// Returns an error code (numerical failure is status 12, not an error),
// or 100001 when a required warm basis could not be used.
int runsimplex(Model *model, int method, const int *cstat, const int *rstat, double *x, double *slack,
               const double *coldual, const double *rowdual, WorkCounter *work);

// 1 when the simplex is to stop at its next refactorisation: asked by
// TORV_PAR_REFACTORQUIT once the record has iterated, or by a factor shared
// by strong branching; 0 for a null record or one without model.
int refactorquit(const LpWork *lp);

}  // namespace tvk
