// The dual bound reduction of the linked working model, which the MIP
// presolve driver runs among its reductions when dual reductions are on.
#pragma once

namespace tvk {

struct Env;
struct PresolveModel;

// Bounds the rows imply are marked free, dual bounds are propagated over
// the dual constraints of the (continuous, in a MIP build) columns, columns
// whose reduced cost keeps one strict sign go to the bound it prefers, and
// inequalities whose dual cannot be zero become equations. 0; 3 infeasible
// (the row or column stored in the verdict markers); 10001; or the code of
// the progress report, the stop check or a fixing.
int prepdualboundslinked(PresolveModel *pm, Env *env);

}  // namespace tvk
