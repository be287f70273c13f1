// The nonlinear solvers as the solve dispatch calls them.
#pragma once

namespace tvk {

struct Model;
struct WorkCounter;

// Solves the model to local optimality with the nonlinear barrier. 0 or an
// error code.
int solvelocalnlp(Model *model, WorkCounter *counter);
// *has: 1 when a nonlinear constraint of the model holds an expression.
// 0 or an error code.
int modelhasnlexpr(Model *model, int *has);

}  // namespace tvk
