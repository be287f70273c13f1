// Piecewise-linear objectives: the queue that TVKsetpwlobj fills, the update
// step that stores the queued points in the problem data, and the pieces
// (slope, intercept, right end) built from the points over the bounds.
//
// Storage in ProblemData (model/pdata.h):
// - points as given: pwlbeg/pwlcount per column (column capacity + 1
//   entries), pwlx/pwly; y values clipped to [-1e30, 1e30]; numpwl counts
//   the columns with points;
// - pieces, in minimisation form (y x sense): pwlwork[PWL_PIECEBEG],
//   pwlwork[PWL_PIECECNT], pwlwork[PWL_CONVEX] with one entry per column and
//   per row (rows stay 0), and pieceslope/pieceicpt/pieceend; they exist
//   while pwlstate is 1;
// - objoffset is the sum of the intercepts of the columns whose function
//   reduced to a single piece; it is part of objcon too.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct ProblemData;

// Queued points of TVKsetpwlobj calls, appended in call order; a column's
// latest call is the one its beg/cnt entries point at.
struct PwlPending {
  int32_t used;      // points stored so far
  int32_t capacity;  // size of x and y
  int32_t ncols;     // size of beg and cnt
  int32_t *beg;
  int32_t *cnt;
  double *x;
  double *y;
};
// The name under which the pending-change record refers to the queue.
using PendingPwl = PwlPending;

// Slots of ProblemData::pwlwork.
enum : int { PWL_PIECEBEG = 0, PWL_PIECECNT = 1, PWL_CONVEX = 2 };
// Values of pwlwork[PWL_CONVEX].
enum : int32_t { PWL_NOPIECES = 0, PWL_NONCONVEX = 1, PWL_ISCONVEX = 2 };

// The queue with room for ptcap points and colcap columns (no arrays for a
// room below 1); null when memory runs out, nothing left allocated then.
PwlPending *newpwlpending(Env *env, int ptcap, int colcap);
// Frees the queue and clears the pointer; null does nothing.
void freepwlpending(Env *env, PwlPending **pwl);
// Grows beg/cnt of the queue to the variable capacity (new entries 0);
// 0 or 10001 (the queue stays usable at its old size).
int growpendingpwl(Env *env, PwlPending *pwl, int varcap);

// TVKsetpwlobj after the handle check: queues npts points for column var.
// 0 or an error code; the caller records the failure texts.
int queuepwlobj(Model *model, int var, int npts, const double *x, const double *y);

// Update step: stores the queued points (the per-variable flags of the
// pending record tell which columns changed) and rebuilds the pieces; with
// rebuild set the pieces are rebuilt also when no point changed (bounds
// changed or columns were deleted). Frees the queue. 0, 10001 or 10026.
int applypwlpending(Model *model, int rebuild);
// The same step under the name the model update's own description uses; a
// positive count (of changed bounds of piecewise-linear columns) asks for
// the rebuild.
int applypendingpwlobj(Model *model, int count);

// Validates every column's points and rebuilds all piece data, counters and
// the objective offset from them. 0, 10001 or 10026 (with its message).
int checkpwlobj(Model *model);
// Installs pieces given per column (beg/cnt into slope/icpt/end) for the
// columns of a presolved model; points are left alone. 0, 10001 or 10026.
int loadpwlobj(Model *model, const int *beg, const int *cnt, const double *slope, const double *icpt, const double *end,
               int jumpflag);
// Rebuilds the point arrays from the pieces; 0 or 10001.
int buildpwlpoints(Model *model);
// Frees every point and piece array, takes the offset out of the objective
// constant and zeroes the counters.
void freepwlobj(Env *env, ProblemData *pd);

// Conversion steps, exposed for their tests.
// Working points with the sense factor s applied and a point (x[i], 1e30)
// inserted before each drop from an infinite value to a finite one at a new
// x; the outputs have room for 2n points. Returns the new count.
int pwlinsertjumps(int n, const double *x, const double *y, double s, double *outx, double *outy);
// Pieces of n working points over [lb, ub]. With slope null only counts
// (room ignored); otherwise writes at most room pieces. *jump (may be null)
// becomes 1 when the walk meets a vertical jump. Returns the piece count.
int pwlpointstopieces(int n, const double *x, const double *y, double lb, double ub, int room, double *slope,
                      double *icpt, double *end, int *jump);
// Convexity of n consecutive pieces; strict tightens the gap test.
int pwlisconvex(int n, const double *slope, const double *icpt, const double *end, int strict);
// The same test; while convex, makes the stored slopes strictly increase.
int pwlmakeconvex(int n, double *slope, const double *icpt, const double *end, int strict);

}  // namespace tvk
