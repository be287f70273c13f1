// Names of general constraints as the name checks and the file writers use
// them.
#pragma once

#include "model/gcquery.h"  // getgenconstrnames

namespace tvk {

struct Model;

// Longest name a general constraint can carry.
constexpr int GENCONSTR_NAME_MAX = 255;

// Hides the names of all general constraints (their saved names stay);
// restoregenconstrnames (io/io.h) shows them again.
int cleargenconstrnames(Model *model);
// The name of general constraint index as written to files: the name in
// use with every blank and colon replaced by '_', or "gen%d" while it has
// none. buffer holds at least GENCONSTR_NAME_MAX + 1 characters. 0, 10002
// for a null buffer or 10006 for an index outside the list, both with
// "Failed to retrieve name for general constraint %d".
int formatgenconstrname(Model *model, int index, char *buffer);

}  // namespace tvk
