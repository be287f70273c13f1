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
// Write the discrete part of the model's solution or, without one, the MIP
// start StartNumber selects (the non-zero branch priorities); *opened
// becomes 1 once the output is open. 10005 "No MIP starts available" ("No
// priorities available") when there is nothing to write.
int writestartfile(Model *model, const char *filename, int *opened);
int writepriorityfile(Model *model, const char *filename, int *opened);
// "# MIP start" and the lines of one MIP start: with usesolution and a
// readable X, the columns that fix the solution's discrete part (every
// non-continuous column, every SOS member it holds at zero; 10005 when it
// does not fit its SOS constraints); otherwise every variable with a value
// in the MIP start StartNumber selects. 0, 10005 "No MIP start available"
// when StartNumber selects none, or another error.
int writemipstart(Model *model, GFile *f, int usesolution);

}  // namespace tvk
