// The last quadratic step of the MIP presolve: the presolved model's
// quadratic objective brought into the form the search asks for, quadratic
// equalities with a common factor factored, the quadratic constraints
// converted, cones chosen by PreMIQCPForm, long rotated cones split into
// chains of three-term rotated cones, and the row-wise matrix rebuilt.
#pragma once

namespace tvk {

struct Model;
struct PresolveRec;
struct WorkCounter;

// Converts the model's presolved model (nothing without one). restart1 and
// restart2 are the presolve driver's restart flags: either one skips the
// factoring of quadratic equalities, and restart2 is the effort level of
// the constraint conversion, which sets how many product columns and rows
// its linearisation may add (0: n + 10000 columns and m + 10000 rows, 1:
// up to 100 times more, 2: no limit); objform 1 splits the convex diagonal
// objective terms of switched columns into a constraint, 2 moves the whole
// quadratic objective into one. 0, 3 (a cone proves infeasibility), 10001,
// 10020 (the conversion still asks for another call after its third, or a
// form is not convex) or the error of a called step; on an error of the cone
// conversion the presolved model is gone.
int convertqcpmodel(Model *model, int restart1, int restart2, int objform, WorkCounter *work);

// Moves the whole quadratic objective of P into the constraint
// sum(stored terms) - t <= 0 on a new column t with stored objective 0.5,
// whose bounds come from the terms' extremes over the column bounds. 0,
// 10001 or the error of a model change.
int qobjtoconstr(Model *P);

}  // namespace tvk
