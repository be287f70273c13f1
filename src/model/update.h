// The model update: applies a model's queued changes in their fixed order,
// and the steps it is built from. The driver and the value, append and
// warm-start steps live in update.cpp, updatevalues.cpp, append.cpp and
// warmstart.cpp; the steps for special constraints, deletions, the refresh
// and dynamic rows are declared here with the area that builds them, so
// that every area compiles against one list.
#pragma once

#include <cstdint>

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

// SOS order after SOS changes (SOS, quadratic, bilinear and cone steps).
int checksosweights(Model *model);
// Queued SOS additions, deletions and IIS force values (SOS queueing).
int applysoschanges(Model *model);
// Queued quadratic-constraint changes, bilinear rows and cones (SOS,
// quadratic, bilinear and cone steps).
int applyqconstrchanges(Model *model);
int appendqueuedbilinear(Model *model);
int applyconechanges(Model *model);
// Deleting queued constraints, then variables (deletion steps).
int deletequeuedconstrs(Model *model);
int deletequeuedvars(Model *model);
// Refresh after structural changes; name and tag storage (update refresh).
int finishupdate(Model *model, int rowschanged, int decision, int typeschanged);
int compactnames(Model *model);
int compacttags(Model *model);
int checktags(Env *env, Model *model);
// Dynamic rows (dynamic-row set).
int hasdynrows(const ProblemData *pd);
int32_t *getdynrows(Model *model, int *count);
// Moves flagged rows into and out of the set at the update; a set that
// cannot be made is left out.
void updatedynrows(Model *model);
// Marks the hidden right-hand sides and column lengths out of date.
void markdynrowsstale(ProblemData *pd);
// While rows are hidden: the full column lengths in place, and back.
void dynrowlengthsfull(ProblemData *pd);
void dynrowlengthshidden(ProblemData *pd);
// The set follows the capacities of the problem data (the append steps
// call it; it works on the set's own layout).
int resizedynrows(Env *env, DynamicRowSet *set, int oldconstrcap, int constrcap, int varcap);
// General constraints (general-constraint store).
void countpendinggenconstrs(PendingGenConstrs *pending, int *structural, int *attronly);
void applygenconstrattrs(Model *model, PendingGenConstrs *pending);
int applypendinggenconstrs(Model *model, PendingGenConstrs *pending);
void freependinggenconstrs(Env *env, PendingGenConstrs **pending);
// Nonlinear constraints (nonlinear constraint store).
int applypendingnlconstrs(Model *model);
void freependingnlconstrs(Env *env, PendingNlConstrs **pending);

}  // namespace tvk
