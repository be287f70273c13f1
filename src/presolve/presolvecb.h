// What the callback layer asks of presolve.
#pragma once

namespace tvk {

struct CallbackData;
struct Model;

// Answers the presolve queries (where 1) from the record's presolve context.
int presolvecbget(CallbackData *cb, int what, int *result);
// Maps a presolved-space solution of a MIPSOL call to the model's columns
// (copied as it is when the model has no presolved model).
int uncrushcbsol(CallbackData *cb, Model *model, const double *presolved, double *x);

}  // namespace tvk
