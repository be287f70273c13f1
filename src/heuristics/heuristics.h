// The heuristics the MIP path runs outside the search.
#pragma once

namespace tvk {

struct Model;
struct MipWork;
struct WorkCounter;

// Heuristics on the unpresolved model before presolve. 0 or an error code.
int origmodelheurs(Model *model, WorkCounter *counter);
// The partition heuristic after the search (phase and mode as the caller
// gives them). 0 or an error code.
int partitionheur(Model *model, int phase, int mode, WorkCounter *counter);

// The blind heuristics a MIP record runs when its root is not processed.
int runblindheurs(MipWork *mip, WorkCounter *counter);
// Repairs a violated record-space vector of a MIP record in place;
// *objective is its objective afterwards, 1e101 when the repair failed.
int repairmipsol(MipWork *mip, double *x, double *objective, WorkCounter *counter);
// Whether the fixed-charge structures of the record's model apply.
int fixedchargeanalysis(MipWork *mip, int *applies, WorkCounter *counter);

}  // namespace tvk
