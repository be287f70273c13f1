// The barrier form of an NLP and its evaluation.
//
// The nonlinear barrier works on a normalised copy of the NLP form
// (nlpform.h): fixed columns are removed, an upper-only column is held
// negated so that every variable has a lower bound, both bounds or none,
// every '>=' row is negated into a '<=' row, equality rows come first, and
// the objective and the rows may be scaled. The Jacobian and the Hessian
// (lower triangle) are merged, sorted triplets in barrier numbering; an
// entry map sends every NLP pattern entry to its merged entry with the
// sign folded in, so that evaluations only accumulate.
//
// Barrier variable order: lower-only, upper-only, boxed, free columns, each
// in NLP order. Barrier row order: equality, '<=', '>=' rows, each in NLP
// order.
#pragma once

#include <cstdint>

#include "runtime/sort.h"

#include "runtime/vtime.h"

namespace tvk {

struct Env;
struct Model;

// The NLP of a model as nlpgetshape describes it.
struct NlpOutline {
  int32_t ncols;    // N
  int32_t nrows;    // m
  int64_t jacnnz;   // J, entries of the Jacobian pattern
  int64_t hessnnz;  // H, entries of the Hessian pattern
  double *collb;    // [N]
  double *colub;    // [N]
  double *rowlo;    // [m]
  double *rowup;    // [m]
  double *start;    // [N]
  double sense;     // +1 minimise, -1 maximise
};

struct NlpData {
  int32_t ncols;       // N
  int32_t nvars;       // n = N - fixed; -1 until built
  int32_t numonesided; // exactly one finite bound: lower-only, then upper-only
  int32_t numboxed;
  int32_t numfree;
  int32_t numfixed;
  int32_t numlower;    // one-sided + boxed
  int32_t nrows;       // m
  int32_t numeq;       // equality rows
  int32_t numineq;     // '<=' plus '>=' rows
  int64_t numcompl;    // one-sided + 2 boxed + inequality rows
  int64_t jacnnz;      // J
  int64_t hessnnz;     // H
  double *lb;          // [n] barrier bounds
  double *ub;          // [n]
  double *start;       // [n] barrier start point
  double *fixedval;    // [fixed] value of each fixed column
  double *rhs;         // [m] per barrier row, scaled
  int32_t *colmap;     // [N] NLP column -> barrier variable, or ~k for the k-th fixed column
  int32_t *varmap;     // [n] barrier variable -> NLP column
  int32_t *rowmap;     // [m] NLP row -> barrier row
  int32_t *barrowmap;  // [m] barrier row -> NLP row
  double *colsign;     // [N] +1, or -1 for upper-only columns
  double *rowsign;     // [m] +1, or -1 for '>=' rows
  int64_t *jacmap;     // [J] NLP entry -> +-(1-based merged entry), 0 when dropped
  int64_t *hessmap;    // [H] the same for the Hessian
  double objscale;     // 1.0 unless scaled
  double *rowscale;    // [m] per barrier row, or null without row scaling
  double sense;        // copied from the outline
};

struct NlpEvalWork {
  int32_t ncols;          // N
  int32_t nrows;          // m
  double *point;          // [max(N, m)] the point in NLP columns
  double *scratch;        // [max(N, m)] gradient, row values or multipliers in NLP numbering
  double objective;       // scaled objective at the current point
  double *grad;           // [N] scaled gradient in barrier order (n used)
  double *rowvals;        // [m] scaled, signed row values in barrier order
  double trialobjective;  // the same at a trial point
  double *trialrowvals;   // [m]
  double *entryscratch;   // [max(J, H)] derivative values in NLP pattern order
  int64_t jaccount;       // J, then the merged count
  int32_t *jacrows;       // merged Jacobian, barrier numbering, sorted by (row, column)
  int32_t *jaccols;
  double *jacvals;
  int64_t hesscount;      // H, then the merged count
  int32_t *hessrows;      // merged lower triangle (row >= column), sorted by (row, column)
  int32_t *hesscols;
  double *hessvals;
};


// 0, or 10001 (also when N + m exceeds 2,000,000,000; *outline is then null).
int newnlpoutline(Model *model, NlpOutline **outline);
void freenlpoutline(Env *env, NlpOutline **outline);

// A zeroed record with the sizes, n = -1 and objective scale 1; 0 or 10001.
int newnlpdata(Env *env, int32_t ncols, int32_t nrows, int64_t jacnnz, int64_t hessnnz, NlpData **data);
void freenlpdata(Env *env, NlpData **data);

// The arrays of the workspace (null for a zero size); 0 or 10001.
int newnlpevalwork(Env *env, int32_t ncols, int32_t nrows, int64_t jacnnz, int64_t hessnnz, NlpEvalWork **work);
void freenlpevalwork(Env *env, NlpEvalWork **work);

// Fills data and the merged patterns of work from the outline; the model's
// status must be 1 (loaded). 0, 10001, or 10003 for a row that is neither
// an equality nor one-sided (the NLP of a presolved model has none).
int buildnlpdata(Model *model, const NlpOutline *outline, NlpData *data, NlpEvalWork *work);

// x over the N NLP columns: s_j times the barrier value, the fixed value
// for a fixed column.
void nlpdatatoorig(const NlpData *data, const double *xt, double *x);
// vt[k] = s_j v[j] for every barrier variable k of column j.
void nlpdatafromorig(const NlpData *data, const double *v, double *vt);

// Merged Jacobian values at the NLP point x, row scaling applied.
void nlpdatajacvals(Model *model, const NlpData *data, const double *x, const int32_t *mergedrows,
                    double *entryscratch, int64_t mergedcount, double *mergedvals, WorkCounter *work);
// Merged Hessian values of sigma omega f + sum (yt at the barrier row of i)
// r_i d_i g_i at x; untouched when the model's status is no longer 1 after
// the NLP evaluation (a limit was reached).
void nlpdatahessvals(Model *model, const NlpData *data, const double *x, const double *yt, double *multscratch,
                     double *entryscratch, int64_t mergedcount, double *mergedvals, double sigma, WorkCounter *work);

// Point, objective, gradient, row values, Jacobian and Hessian.
void nlpdataevalall(Model *model, const NlpData *data, const double *xt, const double *yt, NlpEvalWork *ws,
                    WorkCounter *work, double sigma);
// Point, gradient, Jacobian and Hessian; objective and row values stay.
void nlpdataevalderivs(Model *model, const NlpData *data, const double *xt, const double *yt, NlpEvalWork *ws,
                       WorkCounter *work, double sigma);
// Point, trial objective and trial row values.
void nlpdataevaltrial(Model *model, const NlpData *data, const double *xt, NlpEvalWork *ws, WorkCounter *work);
// The trial objective and row values become the current ones.
void nlpdataaccepttrial(const NlpData *data, NlpEvalWork *ws);

}  // namespace tvk
