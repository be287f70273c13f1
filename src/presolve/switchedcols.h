// Columns that a binary switches off (x <= u*b and x >= l*b force x = 0
// when b = 0 and x into [l, u] when b = 1), the perspective split of the
// convex diagonal objective terms of such columns, and the root test that
// decides whether that split is worth a restart.
#pragma once

namespace tvk {

struct Model;
struct PresolveRec;
struct WorkCounter;

// switchof[x]: the binary that switches column x, -1 when none; onlo and
// onup (either may be null) the ends l and u of its on-range. Builds the
// row-wise matrix when the model has none. 0 or 10001.
int findswitchedcols(Model *model, int *switchof, double *onlo, double *onup);

// Rewrites each qualifying diagonal objective term q*x^2 of a switched
// column on a new column y = x - l*b (or x - u*b, or a copy of x) so that
// the objective value of every feasible point stays the same; sets the
// record's reformulation flag (rec may be null). 0, 10001 or an error of
// the model-change calls.
int splitqobjperspective(Model *model, PresolveRec *rec, WorkCounter *work);

// *worth = 1 when the perspective of the switched diagonal objective
// terms would raise the objective at the point by more than
// 0.01*(1 + |objval|). 0 or 10001 (worth 0 then).
int perspectivegaptest(Model *model, const double *point, int *worth, WorkCounter *work, double objval);

}  // namespace tvk
