// Step lengths of the nonlinear barrier: the fraction-to-the-boundary rule
// for the primal and the dual step, the log-barrier merit function, and the
// backtracking line search on merit and row infeasibility with a watchdog
// that lifts the merit test after a run of long backtracking.
#pragma once

#include <cstdint>

#include "nonlinear/nlbardata.h"
#include "nonlinear/nlbarstate.h"

namespace tvk {

struct Model;

// F - mu (sum of the log barrier terms of the bounds, the inequality slacks
// and, in restoration mode, the elastic variables), where F is objective in
// normal mode and proxvalue in restoration mode.
double nlbarmerit(const NlpData *data, const NlBarLayout *layout, int mode, const double *primal, WorkCounter *work,
                  double objective, double proxvalue, double mu);

// Bounds the primal and the dual step by the fraction to the boundary, then
// halves the primal step from there until the trial point passes the merit
// and infeasibility test (lssetting 0 turns the merit test off; -1 and 1
// apply it). A failed search sets state->switchrequest; trial then holds
// its last attempt. Returns 0.
int nlbarlinesearch(Model *model, const NlpData *data, NlpEvalWork *ws, const NlBarLayout *layout, NlBarState *state,
                    int lssetting, const double *primal, const double *dual, const double *dprimal,
                    const double *ddual, double *trial, double *primalstep, double *dualstep, WorkCounter *work);

}  // namespace tvk
