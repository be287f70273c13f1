// The heuristics the MIP path runs outside the search.
#pragma once

namespace tvk {

struct Model;
struct WorkCounter;

// Heuristics on the unpresolved model before presolve. 0 or an error code.
int origmodelheurs(Model *model, WorkCounter *counter);
// The partition heuristic after the search (phase and mode as the caller
// gives them). 0 or an error code.
int partitionheur(Model *model, int phase, int mode, WorkCounter *counter);

}  // namespace tvk
