// The scenario indicators of a multi-scenario model inside the MIP search.
//
// The search of a scenario model treats its indicator columns (one per
// scenario, exactly one at 1 in every solution) as a choice among
// scenarios: it keeps working on a node while a scenario is open there,
// branches on indicators, removes at a node the scenarios that cannot
// improve there, closes a scenario once its bound meets its incumbent,
// tries every new solution in the other open scenarios, and spends a share
// of its work on single-scenario sub-models (copies of the searched model
// with one indicator fixed to 1).
//
// A scenario is open while the global upper bound of its indicator exceeds
// 0.5; fixing that bound to 0 closes it. The indicator block of a model is
// the marked column range of its problem data (first column, count), which
// presolve keeps and carries to the presolved model. Scenario numbers are
// relative to the block of the record's own model; every record maps them
// to the top record's numbering (scenariomap), where the incumbents,
// cutoffs and bounds of the scenarios live.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct MipRelax;
struct MipWork;
struct NodeHandle;
struct ProblemData;
struct WorkCounter;
struct WorkTimer;
struct WorkerContext;

// The scenario indicator block of the problem data: the number of
// indicators (0 for an ordinary model) and, when first is given, the first
// indicator column.
int scenindicators(const ProblemData *pd, int *first = nullptr);
// 1 when column j lies in the model's indicator block.
int isscenariocolumn(const ProblemData *pd, int j);

// ---- State of a record ----------------------------------------------------

// One single-scenario sub-model slot, one per worker thread of the search.
struct ScenSlot {
  Model *model;     // created on first use, kept until the record ends
  int32_t scenario;  // assigned scenario, -1 when the slot is free
  double *saved;     // an improved sub-model solution not yet submitted
  double savedobj;
};

// What a record of a scenario search keeps beside the top record's
// per-scenario values.
struct ScenSearch {
  int32_t nslots;       // one per worker context of the record
  ScenSlot *slots;
  int32_t nscen;        // indicators of the record's model
  int32_t *runs;        // per scenario: sub-model runs that ended without keeping the slot
  int32_t next;         // round-robin position of the next assignment
  double minbudget;     // smallest work budget of one sub-model run
  double share;         // share of the search's work the sub-models may use
  int32_t openafterroot;  // open scenarios when root processing ended (-1 before)
  int32_t allsolved;      // set once every open scenario was solved
};

// The scenario state of a record whose model has an indicator block (none
// otherwise); slots for the record's worker contexts. 0 or 10001.
int newscensearch(MipWork *mip);
// Frees the state with its sub-models; null ignored.
void freescensearch(Env *env, MipWork *mip);

// ---- Search hooks -----------------------------------------------------------

// Open scenarios of the search; 0 when its status is 2, 3 or 6 or every
// open scenario was solved.
int countopenscen(MipWork *mip);
// Keeps the count of open scenarios at the end of root processing.
void noteopenscenarios(MipWork *mip);
// 1 when no indicator has a node lower bound above 0.5 and at least one a
// node upper bound above 0.5.
int nodehasopenscen(NodeHandle *node);
// The scenario whose indicator the branching step splits on, -1 for none:
// none while an indicator has a node lower bound above 0.5, else, of the
// indicators with a node upper bound above 0.5, the one of the scenario
// with the largest incumbent objective (none counts as 1e100; ties to the
// lower index).
int pickscenbranch(NodeHandle *node);
// At a node whose bound reaches the solution cutoff of a search that has a
// solution, removes locally every scenario whose cutoff the node's bound
// reaches (indicator <= 0) instead of discarding the node; *count gets the
// scenarios removed, *cutpoint is set when one of them was active (above
// IntFeasTol) in the node's relaxation point. 0 or an error code.
int prunenodescens(NodeHandle **node, MipRelax *relax, int *count, int *cutpoint, WorkCounter *counter);
// Closes every open scenario whose bound reaches its cutoff or whose gap
// is closed (logging one line each) and gives closed scenarios the bound
// 1e100; count (may be null) gets the number closed. 0 or an error code.
int checkscensolved(MipWork *mip, int *count, WorkCounter *counter);
// The top record's bound of every scenario whose indicator has a global
// upper bound below 0.5 becomes 1e100.
void closescenbounds(MipWork *mip);
// The scenario of a point of the record's model: the first indicator above
// 0.5, -1 when none (or when the model has no indicators).
int solscenario(const MipWork *mip, const double *x);
// After a new solution x of objective v, offers the search the same point
// moved to every other open scenario whose cutoff it may beat (indicator
// of x's scenario off, the other's on) when that keeps it feasible.
int transferscensol(MipWork *mip, NodeHandle *node, const double *x, int source, WorkCounter *counter,
                    double objective);
// Scenario s of the top record's original model as a scenario of the
// record's model, following its indicator column down the chain of
// presolves; -1 when a presolve lost it. 0 or 10001.
int mapscenindex(MipWork *mip, int s, int *out);
// Scenario s of the record's model as a scenario of the top record, through
// its indicator column; -1 when the mapping fails. 0 or 10001.
int uncrushscenindex(MipWork *mip, int s, int *out);

// ---- Single-scenario sub-models --------------------------------------------

// Releases the slots of closed scenarios and assigns the free slots to
// open scenarios in round-robin order; sets the run budget and the work
// share. Called by the node loop between rounds. 0 or an error code.
int assignscensubmips(MipWork *mip, WorkCounter *counter);
// Continues the sub-model of slot k while the search's work share allows,
// timed on work meter 11 of meters (the phase meters of the record, or of
// the worker in a parallel round). An improved solution goes to the search
// through the worker and node when both are given, else into the slot
// until collectscensubmips.
int runscensubmip(Env *env, MipWork *mip, WorkerContext *worker, NodeHandle *node, int k, WorkTimer *meters,
                  WorkCounter *counter);
// The scenario assigned to slot k, -1 when none (or not a scenario search).
int slotscenario(const MipWork *mip, int k);
// Submits the saved slot solutions, takes in the sub-models' bounds and
// releases the slots whose runs ended. 0 or an error code.
int collectscensubmips(MipWork *mip, WorkCounter *counter);
// Up to two starts of scenario s for the sub-model (in the searched
// model's space): the scenario's incumbent or the search's best solution
// fitted to s, and the first user MIP start fitted to s, the better first.
int setscenstarts(MipWork *mip, Model *sub, int s, WorkCounter *counter);
// Makes x a point of scenario s of the model: its indicator 1, the others
// 0, and every column that a two-entry row ties to the indicator moved to
// the value that row allows.
void fitstarttoscen(const Model *model, double *x, int s);

// Work meter of the single-scenario sub-models and the statistics entry of
// the scenarios they closed.
constexpr int METER_SCENSUBMIP = 11;
constexpr int STAT_SCENCLOSED = 16;
// Heuristic code of sub-model solutions and the flag of transferred ones.
constexpr int SCEN_SUBMIP_CODE = 40;
constexpr int SCEN_TRANSFERRED = 0x1000;

}  // namespace tvk
