// Nonlinear-constraint records in a model and in the presolve working
// model: queuing and the update step, copies, the move into presolve,
// renumbering, name suppression, column marks and index maps.
#include "nonlinear/nlmodel.h"

#include <algorithm>
#include <cstdio>

#include "env/errors.h"
#include "io/io.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "nonlinear/nlconstr.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlcopy.h"
#include "nonlinear/nldagprep.h"
#include "nonlinear/nlexpr.h"
#include "nonlinear/nlexprobj.h"
#include "nonlinear/nlnames.h"
#include "nonlinear/nlquery.h"
#include "nonlinear/nlrecord.h"
#include "nonlinear/nlrenumber.h"
#include "nonlinear/nlsolve.h"
#include "presolve/prepmodel.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// Calls f(column) for every column a record uses: its resultant, then its
// argument or the column of every variable node of its expression.
template <class F> void forcolumns(const NlConstr *rec, F f) {
  // The resultant is visited first, and mapnlconstrcols relies on this to tell it from the
  // arguments. A column is visited once per use, not once per record: an expression with two
  // variable nodes for column 4 calls f(4) twice, so f must tolerate repeats.
  f(rec->resvar);
  if (rec->type != NLTYPE_EXPR) {
    // A negative argvar means the record has no argument column, so f never sees it.
    if (rec->argvar >= 0) f(rec->argvar);
    return;
  }
  const NlExpr *e = rec->expr;
  for (int k = 0; e && k < e->nnodes; ++k)
    if (e->opcode[k] == OP_VARIABLE) f(static_cast<int>(e->data[k]));
}

// The model's pending list, created when absent.
int pendinglist(Model *model, PendingNlConstrs **out) {
  // This has to come first, because model->pending is read right after it.
  if (int rc = openpendingchanges(model)) return rc;
  PendingChanges *pc = model->pending;
  if (!pc->nlconstrs) {
    pc->nlconstrs = envzalloc<PendingNlConstrs>(model->env, 1);
    if (!pc->nlconstrs) return TVK_ERROR_OUT_OF_MEMORY;
  }
  *out = pc->nlconstrs;
  return 0;
}

}  // namespace

// Builds a temporary record, appends a copy of it to the pending list and frees the temporary on
// success and failure alike. The pending list is opened only after the record was created, so
// arguments rejected by createnlconstr leave the model without a new list.
int queuenewnlconstr(Model *model, const char *name, int type, char sense, int resvar, int argvar,
                     const NlConstrArgs &args) {
  Env *env = model->env;
  NlConstr *temp = nullptr;
  int rc = createnlconstr(env, &temp, name, type, sense, resvar, argvar, args);
  PendingNlConstrs *list = nullptr;
  if (!rc) rc = pendinglist(model, &list);
  if (!rc) rc = appendnlconstrcopy(env, list, temp, nullptr);
  freenlconstr(env, &temp);
  return rc;
}

// Sorts the flat argument arrays into NlConstrArgs by type. Types other than NLTYPE_EXPR and 9
// pass on only param; their count and arrays are ignored.
int addnlconstr(Model *model, const char *name, int type, char sense, int resvar, int argvar, int count,
                const int *intdata, const double *dbldata, double param) {
  NlConstrArgs args;
  args.a = param;
  if (type == NLTYPE_EXPR) {
    args.n = count;
    args.opcode = intdata;
    // intdata holds two arrays of count entries back to back, opcodes and then parents. With count
    // = 3 the opcodes are intdata[0..2] and the parents intdata[3..5].
    args.parent = intdata ? intdata + count : nullptr;
    args.data = dbldata;
  } else if (type == 9) {
    args.n = count;
    args.coefs = dbldata;
  }
  return queuenewnlconstr(model, name, type, sense, resvar, argvar, args);
}

int addnlconstrcopies(Model *model, int count, NlConstr *const *records, const int *colmap) {
  if (count <= 0) return 0;
  Env *env = model->env;
  PendingNlConstrs *list = nullptr;
  if (int rc = pendinglist(model, &list)) return rc;
  // Room for the whole batch is reserved once, on top of what is already queued.
  if (int rc = reservenlconstrs(env, list, list->count + count)) return rc;
  for (int k = 0; k < count; ++k)
    if (int rc = appendnlconstrcopy(env, list, records[k], colmap)) return rc;
  return 0;
}

// Moves the queued record pointers to the end of the model's array; the records themselves are not
// copied. If the resize fails, the queue keeps its records and its count.
int applypendingnlconstrs(Model *model) {
  PendingNlConstrs *list = model->pending ? model->pending->nlconstrs : nullptr;
  if (!list || list->count == 0) return 0;
  ProblemData *pd = model->pdata;
  size_t total = static_cast<size_t>(pd->numnlconstrs) + list->count;
  if (!envresize(model->env, &pd->nlconstrs, total)) return TVK_ERROR_OUT_OF_MEMORY;
  std::copy(list->items, list->items + list->count, pd->nlconstrs + pd->numnlconstrs);
  pd->numnlconstrs = static_cast<int32_t>(total);
  // The model owns the records now. With the count at zero, freependingnlconstrs will not free
  // them a second time, while the list and its item array stay available for further queuing.
  list->count = 0;
  return 0;
}

void freependingnlconstrs(Env *env, PendingNlConstrs **pending) {
  if (!pending || !*pending) return;
  PendingNlConstrs *list = *pending;
  for (int k = 0; k < list->count; ++k) freenlconstr(env, &list->items[k]);
  envfreearray(env, list->items);
  envfreearray(env, list);
  *pending = nullptr;
}

void freemodelnlconstrs(Env *env, ProblemData *pd) {
  for (int k = 0; k < pd->numnlconstrs; ++k) freenlconstr(env, &pd->nlconstrs[k]);
  envfreep(env, &pd->nlconstrs);
  pd->numnlconstrs = 0;
}

// Transfers ownership of the list's records to the presolve model. The only failure comes before
// anything is marked or moved, so on an error the list still owns all its records.
int prepaddnlconstrs(Env *env, NlConstrList *list, PresolveModel *pm) {
  int n = list->count;
  if (n <= 0) return 0;
  if (pm->nnlconstrs + n > pm->nlconstrcap) {
    // Doubling keeps repeated additions cheap, and the second term covers a large batch or a
    // capacity of 0. With capacity 8, 7 records held and 3 to add, 10 > 8 and the new capacity is
    // max(16, 10) = 16.
    int cap = std::max(2 * pm->nlconstrcap, pm->nnlconstrs + n);
    if (!envresize(env, &pm->nlconstrs, static_cast<size_t>(cap))) return TVK_ERROR_OUT_OF_MEMORY;
    pm->nlconstrcap = cap;
  }
  // Marking reads the records through list->items, so it must precede the loop that nulls those
  // pointers.
  marknlconstrcols(n, list->items, pm->colflags);
  prepcharge(pm, n);
  for (int k = 0; k < n; ++k) {
    if (list->items[k]->type == NLTYPE_EXPR) pm->nlhasexpr = 1;
    pm->nlconstrs[pm->nnlconstrs + k] = list->items[k];
    list->items[k] = nullptr;
  }
  prepcharge(pm, 0.5 * n);
  pm->nnlconstrs += n;
  list->count = 0;
  return 0;
}

// Copies the records into a temporary list and hands that over, leaving the caller's records
// untouched. After a successful handover the list is empty, so freeing it does not touch the
// records now held by pm; after a failure it still holds the copies made so far.
int prepcopynlconstrs(Env *env, PresolveModel *pm, int count, NlConstr *const *records) {
  if (count <= 0) return 0;
  NlConstrList *list = nullptr;
  int rc = createnlconstrlist(env, &list, count);
  for (int k = 0; !rc && k < count; ++k) rc = appendnlconstrcopy(env, list, records[k], nullptr);
  if (!rc) {
    prepcharge(pm, count);
    rc = prepaddnlconstrs(env, list, pm);
  }
  freenlconstrlist(env, &list);
  return rc;
}

void freeprepnlconstrs(Env *env, PresolveModel *pm) {
  if (!pm) return;
  for (int k = 0; k < pm->nnlconstrs; ++k) freenlconstr(env, &pm->nlconstrs[k]);
  envfreep(env, &pm->nlconstrs);
  // Zeroed counts make a repeated call walk no records and let prepaddnlconstrs start again from
  // an empty array.
  pm->nnlconstrs = pm->nlconstrcap = 0;
  pm->nlhasexpr = 0;
}

int modelhasnlexpr(Model *model, int *has) {
  *has = 0;
  const ProblemData *pd = model ? model->pdata : nullptr;
  if (!pd) return 0;
  // Stops at the first expression record. Only records already in the problem data are looked at,
  // not those still queued.
  for (int k = 0; k < pd->numnlconstrs && !*has; ++k) *has = pd->nlconstrs[k]->type == NLTYPE_EXPR;
  return 0;
}

// An expression of 5 nodes counts 6, a type 9 record with 4 coefficients counts 4, the types from
// 10 to NLTYPE_MAXFUNC count 2 each and the rest 1. A missing expression counts 1, a missing
// polynomial 0.
int64_t nlconstrsize(const ProblemData *pd) {
  int64_t size = 0;
  for (int k = 0; k < pd->numnlconstrs; ++k) {
    const NlConstr *rec = pd->nlconstrs[k];
    if (rec->type == NLTYPE_EXPR) size += (rec->expr ? rec->expr->nnodes : 0) + 1;
    else if (rec->type == 9) size += rec->poly ? rec->poly->ncoefs : 0;
    else if (rec->type >= 10 && rec->type <= NLTYPE_MAXFUNC) size += 2;
    else size += 1;
  }
  return size;
}

// Only the name pointer is dropped; savedname is left alone, and restorenlconstrnames takes the
// name back from it.
int clearnlconstrnames(Model *model) {
  ProblemData *pd = model->pdata;
  for (int k = 0; k < pd->numnlconstrs; ++k) pd->nlconstrs[k]->name = nullptr;
  return 0;
}

int restorenlconstrnames(Model *model) {
  ProblemData *pd = model->pdata;
  for (int k = 0; k < pd->numnlconstrs; ++k) pd->nlconstrs[k]->name = pd->nlconstrs[k]->savedname;
  return 0;
}

// map gives the new index of each column, negative for a removed one. Stops at the first record
// that uses a removed column and reports its 0-based position.
int checknlconstrcols(Model *model, const int32_t *map) {
  ProblemData *pd = model->pdata;
  for (int k = 0; k < pd->numnlconstrs; ++k) {
    bool lost = false;
    // The order of the tests matters: j < 0 is ruled out before map[j] is read.
    forcolumns(pd->nlconstrs[k], [&](int j) { lost = lost || j < 0 || map[j] < 0; });
    if (lost) {
      seterror(model->env, TVK_ERROR_MODEL_MODIFICATION, 1,
               "Nonlinear constraint %d became invalid after removal of variable", k);
      return TVK_ERROR_MODEL_MODIFICATION;
    }
  }
  return 0;
}

int renumbernlconstrcols(Model *model, const int32_t *map) {
  // Every record is checked before any is changed, so that a deletion
  // that would leave one without a column changes nothing.
  if (int rc = checknlconstrcols(model, map)) return rc;
  ProblemData *pd = model->pdata;
  for (int k = 0; k < pd->numnlconstrs; ++k) {
    NlConstr *rec = pd->nlconstrs[k];
    rec->resvar = map[rec->resvar];
    if (rec->type != NLTYPE_EXPR) {
      if (rec->argvar >= 0) rec->argvar = map[rec->argvar];
      continue;
    }
    NlExpr *e = rec->expr;
    // Variable nodes keep their column index as a double in data, hence the cast before the
    // lookup. The data of other nodes is no column and must not be mapped.
    for (int i = 0; e && i < e->nnodes; ++i)
      if (e->opcode[i] == OP_VARIABLE) e->data[i] = map[static_cast<int>(e->data[i])];
  }
  return 0;
}

void marknlconstrcols(int n, NlConstr *const *records, int32_t *flags) {
  for (int k = 0; k < n; ++k) forcolumns(records[k], [&](int j) { flags[j] |= PCF_NONLINEAR; });
}

// The flag is a single bit, not a use count: it is cleared for the columns of the given records
// even where a record outside the array uses the same column.
void unmarknlconstrcols(int n, NlConstr *const *records, int32_t *flags) {
  for (int k = 0; k < n; ++k) forcolumns(records[k], [&](int j) { flags[j] &= ~PCF_NONLINEAR; });
}

int markmodelnlconstrcols(Model *model, int32_t *flags) {
  marknlconstrcols(model->pdata->numnlconstrs, model->pdata->nlconstrs, flags);
  return 0;
}

void unmarkmodelnlconstrcols(Model *model, int32_t *flags) {
  unmarknlconstrcols(model->pdata->numnlconstrs, model->pdata->nlconstrs, flags);
}

// Builds two column-to-record indexes, one for resultants and one for arguments. The records of
// column j are reslist[resstart[j]] up to, but not including, reslist[resstart[j + 1]], in
// ascending order, and likewise for arguments. A record appears once per variable node, so it can
// repeat in a column's argument list. The outputs stay null on failure and for n <= 0.
int mapnlconstrcols(Env *env, int ncols, int n, NlConstr *const *records, int32_t **resstart, int32_t **reslist,
                    int32_t **argstart, int32_t **arglist) {
  *resstart = *reslist = *argstart = *arglist = nullptr;
  if (n <= 0) return 0;
  int32_t *rs = envzalloc<int32_t>(env, ncols + 1), *as = envzalloc<int32_t>(env, ncols + 1);
  // Each record has exactly one resultant, so n entries are enough; the number of arguments is
  // known only after the counting pass.
  int32_t *rl = envalloc<int32_t>(env, n);
  auto fail = [&] {
    envfreearray(env, rs);
    envfreearray(env, as);
    envfreearray(env, rl);
    return TVK_ERROR_OUT_OF_MEMORY;
  };
  if (!rs || !as || !rl) return fail();
  // Counts in entry j + 1, then running starts: after the fill the start
  // of column j is in entry j and its end in entry j + 1.
  int64_t nargs = 0;
  for (int k = 0; k < n; ++k) {
    bool first = true;
    forcolumns(records[k], [&](int j) {
      if (first) ++rs[j + 1];
      else ++as[j + 1], ++nargs;
      first = false;
    });
  }
  // With 3 columns and resultants 0 and 2, the counts 0 1 0 1 become the starts 0 1 1 2. The shift
  // gives 0 0 1 1, and the fill advances entries 1 and 3 to end at 0 1 1 2 again.
  for (int j = 0; j < ncols; ++j) {
    rs[j + 1] += rs[j];
    as[j + 1] += as[j];
  }
  // Shift so that entry j + 1 holds the start of column j during the fill.
  for (int j = ncols; j > 0; --j) {
    rs[j] = rs[j - 1];
    as[j] = as[j - 1];
  }
  rs[0] = as[0] = 0;
  int32_t *al = nullptr;
  // Without any argument the list stays null, and arglist is then null on success too.
  if (nargs > 0 && !(al = envalloc<int32_t>(env, static_cast<size_t>(nargs)))) return fail();
  for (int k = 0; k < n; ++k) {
    bool first = true;
    forcolumns(records[k], [&](int j) {
      if (first) rl[rs[j + 1]++] = k;
      else al[as[j + 1]++] = k;
      first = false;
    });
  }
  *resstart = rs;
  *reslist = rl;
  *argstart = as;
  *arglist = al;
  return 0;
}

}  // namespace tvk
