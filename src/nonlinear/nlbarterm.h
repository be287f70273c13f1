// How the nonlinear barrier judges an iterate: the norms and
// complementarity statistics that drive the barrier parameter, the log and
// the stop test; the count of entries that break the structural invariants
// of the iterate vectors; and the test that decides, before every major
// step, whether the iteration goes on or stops with a status.
//
// The iteration works on the barrier form of NlpData (nlbardata.h): n
// variables ordered one-sided, boxed, free (the one-sided and boxed ones
// have a lower bound, the boxed ones also an upper bound) and m rows ordered
// equalities first, every inequality read c_i(x) <= b_i. Slacks s >= 0 close
// the inequality rows; in restoration mode every row gets an elastic
// variable p_i >= 0 and every equality row one more, q_i >= 0:
// c(x) + s - p + q = b.
#pragma once

#include <cstdint>

#include "env/limits.h"
#include "nonlinear/nlbarstate.h"
#include "runtime/vtime.h"

namespace tvk {

struct Model;
struct NlpData;

// Fills the measure fields of state from the iterate (primal, dual and
// residual vectors) and the barrier row values cx, and appends primalinf to
// its history.
void nlbarmeasures(const NlpData *data, const NlBarLayout *layout, const double *primal, const double *dual,
                   const double *residual, const double *cx, NlBarState *state, WorkCounter *work);

// The number of entries of the given vectors (any may be null) that break an
// invariant of mode: a NaN or infinite value, x not strictly inside its
// bounds, a slack, elastic variable or multiplier on the wrong side of zero
// (or of +-rho in restoration mode), or a nonzero where its block has no
// entry. 0: the iterate is valid. Each entry counts once.
int64_t nlbarcountinvalid(const NlpData *data, const NlBarLayout *layout, int mode, const double *primal,
                          const double *dual, const double *residual, WorkCounter *work, double rho);

// NLBAR_CONTINUE, or the status the run ends with: the model's status word
// when it is no longer 1, 12 on divergence or NaN measures, 7 at the
// iteration limits, a limit of checklimits, NLBAR_CONVERGED, 13 or
// NLBAR_LOCALLYINFEASIBLE at convergence, 12 after four vanishing steps.
int nlbartermination(Model *model, const NlBarState *state, double objective, WorkCounter *work);

}  // namespace tvk
