// What presolve uses of the general constraints: the bound step at the
// start of the MIP presolve, the translation into linear, SOS and
// piecewise-linear form, and the size measure of the work budgets.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct PresolveModel;
struct ProblemData;

// The bound step of the general constraints on the working model's bounds
// lb, ub (presolvegenconstrdomains). 0, 3 or 10001.
int prepgenconstrbounds(PresolveModel *pm, double *lb, double *ub);
// Translates the general constraints of the working model into linear,
// SOS or piecewise-linear form. 0 or an error code.
int translategenconstrs(Env *env, Model *model, PresolveModel *pm);
// A size measure of the general constraints: per constraint one plus the
// count of its operands, terms, points, coefficients or nodes.
int64_t genconstrsize(const ProblemData *pd);

}  // namespace tvk
