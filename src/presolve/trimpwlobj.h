// Trimming of one column's piecewise-linear objective to its bounds when
// the presolved model is built.
#pragma once

namespace tvk {

struct Env;
struct PresolveModel;

// Column j's pieces cut to those that meet its bounds (the bounds never
// move). When one piece is left the list is cleared (count 0, flag 0x80
// off, the model's piecewise-linear counts updated), its slope goes to
// *cost and its intercept is added to *objconst (each optional).
void trimpwlobj(PresolveModel *pm, Env *env, int j, double *cost, double *objconst);

}  // namespace tvk
