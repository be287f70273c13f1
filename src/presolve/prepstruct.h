// Services of the structural MIP presolve that the presolve framework, the
// LP presolve and the simplex start call: the parallel rows and columns
// engine, the dependent-row elimination with its start-basis mode, and the
// two-row bound; and the structural steps of the MIP presolve pass sequence.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct LpWork;
struct ProblemData;
struct MipWork;
struct PresolveModel;
struct WorkCounter;
struct WorkTimer;

// The parallel rows and columns engine: mode 0 rows, 1 and 3 columns, 2
// rows for the range split that keeps split-row slack columns. 0 or a
// status that ends presolve (3 with the two rows in verdict[0] and
// verdict[2], 5 with the two columns in verdict[0] and verdict[1]).
int prepparallel(PresolveModel *pm, Env *env, WorkTimer *timer, int mode, int variant, int restarts);

// What the simplex start, the binary128 simplex and the crossover hand to
// the start-basis mode of finddeprows: the column-wise matrix to use (the
// record's problem data in its internal form), the record whose basis is
// replaced, the candidate variables (index n + i for the slack of row i),
// whether a large dense remainder may be factorised with appended unit
// columns, and the TORV_PAR_CROSSOVERLU setting (-1 automatic, 0 Markowitz
// only, 1 or 2 the ordered second phase; set to 0 on return unless that
// phase ran).
struct InitBasisRequest {
  const ProblemData *matrix;
  LpWork *lpwork;
  int32_t ncand;
  const int32_t *cand;
  int32_t augment;
  int32_t lumode;
};

// Linear dependencies found by an incomplete sparse LU with Markowitz
// pivoting. Mode 1: equality rows of pm that combine others are removed
// (3 when their sides clearly disagree); mode 2: free columns that combine
// others are fixed at 0 (5 when their costs clearly disagree); mode 0
// (pm null): a nonsingular subset of the request's candidates, completed
// by slacks, becomes the basis of the request's record. Returns 0, 3, 5,
// -1000 (light presolve gave up), 10001, 10025, or the code of the user
// callback, presolveprogress or presolvecheck.
int finddeprows(PresolveModel *pm, InitBasisRequest *request, Env *env, WorkTimer *timer, int mode,
                WorkCounter *counter, double workscale);

// A hash of everything that finddeprows in mode 1 reads from the compressed
// working model pm: equal values mean the search would act and charge alike.
uint64_t deprowprint(const PresolveModel *pm);

// The largest (*hi) and smallest (*lo) value of sum g_k x_k over the box
// lb <= x <= ub of the k listed columns intersected with sum h_k x_k >= c:
// -1e100 largest and 1e100 smallest when the intersection is empty, +-1e100
// for an unbounded direction. Bounds at or beyond inf are infinite; s1 and
// s2 are scratch arrays of k doubles; work is charged to pm (unscaled).
void preptworowbound(PresolveModel *pm, int k, const double *g, const double *h, const int32_t *cols,
                     const double *lb, const double *ub, double *s1, double *s2, double c, double inf, double *hi,
                     double *lo);

// Steps of the MIP presolve pass sequence.
// The exact solve of a model left with one row of integer columns with
// integral coefficients: every column of the row is fixed at an optimum.
// tablelimit caps the bytes of the decision table, worklimit the estimated
// work. 0 (solved, or not applicable or too large, nothing changed), 3 (an
// equality that cannot be met, the row in verdict[0]) or the code of the
// fixing.
int prepknapsack(Env *env, PresolveModel *pm, double tablelimit, double worklimit);
// The exact solve of 3 to 7 equality rows over binaries with integral
// nonnegative coefficients and at most one unit-cost slack per row; see
// presolve/prepmarkbred.h.
int prepmarkbred(MipWork *mip, PresolveModel *pm, WorkCounter *counter);
int prepdualslack(PresolveModel *pm, Env *env);
int prepdominated(PresolveModel *pm, Env *env, WorkTimer *timer);
// Rows implied by a row that holds their entries scaled by one factor, and
// clique rows whose pairs another row already excludes, are removed (no
// reduction record). 0, 10001, or the code of presolveprogress or
// presolvecheck.
int prepsubsume(PresolveModel *pm, Env *env, WorkTimer *timer);
int prepcliquesubsume(PresolveModel *pm, Env *env, WorkTimer *timer);
// Subsumption and self-subsuming resolution among clause rows over binary
// columns. 0, 10001, or 3 when a clause became empty (its row in
// verdict[0], the row that emptied it in verdict[2], the column of the
// deleted literal in verdict[1]; the working model otherwise unchanged).
int prepcovers(PresolveModel *pm, Env *env, WorkTimer *timer);
// Nonzero cancellation between rows and over columns in the given variant.
int prepcancel(PresolveModel *pm, Env *env, int mode, WorkTimer *timer);
int prepcancelcols(PresolveModel *pm, Env *env, int mode, WorkTimer *timer);
// The lock-based dual reduction: indicator substitution.
int preplockreduce(PresolveModel *pm, Env *env);
// Two-row reductions on the linked form in the given variant.
int preptworows(PresolveModel *pm, Env *env, WorkTimer *timer, int variant);

}  // namespace tvk
