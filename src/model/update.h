// The model update: applies a model's queued changes in their fixed order,
// and the steps it is built from. The driver and the value, append and
// warm-start steps live in update.cpp, updatevalues.cpp, append.cpp and
// warmstart.cpp; the steps for special constraints, deletions, the refresh
// and dynamic rows are declared here with the area that builds them, so
// that every area compiles against one list.
#pragma once

#include <cstdint>

#include "lp/pwapi.h"
#include "model/dynrows.h"
#include "model/genconstr.h"
#include "model/sos.h"
#include "model/updatesteps.h"
#include "nonlinear/nlconstr.h"

namespace tvk {

struct Env;
struct Model;
struct PendingChanges;
struct PendingGenConstrs;
struct PendingNlConstrs;
struct ProblemData;
struct DynamicRowSet;

// ---- The driver (update.cpp) ------------------------------------------

// Applies every queued change; 0 or the code of the failed step. A failure
// records "Problem updating model", sets the status to 0 and frees the
// whole queue.
int applypendingchanges(Model *model);
// Applies the queue, then marks every row of the model's dynamic-row set
// to return to the LP at the next update; 0 or an error code.
int resetdynrows(Model *model);

// ---- Appending queued rows and columns (append.cpp) ----------------------

// Update mode 1: appends every queued variable and constraint before the
// other changes, carrying a current basis into the new index space.
int applyadditions(Model *model);
// The queued variables become new columns; the capacities must suffice.
int appendqueuedvars(Model *model);
// The queued constraints become new rows, ranged ones get range variables;
// 0 or 10001 (its temporary arrays).
int appendqueuedconstrs(Model *model);
// Range variables "Rg%s" for the ranged rows among the last r rows, whose
// queued names are given; 0 or 10001.
int appendrangevars(Model *model, char **names, int r);
// Every per-variable (per-constraint) array of the problem data and of the
// model grows to the capacity; 0 or 10001 (grown arrays keep their size).
int growvarcapacity(Model *model, int capacity);
int growconstrcapacity(Model *model, int capacity);
// The record's flag arrays follow the new counts (new entries 0).
int extendpendingflags(Env *env, PendingChanges *pc, int numconstrs, int numvars);

// ---- Direct data replacement (updatevalues.cpp) --------------------------

// Writes all bounds (objective coefficients) of the problem data at once,
// bypassing the queue; the LP working record is kept. 0 or an error code.
int replacebounds(Model *model, const double *lb, const double *ub);
int replaceobjective(Model *model, const double *obj);

// ---- Steps of other areas ------------------------------------------------
// They are declared with their own areas: model/updatesteps.h (deletions,
// SOS order, quadratic, bilinear and cone steps, refresh, tags), model/sos.h,
// model/dynrows.h, model/genconstr.h, lp/pwapi.h, nonlinear/nlconstr.h.

}  // namespace tvk
