// Step lengths of the nonlinear barrier: the fraction-to-the-boundary rule
// for the primal and the dual step, the log-barrier merit function, and the
// backtracking line search on merit and row infeasibility with a watchdog
// that lifts the merit test after a run of long backtracking.
#pragma once

#include <cstdint>

#include "nonlinear/nlbardata.h"

namespace tvk {

struct Model;

// Offsets of the blocks of one barrier iterate in its three vectors.
//   primal:   x (n), s (m), p (m), q (m)
//   dual:     y (m), zL (n), zU (n)
//   residual: r_x (n), r_c (m), r_s (m), r_zL (n), r_zU (n), r_p (m), r_q (m)
struct NlBarLayout {
  int64_t primallen, duallen, residuallen;
  int64_t x, s, p, q;
  int64_t y, zl, zu;
  int64_t rx, rc, rs, rzl, rzu, rp, rq;
};

// The watchdog and the acceptable-point marker when they are not running.
constexpr int NLBAR_NOT_RUNNING = 2000000000;

// The fields of the barrier loop's state that the line search reads and
// writes.
struct NlBarState {
  int mode;           // 0 normal, 1 feasibility restoration
  int switchrequest;  // set when the next step must be a mode switch
  double rho;         // penalty of the elastic variables
  int iterations;
  double mu;          // barrier parameter
  double steplinres;  // 1-norm of the linearised infeasibility the direction leaves
  double *xref;       // [n] reference point of the proximal term
  double *proxweight; // [n] weights of the proximal term
  double zeta;        // weight of the proximal term
  double proxvalue;   // proximal term at the current point
  double proxtrial;   // proximal term at the trial point
  int watchdog;       // iteration at which the watchdog started, or NLBAR_NOT_RUNNING
};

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
