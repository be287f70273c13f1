// The Newton-system solves of the barrier with the normal-equation factor
// (normsolve.cpp) and the dense items kept out of A*Theta*A' (densecol.cpp).
//
// The Newton system in augmented form, over the n columns and one slack per
// row (A' = [A S], the slack of an '=' row empty):
//   -D*dx + A''*dy = r_x   (n + m rows; the cone block H on the cone members)
//    A'*dx         = r_y   (m rows)
// is solved through A'*Theta*A''*dy = r_y + A'*Theta*r_x with Theta = 1/D
// (BarrierWork::diag = D, diaginv = Theta), then dx = Theta*(A''*dy - r_x).
// Dense items either sit as extra rows m + k of the factored matrix, whose
// diagonal is -D of the item (extended system, the unknown is the item's dx),
// or are brought back by one rank-one update of the factor per item
// (product form, BarrierFactor::densecols set).
#pragma once

namespace tvk {

struct Model;
struct BarrierWork;
struct BarrierFactor;
struct WorkCounter;

// ---- normal-equation solves and refinement (normsolve.cpp) ----

// Solves the augmented system for right-hand sides rx [n + m] and ry [m]:
// dx [n + m], dy [m, with ndense more entries used as scratch]. dx serves
// as scratch for the scaled right-hand side, so it must not be rx. 0 or an
// error code of the factor's solve.
int solvenewton(Model *model, BarrierWork *work, BarrierFactor *factor, double *dx, double *dy, const double *rx,
                const double *ry, WorkCounter *counter);
// in = [dx; dy] (n + 2m) -> out_x = A''*dy - D*dx (cone members: - H*dx),
// out_y = A'*dx.
void augmentedproduct(Model *model, BarrierWork *work, const double *in, double *out, WorkCounter *counter);
// residual [m] = rhs - A'*Theta*A''*dy (H^-1 on the cone members); scratch
// holds n + m doubles.
void normalresidual(Model *model, BarrierWork *work, const double *dy, const double *rhs, double *residual,
                    double *scratch, WorkCounter *counter);
// Plain iterative refinement of a solved direction toward the record's
// refinement target: at most 5 corrections, each kept only when it lowers
// the squared residual by 1%. pnorm/dnorm: norms of the final residuals of
// the bottom and top blocks. 0 or the status of a failing solve.
int refinenewton(Model *model, BarrierWork *work, BarrierFactor *factor, double *dx, double *dy, const double *rx,
                 const double *ry, double *pnorm, double *dnorm, WorkCounter *counter);
// Symmetric quasi-minimal-residual refinement on the augmented system,
// preconditioned by solvenewton; never returns a point with a larger
// residual than the given one. 0, 10001 or the status of a failing solve.
int refinekrylov(Model *model, BarrierWork *work, BarrierFactor *factor, double *dx, double *dy, const double *rx,
                 const double *ry, double *pnorm, double *dnorm, WorkCounter *counter);

// ---- dense items (densecol.cpp) ----

// Chooses the dense items of the model: sets densecol, the cones' conepos,
// denselist, ndense and densecones of the record. 0, 10001 or the status of
// the separator search; a limit hit records its status on the model and
// leaves no dense item.
int detectdensecols(Model *model, BarrierWork *work, WorkCounter *counter);
// After a numeric factorisation of the extended system: replaces the dense
// rows by one rank-one update of the m x m factor per item. 0 or 10001.
int densecolumnupdates(Model *model, BarrierWork *work, BarrierFactor *factor);
// Apply the updates built so far to a vector, in order between the forward
// substitution and D^-1, and in reverse before the backward substitution.
void forwardproductform(const BarrierFactor *factor, double *v);
void backwardproductform(const BarrierFactor *factor, double *v);

}  // namespace tvk
