// The nonlinear solvers as the solve dispatch calls them.
#pragma once

namespace tvk {

struct Model;
struct MipWork;
struct WorkCounter;

// Solves the model to local optimality with the nonlinear barrier. 0 or an
// error code.
int solvelocalnlp(Model *model, WorkCounter *counter);
// *has: 1 when a nonlinear constraint of the model holds an expression.
// 0 or an error code.
int modelhasnlexpr(Model *model, int *has);
// Prepares the nonlinear parts of a MIP record's model for the search.
int prepnlsearch(MipWork *mip, WorkCounter *counter);

}  // namespace tvk
