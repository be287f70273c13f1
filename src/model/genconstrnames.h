// Names of general constraints as the name checks of the file writers use
// them.
#pragma once

namespace tvk {

struct Model;

// The names in use of the selected general constraints (first .. first +
// count - 1, or the listed ones); an entry is null while names are hidden.
int getgenconstrnames(Model *model, int first, int count, const int *list, char **out);
// Hides the names of all general constraints (their saved names stay).
int cleargenconstrnames(Model *model);

}  // namespace tvk
