// The nonlinear barrier: a primal-dual interior-point method for a
// continuous nonlinear program, with a backtracking line search, an
// inertia-corrected KKT factorisation and a feasibility restoration mode.
//
// It works on the barrier form of the model (nlbardata.h) and hands back a
// status, a point in the model's columns, the iteration count and the
// objective in minimisation form.
#pragma once

#include "nonlinear/nlbarstate.h"
#include "runtime/vtime.h"

namespace tvk {

struct Env;
struct Model;

// Solves the model's NLP. On entry the outputs become status 11001,
// iterations 0 and objective 1e100; at a normal end status is 18
// (converged), 19 (converged to an infeasible point), 13, 12, 7, 3 or a
// limit's code, and x (the model's columns) holds the point when one is
// returned. 0 or an error code; an error leaves the outputs as they were.
int nlbarsolve(Model *model, int *status, double *x, int *iterations, double *objective, WorkCounter *work);

// Frees the vectors of the state and the state; null is accepted.
void freenlbarstate(Env *env, NlBarState **state);

// One line of the iteration log (after the two header lines when header is
// set), then a poll of the host's callback.
void nlbarlogline(Env *env, int header, const NlBarState *state, double objective, double step, double time);

}  // namespace tvk
