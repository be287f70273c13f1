// The Lazy values a model keeps for its linear constraints.
#pragma once

#include <cstdint>

namespace tvk {

struct Model;

// Copies the Lazy value of each requested constraint (list, or first on;
// a negative count: all); 0 for every element when the model keeps none.
void getlazyvalues(Model *model, int first, int count, const int *list, int32_t *out);

}  // namespace tvk
