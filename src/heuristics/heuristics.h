// The heuristics the MIP path runs outside the search, and the adaptation
// of the RINS parameters after the scheduler's calls (the scheduler itself:
// heuristics/schedule.h).
#pragma once

#include <cstdint>

namespace tvk {

struct Model;
struct MipWork;
struct MipRelax;
struct NodeHandle;
struct WorkerContext;
struct WorkTimer;
struct WorkCounter;

// Repairs a violated record-space vector of a MIP record in place;
// *objective is its objective afterwards, 1e101 when the repair failed.
int repairmipsol(MipWork *mip, double *x, double *objective, WorkCounter *counter);
// Moves the record's RINS fixing fractions by the outcomes of one interval
// (rins1 the net fixing adjustment, rins2 the bandit runs and rinssum
// their log factor sum; see heuristics/heurstats.h) and sets the node
// budgets of the RINS codes 24 and 25.
void adaptrinsparams(MipWork *mip, int rins1, int rins2, double rinssum);

}  // namespace tvk
