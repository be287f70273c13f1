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
#include "runtime/vtime.h"

namespace tvk {

struct Model;
struct NlpData;

// Offsets of the blocks of the three iterate vectors and their lengths:
//   primal   (n + 3m):     x (n), s (m), p (m), q (m)
//   dual     (2n + m):     y (m), zL (n), zU (n)
//   residual (3n + 4m):    r_x (n), r_c (m), r_s (m), r_zL (n), r_zU (n),
//                          r_p (m), r_q (m)
struct NlBarLayout {
  int64_t primallen;
  int64_t duallen;
  int64_t residuallen;
  int64_t x, s, p, q;
  int64_t y, zl, zu;
  int64_t rx, rc, rs, rzl, rzu, rp, rq;
};

enum NlBarMode : int {
  NLBAR_NORMAL = 0,
  NLBAR_RESTORATION = 1,  // feasibility restoration: elastic rows, proximal objective
};

// Outcomes of nlbartermination besides the public statuses it hands on.
enum NlBarOutcome : int {
  NLBAR_CONTINUE = STATUS_LOADED,
  NLBAR_CONVERGED = 18,            // converged in normal mode
  NLBAR_LOCALLYINFEASIBLE = 19,    // converged in restoration mode at an infeasible point
};

constexpr int NLBAR_PINFHISTORY = 10;

// The part of the barrier loop's iterate record that the measures and the
// stop test read and write.
struct NlBarState {
  int mode;           // NlBarMode
  double rho;         // penalty of the elastic variables
  int iterations;
  double mu;          // barrier parameter
  double xnorm;       // 2-norm of x
  double elasticnorm; // 2-norm of (p, q)
  double ynorm;       // 2-norm of y
  double znorm;       // 2-norm of (zL, zU)
  double complavg;    // average complementarity product
  double complmax;    // largest complementarity product, at least 0
  double pinfinf;     // infinity norm of r_c
  double dinfinf;     // infinity norm of r_x
  double complresidual;  // largest infinity norm of r_s, r_zL, r_zU, r_p, r_q
  double primalinf;   // infinity norm of b - c(x) - s, the rows without elastic variables
  double violation;   // largest row violation in unscaled terms
  double prevpinf;    // pinfinf of the previous iteration (1e100 after a reset)
  double stepmin;     // smallest of the last four step lengths, -1 while unset
  double stepmax;     // largest of them, -1 while unset
  double pinfhistory[NLBAR_PINFHISTORY];  // last values of primalinf, oldest first
  int acceptiter;     // iteration from which the acceptable-point test held, 2000000000: none
};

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
