// MIP start and branching-priority files, as the file entries call them.
#pragma once

namespace tvk {

struct Model;

// Read "[name] [value]" lines into the Start (BranchPriority) attribute.
int readstartfile(Model *model, const char *filename);
int readpriorityfile(Model *model, const char *filename);
// Write the model's MIP starts (branch priorities); *opened becomes 1 once
// the output is open.
int writestartfile(Model *model, const char *filename, int *opened);
int writepriorityfile(Model *model, const char *filename, int *opened);

}  // namespace tvk
