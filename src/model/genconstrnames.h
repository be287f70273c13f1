// Names of general constraints as the name checks of the file writers use
// them.
#pragma once

#include "model/gcquery.h"  // getgenconstrnames

namespace tvk {

struct Model;

// Hides the names of all general constraints (their saved names stay).
int cleargenconstrnames(Model *model);

}  // namespace tvk
