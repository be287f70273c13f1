// What the reports of the environment layer ask of the nonlinear
// constraints: the range of their constants and the argument variable of a
// record (its resultant comes from nonlinear/nlrecord.h).
#pragma once

#include <cstdint>

namespace tvk {

struct Model;
struct NlConstr;

// Largest and smallest magnitude of the constants of the model's nonlinear
// constraints and of its NL and function general constraints (expression
// constants, polynomial coefficients, 1 for every other function); 0 and
// 1e100 when there are none. 0 or the error of a general-constraint query.
int nlconstantrange(Model *model, double *maxval, double *minval);
// The part of it for one expression: a constant counts when it is the root
// or an operand of +, -, *, / or unary minus (not an exponent or the
// argument of a function); its magnitude widens [*minval, *maxval].
void nlexprcoefrange(int n, const int32_t *opcode, const double *data, const int32_t *parent, double *maxval,
                     double *minval);
// The argument variable of a function record, -1 for an expression.
int nlconstrargvar(const NlConstr *rec);

}  // namespace tvk
