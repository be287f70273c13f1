// MIP start and branching-priority files, as the file entries call them.
#pragma once

namespace tvk {

struct GFile;
struct Model;

// Read "[name] [value]" lines into the Start (BranchPriority) attribute.
// Solution files are read as MIP starts too: their comment lines carry
// nothing.
int readstartfile(Model *model, const char *filename);
int readpriorityfile(Model *model, const char *filename);
// Write the model's MIP starts (branch priorities); *opened becomes 1 once
// the output is open.
int writestartfile(Model *model, const char *filename, int *opened);
int writepriorityfile(Model *model, const char *filename, int *opened);
// The MIP start StartNumber selects: "# MIP start" and a line for every
// variable with a start value. 0, 10005 "No MIP start available" when
// StartNumber selects none, or another error.
int writemipstart(Model *model, GFile *f, int reserved);

}  // namespace tvk
