// The state of one nonlinear barrier run: the block layout of its iterate
// vectors, its modes and outcomes, and the iterate record that the loop,
// the direction, the line search and the stop test share.
//
// Iterate vectors and their blocks, in order:
//   primal:   x (n), s (m), p (m), q (m)
//   dual:     y (m), zL (n), zU (n)
//   residual: r_x (n), r_c (m), r_s (m), r_zL (n), r_zU (n), r_p (m), r_q (m)
#pragma once

#include <cstdint>

#include "torvek_c.h"

namespace tvk {

// Total lengths and block offsets of the three iterate vectors.
struct NlBarLayout {
  int64_t primallen, duallen, residuallen;
  int64_t x, s, p, q;
  int64_t y, zl, zu;
  int64_t rx, rc, rs, rzl, rzu, rp, rq;
};

enum NlBarMode : int {
  NLBAR_NORMAL = 0,
  NLBAR_RESTORATION = 1,  // feasibility restoration: elastic rows, proximal objective
};

// Outcomes of the stop test besides the public statuses it hands on.
enum NlBarOutcome : int {
  NLBAR_CONTINUE = TVK_LOADED,
  NLBAR_CONVERGED = 18,          // converged in normal mode
  NLBAR_LOCALLYINFEASIBLE = 19,  // converged in restoration mode at an infeasible point
};

// The watchdog and the acceptable-point marker when they are not running.
constexpr int NLBAR_NOT_RUNNING = 2000000000;
constexpr int NLBAR_PINFHISTORY = 10;

// One run's iterate record, zero-filled at creation. The vectors beside
// the scalars are owned by the run.
struct NlBarState {
  int mode;           // NlBarMode
  int switchrequest;  // set when the next step must be a mode switch
  double rho;         // penalty of the elastic variables
  int iterations;
  double mu;       // barrier parameter
  double damping;  // linear damping of one-sided variables: 1e-4 mu in normal mode, 0 in restoration
  double xnorm;        // 2-norm of x
  double elasticnorm;  // 2-norm of (p, q)
  double ynorm;        // 2-norm of y
  double znorm;        // 2-norm of (zL, zU)
  double complavg;     // average complementarity product
  double complmax;     // largest complementarity product, at least 0
  double pinfinf;      // infinity norm of r_c
  double dinfinf;      // infinity norm of r_x
  double complresidual;  // largest infinity norm of r_s, r_zL, r_zU, r_p, r_q
  double steplinres;     // 1-norm of the linearised infeasibility the direction leaves
  double primalinf;      // infinity norm of b - c(x) - s, the rows without elastic variables
  double violation;      // largest row violation in unscaled terms
  double prevpinf;       // pinfinf of the previous iteration (1e100 after a reset)
  double steps[4];       // the last four step lengths, newest first (-1 unset)
  double stepmin;        // smallest of them, -1 while unset
  double stepmax;        // largest of them, -1 while unset
  double bestobj;        // scaled objective of the best feasible point (1e100: none)
  double *bestx;         // [n] the best feasible x
  double bestviolation;  // its violation (1e100: none)
  double dispobj;        // objective in the user's units
  double *xref;          // [n] reference point of the proximal term
  double *proxweight;    // [n] weights of the proximal term
  double zeta;           // weight of the proximal term
  double proxvalue;      // proximal term at the current point
  double proxtrial;      // proximal term at the trial point
  double *proxgrad;      // [n] gradient of the proximal term
  double restoremu;      // mu when restoration mode was entered
  double restorepinf;    // primalinf then
  double pinfhistory[NLBAR_PINFHISTORY];  // last values of primalinf, oldest first
  int watchdog;    // iteration at which the line-search watchdog started, or NLBAR_NOT_RUNNING
  int acceptiter;  // iteration from which the acceptable-point test held, or NLBAR_NOT_RUNNING
  int holdcount;   // consecutive iterations in which mu was held near its target
  // The iterate vectors of the run (layout lengths), its trial point, its
  // search direction and J^T y [n].
  double *primal, *trial, *dual, *residual;
  double *dprimal, *ddual;
  double *jty;
};

}  // namespace tvk
