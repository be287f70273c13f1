// What the variable deletion of the model update asks of the nonlinear
// constraints.
#pragma once

#include <cstdint>

namespace tvk {

struct Model;

// Renumbers the variables of every nonlinear constraint with the map (new
// index, negative when deleted); 0, or 10029 with "Nonlinear constraint %d
// became invalid after removal of variable" when one loses a variable.
// Nothing changes on failure.
int renumbernlconstrcols(Model *model, const int32_t *map);
// The same test without the renumbering.
int checknlconstrcols(Model *model, const int32_t *map);

}  // namespace tvk
