// Predicates on the kind of a model (discrete, quadratic, ...), read from
// its problem data and its environment's parameters.
#pragma once

namespace tvk {

struct Model;

// 1 when the model is a QP (quadratic objective, no quadratic constraints
// or nonlinear parts), else 0.
int isqp(Model *model);

}  // namespace tvk
