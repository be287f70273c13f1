// Scenario data of a model: the applied sets of the problem data, the
// queued changes of the pending-change record, and the update step that
// moves the one into the other.
#include "solve/scenarios.h"

#include "mip/mipwork.h"

#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "model/inputcheck.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "presolve/presolverec.h"
#include "runtime/arrayset.h"
#include "runtime/malloc.h"
#include "solve/multiobjupdate.h"

namespace tvk {

namespace {

// Both markers lie beyond 1e100, the largest size clipvalue lets through, so no clipped number can
// be mistaken for either of them.
constexpr double NO_VALUE = 1e101;     // an entry the scenario does not set
// Fills fresh queued rows. A caller who passes 2e101 does not get this marker: clipbound turns it
// into 1e30 and clipvalue into 1e100.
constexpr double UNCHANGED = 2e101;    // a queued entry that changes nothing
constexpr int MAX_COUNT = 2000000000;

using PendingSet = ArraySet *PendingScenarios::*;
using AppliedSet = ArraySet *ProblemData::*;

int maxof(int a, int b) { return a > b ? a : b; }

// Takes the larger of capacity and count, so that queued sets also have room for columns that are
// queued but not yet applied.
int pendingcols(const PendingChanges *pc) { return maxof(pc->varcap, pc->numvars); }
int pendingrows(const PendingChanges *pc) { return maxof(pc->constrcap, pc->numconstrs); }

// Limits a bound to the infinity used for bounds: 5e20 becomes 1e30 and -1e20 becomes -1e30, while
// 9e19 stays as it is. NO_VALUE has to be tested first, since 1e101 would otherwise pass the 1e20
// test and turn into an infinite bound.
double clipbound(double v) {
  if (v == NO_VALUE) return v;
  if (v >= 1e20) return 1e30;
  return v <= -1e20 ? -1e30 : v;
}

// Objective and right-hand side entries keep their size up to 1e100, so 1e30 is an ordinary number
// here, unlike in clipbound. NO_VALUE passes through unclipped.
double clipvalue(double v) {
  if (v == NO_VALUE) return v;
  if (v > 1e100) return 1e100;
  return v < -1e100 ? -1e100 : v;
}

// Drops the model's whole pending record, not just the scenario part, and hands rc back so that
// callers can return it directly.
int fail(Model *model, int rc) {
  clearpendingchanges(model->env, model->pending);
  return rc;
}

// Slots below from keep their contents and the added ones become zero, which readers take as "not
// changed" or "no name". On failure the caller's recorded length must stay as it was.
template <class T> int growzeroed(Env *env, T **array, int from, int to) {
  if (!envresize(env, array, static_cast<size_t>(to))) return TVK_ERROR_OUT_OF_MEMORY;
  if (to > from) std::memset(*array + from, 0, sizeof(T) * static_cast<size_t>(to - from));
  return 0;
}

// Stops at the first failure, which can leave the sets with different row counts. The callers for
// queued sets therefore give up the pending record on an error.
int resizesets(Env *env, ArraySet *const *sets, int nsets, int rows) {
  for (int k = 0; k < nsets; k++)
    if (int rc = arraysetresizerows(env, sets[k], rows)) return rc;
  return 0;
}

// A set shorter than len grows to it, or to 2e9 once 1.2 times its length
// would pass that.
int widen(Env *env, ArraySet *set, int len) {
  // Never shrinks a set. The jump to 2e9 starts above a length of about 1.67e9, where 1.2 times
  // the length passes the limit.
  if (set->n >= len) return 0;
  return arraysetresize(env, set, 1.2 * set->n > 2e9 ? MAX_COUNT : len);
}

// Builds a queued record for count scenarios with every entry UNCHANGED. With a count of 0 the
// changed and names arrays stay null, so they may only be indexed below rows.
int newpending(Model *model, int count, PendingScenarios **out) {
  Env *env = model->env;
  const PendingChanges *pc = model->pending;
  auto *ps = envzalloc<PendingScenarios>(env, 1);
  if (!ps) return TVK_ERROR_OUT_OF_MEMORY;
  int rc = arraysetnew(env, &ps->lb, pendingcols(pc), count, UNCHANGED);
  if (!rc) rc = arraysetnew(env, &ps->ub, pendingcols(pc), count, UNCHANGED);
  if (!rc) rc = arraysetnew(env, &ps->obj, pendingcols(pc), count, UNCHANGED);
  if (!rc) rc = arraysetnew(env, &ps->rhs, pendingrows(pc), count, UNCHANGED);
  if (!rc && count > 0) {
    ps->changed = envzalloc<int32_t>(env, static_cast<size_t>(count));
    ps->names = envzalloc<char *>(env, static_cast<size_t>(count));
    if (!ps->changed || !ps->names) rc = TVK_ERROR_OUT_OF_MEMORY;
  }
  if (rc) {
    // The record came zeroed, so a partly built one can be released by the normal free routine.
    freescenpending(env, &ps);
    return rc;
  }
  ps->count = ps->rows = count;
  *out = ps;
  return 0;
}

// Called only for a count above rows. The old rows value tells growzeroed where the new slots
// begin, so it is updated last, after every resize has succeeded.
int growpending(Env *env, PendingScenarios *ps, int count) {
  ArraySet *sets[] = {ps->lb, ps->ub, ps->obj, ps->rhs};
  int rc = resizesets(env, sets, 4, count);
  if (!rc) rc = growzeroed(env, &ps->changed, ps->rows, count);
  if (!rc) rc = growzeroed(env, &ps->names, ps->rows, count);
  if (rc) return rc;
  ps->count = ps->rows = count;
  return 0;
}

// The selected scenario of the queued changes, marked as changed. A
// scenario beyond the count the update will leave fails with 10008 and
// drops nothing; a failure to make the queued changes drops them all.
int selectpending(Model *model, PendingScenarios **out) {
  // A queued scenario count takes precedence over the applied one: after 3 applied scenarios and a
  // queued count of 5, scenario 4 can already be edited.
  int s = model->env->ScenarioNumber, target = 0;
  if (!queuednumscen(model, &target)) target = model->pdata ? model->pdata->numscen : 0;
  if (s < 0 || s >= target) return TVK_ERROR_VALUE_OUT_OF_RANGE;
  // The -1 keeps the queued count, or starts a new record with the applied count, so s stays
  // within changed and names.
  int rc = prepscenpending(model, -1);
  if (rc) return fail(model, rc);
  PendingScenarios *ps = model->pending->scenarios;
  ps->changed[s] = 1;
  *out = ps;
  return 0;
}

// Writes values into the selected scenario's row of one queued set. The indices come from list, or
// run from first when list is null. bound picks the clipping rule, and rows tells whether a
// full-length write counts constraints or variables.
int queuevalues(Model *model, PendingSet set, bool bound, bool rows, int first, int count, const int *list,
                const double *values) {
  PendingScenarios *ps = nullptr;
  int rc = selectpending(model, &ps);
  if (rc) return rc;
  ArraySet *a = ps->*set;
  double *dense = nullptr;
  if ((rc = arraysetopenrow(model->env, a, model->env->ScenarioNumber, 1, &dense))) return fail(model, rc);
  // A negative count means the whole vector, sized by the applied model; queued variables or
  // constraints are not included.
  if (count < 0) {
    count = model->pdata ? (rows ? model->pdata->numconstrs : model->pdata->numvars) : 0;
    first = 0;
    list = nullptr;
  }
  // An index outside the set ends the loop. Entries written before it do not survive, because the
  // failure below drops all pending changes.
  for (int k = 0; k < count && !rc; k++) {
    int j = list ? list[k] : first + k;
    if (j < 0 || j >= a->n)
      rc = TVK_ERROR_INDEX_OUT_OF_RANGE;
    else
      dense[j] = bound ? clipbound(values[k]) : clipvalue(values[k]);
  }
  // The row is closed on the error path too, before fail releases the sets it belongs to.
  arraysetcloserow(a, &dense);
  return rc ? fail(model, rc) : 0;
}

// Reads the selected scenario from the applied sets only, so queued edits stay invisible until the
// update step has run.
int readapplied(Model *model, AppliedSet set, bool rows, int first, int count, const int *list, double *out) {
  ProblemData *pd = model->pdata;
  ArraySet *a = pd ? pd->*set : nullptr;
  int s = model->env->ScenarioNumber;
  if (!a || s < 0 || s >= a->nrows) return TVK_ERROR_DATA_NOT_AVAILABLE;
  if (count < 0) {
    count = rows ? pd->numconstrs : pd->numvars;
    first = 0;
    list = nullptr;
  }
  double *dense = nullptr;
  int rc = arraysetopenrow(model->env, a, s, 0, &dense);
  if (rc) return rc;
  for (int k = 0; k < count; k++) {
    int j = list ? list[k] : first + k;
    // An index outside the set reads as NO_VALUE instead of failing, in contrast to queuevalues.
    out[k] = j >= 0 && j < a->n ? dense[j] : NO_VALUE;
  }
  arraysetcloserow(a, &dense);
  return 0;
}

// ---- The update step ----------------------------------------------------

void freeapplied(Env *env, ProblemData *pd) {
  arraysetfree(env, &pd->scenlb);
  arraysetfree(env, &pd->scenub);
  arraysetfree(env, &pd->scenobj);
  arraysetfree(env, &pd->scenrhs);
  envfreep(env, &pd->scennames);
  pd->numscen = 0;
}

// The applied sets hold k rows and cover the columns and rows the queued
// changes address (queued variables and constraints included).
int shapeapplied(Env *env, ProblemData *pd, const PendingScenarios *ps, int k) {
  // The queued width counts as well, since a queued row may address columns past the present
  // capacity. With colcap 10, numvars 8 and a queued width of 14, the applied sets get 14 columns.
  int cols = maxof(maxof(pd->colcap, pd->numvars), ps->lb->n);
  int rows = maxof(maxof(pd->rowcap, pd->numconstrs), ps->rhs->n);
  int rc = 0;
  if (!pd->scenlb) {
    rc = arraysetnew(env, &pd->scenlb, cols, k, NO_VALUE);
    if (!rc) rc = arraysetnew(env, &pd->scenub, cols, k, NO_VALUE);
    if (!rc) rc = arraysetnew(env, &pd->scenobj, cols, k, NO_VALUE);
    if (!rc) rc = arraysetnew(env, &pd->scenrhs, rows, k, NO_VALUE);
    return rc;
  }
  ArraySet *sets[] = {pd->scenlb, pd->scenub, pd->scenobj, pd->scenrhs};
  if ((rc = resizesets(env, sets, 4, k))) return rc;
  // The first three sets are indexed by column; the right-hand side set is indexed by row and is
  // widened separately.
  for (int i = 0; i < 3 && !rc; i++) rc = widen(env, sets[i], cols);
  return rc ? rc : widen(env, pd->scenrhs, rows);
}

// Names of removed scenarios are dropped (their texts live in the name
// store); new scenarios start unnamed.
int shapenames(Env *env, ProblemData *pd, int k) {
  // Relies on numscen still holding the old count. Going from 3 to 5 scenarios zeroes slots 3 and
  // 4; going from 5 to 3 clears them without shrinking the array.
  int old = pd->scennames ? pd->numscen : 0;
  if (k <= old) {
    for (int s = k; s < old; s++) pd->scennames[s] = nullptr;
    return 0;
  }
  return growzeroed(env, &pd->scennames, old, k);
}

// Writes queued row s over the applied row of the same scenario. The applied row is closed even
// when the scatter fails.
int scatterrow(Env *env, ArraySet *pending, ArraySet *applied, int s) {
  double *dense = nullptr;
  int rc = arraysetopenrow(env, applied, s, 1, &dense);
  if (rc) return rc;
  rc = arraysetscatter(env, pending, s, dense);
  arraysetcloserow(applied, &dense);
  return rc;
}

int applychanges(Model *model, const PendingScenarios *ps) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  int k = ps->count;
  // A queued count of zero removes all scenario data, including the name array.
  if (k <= 0) {
    freeapplied(env, pd);
    return 0;
  }
  int rc = shapeapplied(env, pd, ps, k);
  if (!rc) rc = shapenames(env, pd, k);
  if (rc) return rc;
  // Set only after shapenames, which needs the previous count to know which slots are new.
  pd->numscen = k;
  for (int s = 0; s < k; s++) {
    // Rows no setter has touched hold nothing but UNCHANGED and can be skipped.
    if (!ps->changed[s]) continue;
    if ((rc = scatterrow(env, ps->lb, pd->scenlb, s)) || (rc = scatterrow(env, ps->ub, pd->scenub, s)) ||
        (rc = scatterrow(env, ps->obj, pd->scenobj, s)) || (rc = scatterrow(env, ps->rhs, pd->scenrhs, s)))
      return rc;
    // Only the pointer moves: the text already lives in the problem data's name store. A null slot
    // means that no rename was queued.
    if (ps->names[s]) pd->scennames[s] = ps->names[s];
  }
  return 0;
}

}  // namespace

// Returns 1 and fills count only if scenario changes are queued; otherwise count is left untouched
// and the caller falls back to the applied number.
int queuednumscen(const Model *model, int *count) {
  const PendingChanges *pc = model->pending;
  if (!pc || !pc->scenarios) return 0;
  *count = pc->scenarios->count;
  return 1;
}

int getscenlb(Model *model, int first, int count, const int *list, double *out) {
  return readapplied(model, &ProblemData::scenlb, false, first, count, list, out);
}

int getscenub(Model *model, int first, int count, const int *list, double *out) {
  return readapplied(model, &ProblemData::scenub, false, first, count, list, out);
}

int getscenobj(Model *model, int first, int count, const int *list, double *out) {
  return readapplied(model, &ProblemData::scenobj, false, first, count, list, out);
}

int getscenrhs(Model *model, int first, int count, const int *list, double *out) {
  return readapplied(model, &ProblemData::scenrhs, true, first, count, list, out);
}

int chgscenlb(Model *model, int first, int count, const int *list, const double *values) {
  return queuevalues(model, &PendingScenarios::lb, true, false, first, count, list, values);
}

int chgscenub(Model *model, int first, int count, const int *list, const double *values) {
  return queuevalues(model, &PendingScenarios::ub, true, false, first, count, list, values);
}

int chgscenobj(Model *model, int first, int count, const int *list, const double *values) {
  return queuevalues(model, &PendingScenarios::obj, false, false, first, count, list, values);
}

int chgscenrhs(Model *model, int first, int count, const int *list, const double *values) {
  return queuevalues(model, &PendingScenarios::rhs, false, true, first, count, list, values);
}

int chgscenname(Model *model, const char *name) {
  ProblemData *pd = model->pdata;
  if (!pd || !pd->namearena) return 0;
  // Checked before selectpending, so a name that is too long leaves the queued changes intact.
  if (checknamelength(model, name)) return TVK_ERROR_INVALID_ARGUMENT;
  PendingScenarios *ps = nullptr;
  int rc = selectpending(model, &ps);
  if (rc) return rc;
  // A null name is queued as a real copy, because a null slot would be read as "no rename".
  const char *text = name ? name : "";
  size_t len = std::strlen(text) + 1;
  auto *copy = static_cast<char *>(arenaalloc(model->env, pd->namearena, len));
  if (!copy) return fail(model, TVK_ERROR_OUT_OF_MEMORY);
  std::memcpy(copy, text, len);
  ps->names[model->env->ScenarioNumber] = copy;
  return 0;
}

int setnumscenarios(Model *model, int number) {
  Env *env = model->env;
  if (number < 0) {
    logprintf(env, "Warning: Setting attribute NumScenarios to a negative number, ignored\n");
    return 0;
  }
  if (number > MAX_COUNT) {
    logprintf(env, "Warning: Setting attribute NumScenarios to a too big number %d, ignore\n", number);
    return 0;
  }
  int rc = prepscenpending(model, number);
  if (rc) return fail(model, rc);
  PendingScenarios *ps = model->pending->scenarios;
  // A record that was just created or grown already has this count. The steps below serve changes
  // within the existing rows.
  if (number == ps->count) return 0;
  ArraySet *sets[] = {ps->lb, ps->ub, ps->obj, ps->rhs};
  if ((rc = resizesets(env, sets, 4, number))) return fail(model, rc);
  // Clears the flags and names of dropped scenarios, so that raising the count again does not
  // revive them. Going from 5 to 2 clears slots 2 to 4; rows stays 5 as the length of both arrays,
  // and a later count of 4 needs no new memory.
  for (int s = number; s < ps->rows; s++) {
    ps->changed[s] = 0;
    ps->names[s] = nullptr;
  }
  ps->count = number;
  return 0;
}

// Makes sure a queued record exists and is wide enough. A negative count keeps the current number
// of scenarios. A larger one grows the record, but a smaller one does not shrink it; that is left
// to setnumscenarios. Errors are returned without dropping anything, so the caller has to do that.
int prepscenpending(Model *model, int count) {
  int rc = openpendingchanges(model);
  if (rc) return rc;
  Env *env = model->env;
  PendingChanges *pc = model->pending;
  PendingScenarios *ps = pc->scenarios;
  if (!ps) {
    // Starting from the applied count matters: a record created by a simple value edit must not
    // change the number of scenarios when it is applied.
    int n = count >= 0 ? count : (model->pdata ? model->pdata->numscen : 0);
    if ((rc = newpending(model, n > 0 ? n : 0, &pc->scenarios))) return rc;
    ps = pc->scenarios;
  } else if (count > ps->rows) {
    if ((rc = growpending(env, ps, count))) return rc;
  }
  if (ps->count <= 0) return 0;
  // Variables and constraints may have been queued since the sets were made, so the widths are
  // checked on every call.
  for (ArraySet *set : {ps->lb, ps->ub, ps->obj})
    if ((rc = widen(env, set, pendingcols(pc)))) return rc;
  return widen(env, ps->rhs, pendingrows(pc));
}

void freescenpending(Env *env, PendingScenarios **pending) {
  if (!pending || !*pending) return;
  PendingScenarios *ps = *pending;
  arraysetfree(env, &ps->lb);
  arraysetfree(env, &ps->ub);
  arraysetfree(env, &ps->obj);
  arraysetfree(env, &ps->rhs);
  envfree(env, ps->changed);
  // Frees the pointer array only; the texts belong to the name store, and applied names may still
  // point at them.
  envfree(env, ps->names);
  envfreep(env, pending);
}

int applypendingscenarios(Model *model) {
  PendingChanges *pc = model->pending;
  if (!pc || !pc->scenarios) return 0;
  int rc = model->pdata ? applychanges(model, pc->scenarios) : 0;
  // The queued record is released whether or not applying it succeeded, so a failed update cannot
  // be repeated from it.
  freescenpending(model->env, &pc->scenarios);
  return rc;
}

// Results are read from the scenario model of a multi-scenario solve and
// its indicator block, which this build does not make yet.
int getscenx(Model *model, int, int, int, const int *, double *) {
  return unbuilt(model->env, "solutions of individual scenarios");
}

int getscenobjval(Model *model, int, double *) { return unbuilt(model->env, "objective values of scenarios"); }

int getscenobjbound(Model *model, int, double *) { return unbuilt(model->env, "objective bounds of scenarios"); }

int solvescenarios(Model *model, WorkCounter *) { return unbuilt(model->env, "multi-scenario optimization"); }

int buildscenariomodel(Model *model, Model **, WorkCounter *) { return unbuilt(model->env, "the scenario model"); }

namespace {

// Column c of the space the top record's presolve starts from, carried down
// the chain to a column of r's model; -1 once a presolve removed it.
int chaincolumn(const MipWork *r, int c) {
  // The recursion reaches the top record first and the maps are then applied on the way down. If
  // the top maps column 10 to 6 and the next record maps 6 to 4, the result is 4.
  if (r->parent) c = chaincolumn(r->parent, c);
  if (c < 0) return -1;
  const PresolveRec *rec = r->presolve;
  // Without a presolve record the column keeps its index, provided the model has that many
  // variables.
  if (!rec) return c < r->model->pdata->numvars ? c : -1;
  return c < rec->mapcols && rec->colmap[c] >= 0 ? rec->colmap[c] : -1;
}

}  // namespace

// Finds which scenario of this record's model corresponds to a scenario of the original model. An
// index out of range or a removed column is no error: the result is 0 with out at -1.
int mapscenarioindex(MipWork *mip, int scenario, int *out) {
  *out = -1;
  const MipWork *top = mip->top ? mip->top : mip;
  const Model *orig = top->origmodel;
  if (!orig || scenario < 0 || scenario >= orig->pdata->numscen) return 0;
  const ProblemData *pd = mip->model->pdata;
  // Scenario columns are the last numscen columns. With 12 variables and 3 scenarios, scenario 1
  // is column 10. If that becomes column 6 of a model with 8 variables and 3 scenarios, first is 5
  // and the answer is 1.
  int c = chaincolumn(mip, orig->pdata->numvars - orig->pdata->numscen + scenario);
  int first = pd->numvars - pd->numscen;
  if (c >= first && c < pd->numvars) *out = c - first;
  return 0;
}

int childscenario(MipWork *mip, int, int *out) {
  *out = -1;
  return unbuilt(mip->model->env, "scenarios of child MIP records");
}

}  // namespace tvk
