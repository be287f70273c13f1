// Services on the LP working record between and inside simplex runs:
// installing a start, keeping the best basis seen, restarting after
// numerical trouble, rescaling a huge objective, and the check of an
// optimal scaled solution in the unscaled model with its re-solve.
#pragma once

namespace tvk {

struct LpWork;
struct Model;

// Puts the given basis (statuses in the record's codes, columns then rows)
// into the record; values strictly between their bounds make superbasic
// variables. The value arrays are the caller's working arrays, in the
// user's scale, and are scaled in place (the column values only when no
// sign-flipped copy was needed). Either status array null changes nothing.
// 0 or 10001.
int installstart(LpWork *lp, const int *cstat, const int *rstat, double *x, double *slack);
// Saves the current basis as the good basis unless a better one is kept;
// flag 0 for the primal simplex, 1 for the dual.
void savebasisstatus(LpWork *lp, int flag);
// Brings the record back to a clean run after numerical trouble and picks
// the remedy; *method (may be null) is the simplex of the driver, in and
// out. 0, 100001 (no restart possible with the warm basis), or the error
// of the switch to binary128.
int restartrun(LpWork *lp, int *method);
// Scales the objective down by a power of two when the basic costs are
// huge; 1 when it did.
int rescalebig(LpWork *lp);
// After an optimal scaled solve: 1 in *resolve when the unscaled solution
// breaks the tolerances and the record was unscaled for a re-solve with
// the simplex in *method. Returns the result of the quality computation
// (or 0 when the check does not apply, also when the record cannot give
// the measures).
int checkunscaled(Model *model, int *method, int *resolve);
// Takes the record to the model's own units for a run from its current
// basis: the basis is saved as the one to come back to, the run starts
// afresh with a recheck of its basic solution and no basis is saved any
// more. A record without scale factors is only reset.
void unscalelpwork(Model *model);
// Scales the record again after a re-solve without scaling that did not
// end optimal and goes back to the saved basis; 0 or the error of the
// scaling.
int rescalelpwork(Model *model);
// Puts the saved basis back and starts a run from it with the parameter's
// iteration limit.
void restoresavedbasis(LpWork *lp);

}  // namespace tvk
