// The scenarios of a model: reading the applied scenario data, queueing
// changes of it for the next model update, and the update step that
// applies them. The scenario an operation addresses is the environment's
// ScenarioNumber; the attribute layer checks it before calling.
//
// Scenario entries that a scenario does not set read as 1e101. Queued
// bounds of magnitude 1e20 or more are stored as +-1e30, objective
// coefficients and right-hand sides clipped to [-1e100, 1e100]; the value
// 1e101 is queued unchanged and removes the entry at the update.
#pragma once

#include <cstdint>

namespace tvk {

struct ArraySet;
struct Env;
struct Model;

// Queued scenario changes, held by the pending-change record from the first
// scenario change until the next update.
struct PendingScenarios {
  int32_t count;     // NumScenarios after the update
  int32_t rows;      // allocated entries of changed and names
  int32_t *changed;  // per scenario: 1 when any change is queued
  ArraySet *lb;      // over the pending columns; default 2e101: unchanged
  ArraySet *ub;
  ArraySet *obj;
  ArraySet *rhs;     // over the pending rows
  char **names;      // null: unchanged
};

// 1 with *count when scenario changes are queued.
int queuednumscen(const Model *model, int *count);

// Applied values of scenario ScenarioNumber by range or list (negative
// count: every variable, every constraint for the right-hand sides).
int getscenlb(Model *model, int first, int count, const int *list, double *out);
int getscenub(Model *model, int first, int count, const int *list, double *out);
int getscenobj(Model *model, int first, int count, const int *list, double *out);
int getscenrhs(Model *model, int first, int count, const int *list, double *out);

// Queue values of scenario ScenarioNumber; a failure drops every queued
// change of the model.
int chgscenlb(Model *model, int first, int count, const int *list, const double *values);
int chgscenub(Model *model, int first, int count, const int *list, const double *values);
int chgscenobj(Model *model, int first, int count, const int *list, const double *values);
int chgscenrhs(Model *model, int first, int count, const int *list, const double *values);
// Nothing for a model that keeps no names; more than 255 characters: 10003.
int chgscenname(Model *model, const char *name);
// Queues the number of scenarios; a negative or too large number is
// ignored with a warning.
int setnumscenarios(Model *model, int number);

// Makes the queued changes exist with room for count scenarios (-1: the
// applied number); 0 or an error code.
int prepscenpending(Model *model, int count);
void freescenpending(Env *env, PendingScenarios **pending);

// Results of one scenario after a solve; 10005 when none, 10008 for a
// scenario the solved model does not have. Objective values are in the
// internal (minimisation) sense.
int getscenx(Model *model, int scenario, int first, int count, const int *list, double *out);
int getscenobjval(Model *model, int scenario, double *out);
int getscenobjbound(Model *model, int scenario, double *out);

// ---- The scenario model ---------------------------------------------------
//
// A multi-scenario model is solved through one extended MIP, its scenario
// model: the base model's n columns (bounds widened to cover every
// scenario), then S binary switch columns (one per row whose right-hand
// side, and one per bound, that some scenario turns between finite and
// infinite), then K binary scenario indicators, z_s at column n + S + s.
// Its rows are the base rows (a row with a switch is replaced by an
// indicator constraint), one definition row per switch, one bound row per
// bound some scenario changes, and the selection row sum z_s = 1. A
// scenario that changes objective coefficients adds the terms
// (c_s,j - c_j) x_j z_s to the objective.
//
// The scenario model has no scenario data of its own (NumScenarios 0): it
// is recognised by its indicator block, kept in the marked column range of
// its problem data (ProblemData::markbeg, ::marklen), which presolve
// carries to the presolved model. The MIP search of such a model keeps an
// incumbent and a bound per scenario; at the end of the search they are
// stored in the model's MipResult: saved.numscen = K, saved.scensols[s]
// (the scenario's solution over the model's columns, null when none),
// saved.scenobjvals[s] and saved.scenobjbounds[s] (internal sense,
// 1e100 when none).

struct ProblemData;
// The indicator block of a problem: its number of scenario indicators (0
// when it has none) and the column of the first.
int scenindicatorcount(const ProblemData *pd);
int scenindicatorfirst(const ProblemData *pd);
// 1 when the column is a scenario indicator of the model.
int isscenvar(const Model *model, int column);

struct WorkCounter;
// Per-row and per-column counts of the scenario changes (a value more than
// 1e-10 away from the base value, binary bounds clamped to [0, 1]) and the
// extremes of the changed values: row minimum and maximum right-hand side
// (start 1e100 and -1e100), column minimum lower bound (start 1e30) and
// maximum upper bound (start -1e30). Every output is overwritten.
int countscenchanges(Env *env, int m, int n, const double *rhs, const double *lb, const double *ub,
                     const char *vtype, int K, ArraySet *rhsset, ArraySet *lbset, ArraySet *ubset, int *rowcount,
                     int *lbcount, int *ubcount, double *rowmin, double *rowmax, double *lbmin, double *ubmax,
                     WorkCounter *counter);
// Builds the scenario model of a multi-scenario model into *slot; nothing
// when *slot already holds one. On failure *slot stays null.
int buildscenariomodel(Model *model, Model **slot, WorkCounter *counter);

// Solves a multi-scenario model through its scenario model and gives the
// model the results. 0 or an error code.
int solvescenarios(Model *model, WorkCounter *counter);
// The MIP path's last step for a scenario model: stores the per-scenario
// results of the search kept on carrier (the model the search ran on) in
// the model's MipResult. Without per-scenario entries the result's one
// solution answers for its own scenario. Nothing for other models.
int savescenresults(Model *model, Model *carrier);

// The scenario of the top record's model that scenario s of a child MIP
// record's model stands for.
struct MipWork;
int childscenario(MipWork *mip, int s, int *out);
// The scenario of mip's model that scenario s of the top record's original
// model became, following its indicator column (scenario indicators are
// the last columns of a model, one per scenario, in order) through the
// presolve of every record of the chain; -1 when a presolve dropped it.
// Always 0.
int mapscenarioindex(MipWork *mip, int s, int *out);

}  // namespace tvk
