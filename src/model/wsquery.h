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

// Undoes the scaling of the problem data: mode 0 drops the factors, 1 keeps
// them for re-use, 2 keeps them and the column flips; 0 or an error code.
int unscalemodel(Model *model, int mode);

}  // namespace tvk
