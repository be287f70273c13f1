// The relaxation of a MIP record as the record's queries read it: the
// solution of a solved relaxation and the environment of its model.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct MipRelax;

struct RelaxView {
  int32_t cols;            // columns of the relaxation (the record's)
  int32_t rows;            // rows of the relaxation
  double objval;           // objective value of the last solve
  const double *x;         // column values
  const double *redcost;   // reduced costs of the columns
  const double *dual;      // row duals
  const double *slack;     // row slack values
  const char *sense;       // row senses
  const char *adaptmark;   // per row: 1 for a marked adaptive row; null none
};

int viewrelaxsolution(Env *env, MipRelax *relax, RelaxView *out);
// Sets the optimality tolerance of the relaxation model's environment.
int setrelaxopttol(Env *env, MipRelax *relax, double tol);

}  // namespace tvk
