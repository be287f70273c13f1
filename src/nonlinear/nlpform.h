// The NLP form of a model: minimise f(x) over all columns subject to one
// row l <= g(x) <= u per constraint and the column bounds, and its
// evaluation in the model's own column and row numbering.
//
// f(x) = objective constant + c'x + 1/2 sum q_k x(r_k) x(s_k) over the
// stored quadratic objective terms. Rows, in this order: the linear rows,
// the second-order cones (-t^2 + sum x_i^2 <= 0), the quadratic
// constraints, the bilinear constraints and one row f(x) - y = 0 per
// nonlinear-constraint record. Bounds at or beyond +-1e30 are infinite.
//
// The derivatives of NL-type records come from the problem data's
// NlDerivData, which must exist with its Hessian pattern whenever the
// model has such records. Jacobian and Hessian have a pattern mode and a
// value mode that visit the entries in the same order, so that the k-th
// value belongs to the k-th pattern entry; patterns may repeat a position,
// and the consumer adds repeated entries.
//
// Work (null: not counted) is charged per block as the routines state.
#pragma once

#include <cstdint>

#include "runtime/vtime.h"

namespace tvk {

struct Model;
struct RandState;

// Sizes and entry counts of the NLP, always; with the four bound outputs
// (collb, colub, rowlo, rowup: all given or all null; the row arrays may
// be null when there are no rows) also the bounds,
// then the start point and the objective sense (+1 minimise, -1 maximise)
// when their outputs are given. The start point advances the model's
// random state. The counts are exact for the patterns below.
void nlpgetshape(Model *model, int *ncols, double *collb, double *colub, double *start, int *nrows, double *rowlo,
                 double *rowup, int64_t *jacnnz, int64_t *hessnnz, double *sense);

// A random value inside [lb, ub] around a centre chosen from the bounds,
// at most 1 away from it; lb for a fixed column.
double randstartvalue(RandState *rand, double lb, double ub);

// The largest violation of a row bound by the row functions at x and of a
// column bound by x (0 when nothing is violated; a NaN row value or point
// entry counts as violated by 1e100). Both are 1e100 until computed; 0 or
// 10001 (scratch not available).
int nlpmaxviolation(Model *model, const double *x, double *rowviol, double *colviol);

double nlpobjval(Model *model, int ncols, const double *x, WorkCounter *work);
void nlpobjgrad(Model *model, int ncols, const double *x, double *grad, WorkCounter *work);
// g(x) for all nrows rows.
void nlpconstrvals(Model *model, int nrows, int ncols, const double *x, double *values, WorkCounter *work);

// Pattern mode (values null): (row, column) pairs into rows and cols; x
// is not read. Value mode: the entries at x into values; rows and cols
// are not touched.
// Returns the number of entries.
int64_t nlpjacobian(Model *model, int ncols, const double *x, int32_t *rows, int32_t *cols, double *values,
                    WorkCounter *work);

// The Hessian of sigma f + sum_i y_i g_i: pattern mode when values is
// null, value mode otherwise. capacity is the room in the output arrays;
// an NL-type record whose entries do not fit ends the routine. In value
// mode a limit reached inside an NL-type record (its code then stands in
// the model's status) ends the routine as well. Returns the number of
// entries written.
int64_t nlphessian(Model *model, const double *x, const double *y, int64_t capacity, int32_t *rows,
                   int32_t *cols, double sigma, double *values, WorkCounter *work);

}  // namespace tvk
