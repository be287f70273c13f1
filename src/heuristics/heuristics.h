// The heuristics the MIP path runs outside the search.
#pragma once

#include <cstdint>

namespace tvk {

// The heuristics are not built yet; until they are, their callers take the
// nothing-found path behind this mark (the calls stay in place).
constexpr bool HEURISTICS_BUILT = false;

struct Model;
struct MipWork;
struct MipRelax;
struct NodeHandle;
struct WorkerContext;
struct WorkTimer;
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
// The node heuristics of the search at a solved node, counting RINS runs
// and gains into the three RINS fields. 0 or an error code.
int runheuristics(NodeHandle *node, WorkerContext *worker, MipRelax *relax, int flag, int32_t *rins1,
                  int32_t *heurflags, int32_t *rins2, double *rinssum, double nodes, double iters, WorkTimer *meters,
                  WorkTimer *heurmeters, double *stats, WorkCounter *counter);
// Moves the record's RINS fixing fractions by the outcomes of one interval
// (rins1 the net fixing adjustment, rins2 the bandit runs and rinssum
// their log factor sum; see heuristics/heurstats.h) and sets the node
// budgets of the RINS codes 24 and 25.
void adaptrinsparams(MipWork *mip, int rins1, int rins2, double rinssum);
// Whether the fixed-charge structures of the record's model apply.
int fixedchargeanalysis(MipWork *mip, int *applies, WorkCounter *counter);

}  // namespace tvk
