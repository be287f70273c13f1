// Queries of a model's warm start and the undoing of the solver form of
// its problem data.
#pragma once

namespace tvk {

struct Model;

// 1 when the warm start has a basis array, a positive count and a basis
// checked (state 2) or carried over by the update (state 3).
int haswarmbasis(Model *model);
// 1 when, in addition, dual norms exist and every basic entry's norm is
// positive; otherwise, when a basis exists, its dual norms are dropped.
int hasvaliddualnorms(Model *model);

// Undoes the scaling of the problem data (lp/scale.cpp): mode 0 drops the
// factors and the LP working record (unless the factors are marked for
// re-use), 1 keeps the factors for re-use, 2 keeps them and the column
// flips; 0 or 10001 (nothing changed then).
int unscalemodel(Model *model, int mode);

}  // namespace tvk
