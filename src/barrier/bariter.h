// The first steps of the interior-point iteration on the working record:
// products with the constraint matrix, the residuals and measures of an
// iterate, its scaling diagonal and Newton right-hand sides (barvec.cpp);
// the bounds as the iteration sees them (barbounds.cpp); the stop test,
// the histories and the best iterate (barterm.cpp).
//
// The primal vector holds n columns and then one slack per row; a row that
// is not '=' has the slack +1 in its row (A x + s = tau b).
#pragma once

namespace tvk {

struct Env;
struct Model;
struct BarrierWork;
struct BarrierFactor;
struct WorkCounter;

// out_i = (A x)_i plus the row slack x_(n+i) unless row i is '='.
void rowproduct(Model *model, BarrierWork *work, const double *x, double *out, WorkCounter *counter);
// out_j = (A'y)_j for the columns, out_(n+i) = y_i unless row i is '='.
void colproduct(Model *model, BarrierWork *work, const double *y, double *out, WorkCounter *counter);
// Both products in one sweep over the column-wise matrix.
void bothproducts(Model *model, BarrierWork *work, const double *x, const double *y, double *ax, double *aty,
                  WorkCounter *counter);
// Complementarity and column right-hand sides of the predictor (j = 0) or
// of corrector j >= 1 with centring target.
void correctorrhs(Model *model, BarrierWork *work, int j, WorkCounter *counter, double target);
// Residuals, measures, objectives, best bound, free-column regularisation,
// scaling diagonal and predictor right-hand side of the current iterate.
void barrierresidual(Model *model, BarrierWork *work, int updatecones, WorkCounter *counter);
// Moves the dual slacks toward their centred values within the slack of
// the dual residual (only without cones).
void balancecompl(BarrierWork *work);

// Implied bounds of free columns, loose upper bounds, bound types, the
// cone-bound and upper-bound ranges and the widths of doubly bounded
// columns. 0 or 10001.
int prepbarbounds(Model *model, BarrierWork *work, WorkCounter *counter);
// Moves every finite nonzero lower bound outside the cones to 0, folding
// it into the right-hand sides, the costs and the objective constant.
void shiftlowerbounds(Model *model, BarrierWork *work);

// 1 to continue, else the status that ends the run.
int barriertermination(Model *model, BarrierWork *work, WorkCounter *counter);
// Appends the iteration to the histories and saves the iterate when it is
// the best so far (always when force is set). 0 or 10001.
int recorditeration(Env *env, BarrierWork *work, int force);
// 1 when the current iterate beats the saved one of the set (0: scaled
// measures and compl, 1: raw measures and mu).
int isbetteriterate(BarrierWork *work, int set);
// Larger of the relative primal and dual residuals of an iteration (the
// set's minima for a negative iteration).
double relresidualof(BarrierWork *work, int iteration, int set);
// Raises the projection of the run's total work.
void projectbarrierwork(Model *model, BarrierWork *work, BarrierFactor *factor, WorkCounter *counter);

}  // namespace tvk
