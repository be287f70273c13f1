// The scalars each objective of a multi-objective model carries.
#pragma once

#include <cstdint>

namespace tvk {

struct Model;

struct ObjNParams {
  double con;
  double weight;
  int32_t priority;
  double reltol;
  double abstol;
};

// The constant, weight, priority and tolerances of objective `objective`;
// 0 or an error code.
int getobjnparams(Model *model, int objective, ObjNParams *out);

}  // namespace tvk
