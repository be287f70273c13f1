// The nonlinear solvers as the solve dispatch calls them.
#pragma once

#include "runtime/vtime.h"

namespace tvk {

struct Model;

// Internal results of the NLP path, never handed to the host: the path
// does not apply (or the barrier may not strengthen its regularisation),
// and the answer of the external-solver entry, which this library lacks.
constexpr int NLP_NOT_APPLICABLE = 11000;
constexpr int NLP_NO_EXTERNAL = 11002;

// Solves the presolved model of m to local optimality and stores the
// result on its result record: status, point, objective and the barrier's
// iteration count; a warm start of m is carried over first. 0 or an error
// code; a path that does not apply ends with status 12 and 0.
int optimizenlp(Model *m, WorkCounter *work);
// The NLP driver on a presolved model: refuses discrete models, prepares
// the derivative data and runs the solver TORV_PAR_NLPALG selects. x has
// room for the model's columns. 0, NLP_NOT_APPLICABLE or an error code.
int solvenlp(Model *r, int *status, double *x, int *iterations, double *objective, WorkCounter *work);
// The external NLP solver's entry: always NLP_NO_EXTERNAL.
int nlpexternalsolve(Model *r, int *status, double *x, int *iterations, double *objective, WorkCounter *work);

// *has: 1 when a nonlinear constraint of the model holds an expression.
// 0 or an error code.
int modelhasnlexpr(Model *model, int *has);

}  // namespace tvk
