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

// Solves a multi-scenario model. 0 or an error code.
struct WorkCounter;
int solvescenarios(Model *model, WorkCounter *counter);
// Builds the scenario model of a multi-scenario model into *slot; nothing
// when *slot already holds one. On failure *slot stays null.
int buildscenariomodel(Model *model, Model **slot, WorkCounter *counter);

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
