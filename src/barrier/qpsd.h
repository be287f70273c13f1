// Positive semi-definiteness tests of quadratic forms through a sparse
// L*D*L' of the form (the barrier factor in its Q mode), with the diagonal
// adjustments the factorisation records where a pivot had to be raised.
#pragma once

namespace tvk {

struct Env;
struct Model;
struct WorkCounter;
struct BarrierWork;
struct BarrierFactor;

// Factors the symmetric matrix of count triplets over model variables: a
// diagonal triplet sets the diagonal, an off-diagonal one adds half its
// value on both sides. With adjust the factor records its pivot raises in
// diagadjust. The work record maps factor positions to model variables
// (qwork1 compressed list, qwork2 reverse map, qwork3 position -> variable,
// all int arrays). Both records are null when a limit changed the model's
// status. 0 or an error code.
int factorqmatrix(Model *model, BarrierWork **work, BarrierFactor **factor, int adjust, int count, const int *rows,
                  const int *cols, const double *values, WorkCounter *worktimer);
// Frees a pair (either may be null).
void freepsdcheckrecs(Env *env, BarrierWork *work, BarrierFactor *factor);
// Frees the variable maps of the work record and the per-thread work
// arrays of the factor, keeping the factor for column reads.
void releaseqfactorwork(Env *env, BarrierWork *work, BarrierFactor *factor);
// Column of the unit lower factor at a position as model variables: the
// position's own variable first with 1, then the entries above 1e-10 in
// magnitude; count and pivot 0 when the pivot is zero. vars and coefs hold
// the factor's dimension. 0 always.
int getqfactorcolumn(int position, BarrierWork *work, BarrierFactor *factor, int *count, double *pivot, int *vars,
                     double *coefs);
// The test of one quadratic constraint's form (coefficients of x_i*x_j as
// given); never changes the model. The pair is handed back (also after
// 10020) with dim the dimension and zeropivots the form's nullity.
// objwording selects the objective's messages. 0, 10020 or an error code.
int checkqconstrpsd(Model *model, int objwording, int binflag, int count, const int *rows, const int *cols,
                    const double *values, int *dim, int *zeropivots, BarrierWork **work, BarrierFactor **factor,
                    WorkCounter *worktimer);

// The test of a caller's form with its linear part as a sparse vector
// (lincount entries, room for the form's variables more); within tolerance
// the shifts go into the caller's diagonal triplets with the linear
// compensation. marks is zero over the model variables on entry and on
// exit. 0 or an error code; a form beyond PSDTol leaves adjusted 0.
int checkqpsd(Model *model, int *lincount, int *linvars, double *linvals, int count, const int *rows, const int *cols,
              double *values, int *marks, int binflag, int *adjusted, WorkCounter *worktimer);
// For an objective of binaries only: the variable dominating the eigenvector
// of the smallest eigenvalue of Q + 2 diag(c); -1 when none is found.
int findqdominantvar(Model *model, int *var, WorkCounter *worktimer);
// out (one per model variable, zeroed first): how far each diagonal of the
// objective Q may be lowered while Q stays PSD (negative: must be raised).
int getqdiagreductions(Model *model, double *out, WorkCounter *worktimer);

// Refinements of the adjustments of the exempt (binary) variables; exempt
// is an array over model variables (1 exempt). 0 or an error code.
int dominancebinadjust(Model *model, BarrierWork *work, BarrierFactor *factor, const char *exempt,
                       WorkCounter *worktimer);
int shrinkbinaryshift(Model *model, BarrierWork *work, BarrierFactor *factor, const char *exempt, int findmode,
                      int *found, WorkCounter *worktimer);
int uniformbinaryshift(Model *model, BarrierWork *work, BarrierFactor *factor, const char *exempt, int findmode,
                       int *found, WorkCounter *worktimer);

// The barrier's separable form of a model whose objective Q has
// off-diagonal terms (Q = L*D*L'): the model's variables and rows, one free
// variable and one equation y = L(:,p)'x per pivot whose column of L holds
// more than its own entry, and the objective terms (d_p/2) y_p^2. It
// replaces the model's qsplitmodel; the model's data end unscaled. 0 or
// an error code (the slot then empty).
int buildfactoredqmodel(Model *model, WorkCounter *worktimer);
// Copies the split model's interior result (status, scalar results and the
// leading entries of its vectors, in user scale) to the model. 0 or 10001.
int copyfactoredqsol(Model *model);

// The position -> model variable map of a pair.
const int *qfactorvars(const BarrierWork *work);

}  // namespace tvk
