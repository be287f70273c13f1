// Rounding with ordered repair: rounds the fractional columns of the
// node's relaxation solution in a direction that keeps protected rows
// satisfied, repairs SOS constraints and, with the search's repair order,
// the rows the rounding broke; no LP solve.
//
// The move primitives work on a point x with its state: row slacks (rhs
// minus activity of the rows in '<' form, '>' rows of the record's model
// taken negated), the slacks of the quadratic constraints followed by
// those of the bilinear ones (rhs minus activity, in each one's own
// sense), and the residuals f(argument) - result of the nonlinear function
// constraints. levels (may be null) is the repair order's level per row,
// then per quadratic and bilinear constraint (MIP_LARGE outside the
// order); nonlinear constraints are always outside it.
#pragma once

#include <cstdint>

namespace tvk {

struct IndexHeap;
struct MipWork;
struct NodeHandle;
struct WorkerContext;
struct WorkCounter;

// Code 6. useorder enables the repair order. *objout (may be null) the
// objective submitted, 1e100 none. 0, 10001 or an error of the submission.
int roundrepairheur(NodeHandle *node, WorkerContext *worker, double *objout, int useorder, WorkCounter *counter);

// Adds delta to x[col] and updates *objective and the state; with a heap,
// every row or constraint that becomes violated and is not held yet is
// inserted with its level as key (heap items: rows, then quadratic and
// bilinear constraints, then nonlinear constraints). 0 or an error code.
int applyshift(MipWork *mip, const int32_t *levels, IndexHeap *heap, double *x, double *rowslack, double *qcslack,
               double *nlres, double *objective, double delta, int col, WorkCounter *counter);
// applyshift of delta rounded away from zero to an integer step for an
// integer column and clipped to the global bounds; nothing below 1e-10.
int applyroundedshift(MipWork *mip, const int32_t *levels, IndexHeap *heap, double *x, double *rowslack,
                      double *qcslack, double *nlres, double *objective, double delta, int col, WorkCounter *counter);
// Moves col to first or second, whichever keeps the protected rows and
// constraints of the column satisfied (all of them without levels, else
// those outside the order), preferring the cheaper one; a column in an
// equality is never moved. *moved 1 when the column moved. 0 or an error.
int tryshift(MipWork *mip, const int32_t *levels, double *x, double *rowslack, double *qcslack, double *nlres,
             double *objective, int col, double first, double second, int *moved, WorkCounter *counter);

// The state of x from the record's model: rowslack (rows), qcslack
// (quadratic then bilinear constraints) and nlres (nonlinear constraints),
// each may be null. 0 or an error of the nonlinear evaluation.
int roundstate(MipWork *mip, const double *x, double *rowslack, double *qcslack, double *nlres, WorkCounter *counter);
// Violation tests of the state: a row in '<' form (an equality both ways),
// a quadratic or bilinear constraint, a nonlinear residual, by sense.
int rowslackviolated(char sense, double slack);
int senseviolated(char sense, double slack);

}  // namespace tvk
