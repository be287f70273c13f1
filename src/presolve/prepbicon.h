// Biconnected parts of the MIP working model presolved apart (linked form).
#pragma once

namespace tvk {

struct Env;
struct PresolveModel;
struct WorkTimer;

// Parts that hang on the rest of the model through one column with two
// values are solved once for each value; their columns become affine in
// that column or constant, and their rows go, or the column is fixed when
// one value leaves the part infeasible. Stops at the first part after the
// timer's budget is spent. 0, 10001 or the error of a call it makes.
int prepbiconnected(PresolveModel *pm, Env *env, WorkTimer *timer);

}  // namespace tvk
