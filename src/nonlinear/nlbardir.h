// The search direction of the nonlinear barrier: the right-hand side of the
// primal-dual Newton system, its solution through the factorised KKT
// matrix, the error a step leaves in the system, and iterative refinement.
//
// A step (dx, ds, dp, dq; dy, dzL, dzU), held in the primal and dual layouts
// of NlBarLayout, solves one equation per residual block:
//
//   r_x   (H + dw I + zeta diag(proxweight)) dx + J^T dy - dzL + dzU   all variables
//   r_c   J dx + ds - dp + dq - dc dy                                  all rows
//   r_s   y ds + s dy                                                  inequality rows
//   r_zL  (x - l) dzL + zL dx                                          lower-bounded variables
//   r_zU  (u - x) dzU - zU dx                                          boxed variables
//   r_p   (rho - y) dp - p dy                                          all rows, restoration
//   r_q   (rho + y) dq + q dy                                          equality rows, restoration
//
// ds, dp, dq, dzL and dzU are eliminated, which leaves the KKT matrix of
// nlbarkkt.h in (dx, dy). zeta is 0 in normal mode. Every entry of a
// direction outside its block's range is exactly 0.
#pragma once

#include "nonlinear/nlbarstate.h"
#include "runtime/vtime.h"

namespace tvk {

struct Model;
struct NlpData;
struct NlpEvalWork;
struct NlBarKkt;

// Scratch vectors of the direction routines, owned by the caller (the
// state of the run); nothing here is allocated per call.
struct NlBarDirWork {
  double *reducedrhs;   // [n + m] right-hand side of the reduced system
  double *reducedsol;   // [n + m] its solution (dx, dy)
  double *corrprimal;   // [primallen] primal part of a refinement correction
  double *corrdual;     // [duallen] dual part of a refinement correction
  double *savedprimal;  // [primallen] primal direction before the last correction
  double *saveddual;    // [duallen] dual direction before the last correction
  double *refinerhs;    // [residuallen] residual of the current direction, solved for the next correction
  double *scratch1;     // [n + m] H dx, then J dx in its last m entries
  double *scratch2;     // [n + m] J^T dy
};

// Fills the whole residual vector (the right-hand side of the Newton
// system) at the iterate. grad is the objective gradient of the evaluation;
// in restoration mode the proximal gradient of the state takes its place.
// cx holds the row values c(x), jty the product J^T y. A complementarity
// entry is exactly 0 when its distance to the bound is at most 1.2 machine
// epsilons relative to the bound (to rho for the elastic blocks).
void nlbarresidual(const NlpData *data, const double *grad, const double *cx, const NlBarLayout *layout,
                   const NlBarState *state, const double *jty, const double *primal, const double *dual,
                   double *residual, WorkCounter *work);

// Solves the Newton system for the right-hand side rhs through the KKT
// factor of kkt and recovers the full step into dprimal and ddual (every
// entry written). Uses reducedrhs and reducedsol of dirwork. 0 or the error
// of the KKT solve.
int nlbarreducedsolve(Model *model, const NlpData *data, const NlBarLayout *layout, const NlBarState *state,
                      NlBarKkt *kkt, const double *primal, const double *dual, const double *rhs, double *dprimal,
                      double *ddual, const NlBarDirWork *dirwork, WorkCounter *work);

// out = rhs minus the left-hand sides of the system at the step, with the
// Hessian and Jacobian triplets of ws and the regularisations dw and dc.
// *abserr is the infinity norm of out, *relerr that over the infinity norm
// of rhs (0 / 0 for a zero rhs), *linres the 1-norm of the row residual
// without the dc term. Uses scratch1 and scratch2 of dirwork.
void nlbarsteperror(const NlpData *data, const NlpEvalWork *ws, const NlBarLayout *layout, const NlBarState *state,
                    double dw, double dc, const double *primal, const double *dual, const double *rhs,
                    const double *dprimal, const double *ddual, double *out, double *abserr, double *relerr,
                    double *linres, const NlBarDirWork *dirwork, WorkCounter *work);

// Solves for rhs and refines the step with at most five corrections,
// keeping the step before a correction that made the relative error grow.
// Sets state->steplinres to the row residual the step leaves and
// *inaccurate when the absolute error exceeds 0.1 and the relative error
// 0.01 (also when they are NaN); a first relative error above 1e100 counts
// as inaccurate with all three measures 1e100. 0 or the error of a solve,
// the direction then being incomplete.
int nlbardirection(Model *model, const NlpData *data, const NlpEvalWork *ws, const NlBarLayout *layout,
                   NlBarState *state, NlBarKkt *kkt, const double *primal, const double *dual, const double *rhs,
                   double *dprimal, double *ddual, int *inaccurate, const NlBarDirWork *dirwork, WorkCounter *work);

}  // namespace tvk
