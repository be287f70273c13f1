// The multiple objectives of a model as the attribute layer reaches them:
// the multi-objective indicator, the queued objective count, the queued
// changes of one objective, and objective values of pool solutions.
//
// The objective an ObjN operation addresses is the environment's ObjNumber;
// the pool solution is SolutionNumber.
#pragma once

#include <cstdint>

namespace tvk {

struct ArraySet;
struct Model;

// Queued multi-objective changes, held by the pending-change record from
// the first multi-objective change until the next update.
struct PendingMultiObj {
  int32_t count;     // number of objectives after the update
  int32_t capacity;  // slots of the arrays below
  int32_t collen;    // dense length of the rows; follows the pending columns
  int32_t *changed;  // per objective: touched by a setter
  ArraySet *rows;    // new coefficients; default 1e101: unchanged
  double *con;       // above 1e100: unchanged
  double *weight;
  double *reltol;
  double *abstol;
  int32_t *priority;  // above 2000000000: unchanged
  char **names;       // null: unchanged
};

// 1 for a model holding multi-objective data.
int getnumobj(Model *model);
// 1 with *count when a change of the number of objectives is queued.
int queuednumobj(const Model *model, int *count);

// Queue coefficients (negative count: every variable) or a scalar of
// objective ObjNumber.
int chgobjn(Model *model, int first, int count, const int *list, const double *values);
int chgobjncon(Model *model, double value);
int chgobjnweight(Model *model, double value);
int chgobjnpriority(Model *model, int value);
int chgobjnreltol(Model *model, double value);
int chgobjnabstol(Model *model, double value);
int chgobjnname(Model *model, const char *name);

// Objective ObjNumber at pool solution SolutionNumber (its constant plus
// the row times the values; the sense is not applied). 1e101 and 10005
// "No solution available" without a MIP result, 10005 "Out of range for
// parameter value of ObjNumber" for an objective the model does not have.
int getobjnval(Model *model, double *out);
// The model objective at pool solution SolutionNumber, in the model's sense;
// 1e101 and 10005 "No solution available" without a MIP result.
int getpoolobjval(Model *model, double *out);

// Solves a multi-objective model objective by objective, by priority and
// weight. 0 or an error code.
struct WorkCounter;
int optimizemultiobj(Model *model, WorkCounter *counter);

}  // namespace tvk
