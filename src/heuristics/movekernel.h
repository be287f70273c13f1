// The move kernel of the local-search heuristics: a move state for a point
// (x, row slacks, quadratic-row slacks, nonlinear residuals, SOS nonzero
// counts and first positions) that judges, applies and undoes a move of
// one column in time proportional to that column's entries. Work is
// charged to the optional counter.
//
// Row slacks are rhs minus activity of the MIP record's rows; quadratic
// rows are the quadratic constraints followed by the bilinear ones, with
// the record's quadratic-row senses. A slack is violated below -1e-6, an
// equality slack also above 1e-6; a column is nonzero when |x| > IntFeasTol.
#pragma once

#include <cstdint>

#include "model/pdata.h"

namespace tvk {

struct Model;
struct MipWork;
struct WorkCounter;

// Whether slack s of linear row i is violated: rows are stored as '<' (a
// '>' row negated) unless the data hold un-negated '>' rows, whose slack
// must not be positive; an equality slack is violated both ways.
inline bool rowslackbroken(const ProblemData *pd, int i, double s) {
  char t = pd->sense[i];
  if (t == '=') return s < -1e-6 || s > 1e-6;
  if (t == '>' && pd->gtmarker == 0) return s > 1e-6;
  return s < -1e-6;
}
// Whether slack s of a quadratic row of the given sense is violated.
inline bool quadslackbroken(char sense, double s) {
  if (sense == '=') return s < -1e-6 || s > 1e-6;
  if (sense == '>') return s > 1e-6;
  return s < -1e-6;
}

// Steps t at which c (x+t)^2 + d (x+t) - (c x^2 + d x) = slack for one
// quadratic row of the given sense: roots t1, t2 (1e101 when undefined)
// and the kind of the feasible set: 0 column irrelevant or no root, -1
// steps beyond t1 upward break the row, 1 steps beyond t1 downward, 2 an
// equality (or a double root), 3 feasible between the roots, 4 outside
// them, 5 an equality with two roots.
void quadstep(char sense, double x, double slack, double c, double d, double *t1, double *t2, int *kind);
// Objective change of moving column j of x by step.
double objdelta(MipWork *mip, const double *x, int j, double step, WorkCounter *work);
// SOS nonzero counts and first positions (type 2 only, -1 none) of x; with
// violated given, *violated = 1 when some SOS has a nonzero at distance of
// its type or more from its first nonzero (stopping at the first one when
// stopfirst).
void sosstate(Model *model, const double *x, int32_t *counts, int32_t *firsts, int stopfirst, int *violated,
              WorkCounter *work);
// 1 when moving column j by step keeps the point feasible and, with bound
// above -1e100, keeps bound + objdelta below -1e-6. lb, ub may be null (no
// bound test). The second entry is the one the repair search uses.
int ismovefeasible(MipWork *mip, const double *lb, const double *ub, const double *x, const double *rowslack,
                   const double *qslack, const double *nlres, const int32_t *counts, double bound, double step,
                   int32_t *firsts, int j, WorkCounter *work);
int ismovefeasible2(MipWork *mip, const double *lb, const double *ub, const double *x, const double *rowslack,
                    const double *qslack, const double *nlres, const int32_t *counts, double bound, double step,
                    int32_t *firsts, int j, WorkCounter *work);
// Applies the move of column j by step and updates every state array that
// is given (all but x may be null); *obj gains objdelta, and the move log
// (movecount, movecols, movesteps) gains the move.
void applymove(MipWork *mip, double *obj, double *x, double *rowslack, double *qslack, double *nlres,
               int32_t *counts, int32_t *firsts, double step, int *movecount, int32_t *movecols, double *movesteps,
               int j, WorkCounter *work);
// 1 when SOS k is violated at x: more nonzeros than its type, or for type
// 2 two nonzeros that are not neighbours.
int sosviolated(Model *model, const double *x, const int32_t *counts, int32_t *firsts, int k, WorkCounter *work);

}  // namespace tvk
