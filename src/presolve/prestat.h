// What presolve reports per variable through the attributes.
#pragma once

#include <cstdint>

namespace tvk {

struct Model;

// Presolve status of variables and the values at which presolve fixed
// them, by range or list, from the model's presolve record.
int getvarprestat(Model *model, int first, int count, const int *list, int32_t *out);
int getprefixval(Model *model, int first, int count, const int *list, double *out);

}  // namespace tvk
