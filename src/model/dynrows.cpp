// The dynamic row set: queueing rows out of and back into the LP, moving
// them into and out of the set at the update, and hiding them while an LP
// is solved.
#include "model/dynrows.h"

#include <cmath>
#include <cstring>

#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// A row at or beyond rowcap, or a negative one, counts as outside the set, so callers may test a
// row the set has not grown to yet.
bool inset(const DynamicRowSet *s, int32_t row) { return row >= 0 && row < s->rowcap && s->positions[row] >= 0; }

int maxof(int a, int b) { return a > b ? a : b; }

// Both queueing calls end here and differ only in which flag they set and which they clear, so the
// last request for a row before the update wins. Nothing touches the set itself until
// applydynrowchanges reads the flags.
int markdynrows(Model *model, int n, const int *rows, int32_t set, int32_t clear) {
  if (n > 0 && !rows) return TVK_ERROR_NULL_ARGUMENT;
  int rc = openpendingchanges(model);
  if (rc) return rc;
  PendingChanges *pc = model->pending;
  if ((rc = initpendingconstrflags(model->env, pc))) return rc;
  for (int k = 0; k < n; k++) {
    int i = rows[k];
    // The range is that of the pending constraint count, not of the set's own capacity.
    if (i < 0 || i >= pc->numconstrs) return TVK_ERROR_INDEX_OUT_OF_RANGE;
    pc->constrflags[i] = (pc->constrflags[i] | set) & ~clear;
  }
  return 0;
}

void freesetarrays(Env *env, DynamicRowSet *s) {
  envfreep(env, &s->rows);
  envfreep(env, &s->positions);
  envfreep(env, &s->rhscopy);
  envfreep(env, &s->shortlen);
}

// Brings the set's arrays to at least the given capacities; new positions
// read -1. On failure the set keeps its old arrays.
int growset(Env *env, DynamicRowSet *s, int rowcap, int colcap) {
  if (rowcap < 1) rowcap = 1;
  if (colcap < 1) colcap = 1;
  if (rowcap > s->rowcap) {
    if (!envresize(env, &s->rows, rowcap) || !envresize(env, &s->positions, rowcap) ||
        !envresize(env, &s->rhscopy, rowcap))
      return TVK_ERROR_OUT_OF_MEMORY;
    // The set's membership test reads positions up to rowcap, so the new slots must read -1 before
    // rowcap is raised.
    for (int i = s->rowcap; i < rowcap; i++) s->positions[i] = -1;
    s->rowcap = rowcap;
    // The added part of rhscopy holds no values yet; a stale set is rebuilt by the next first
    // hide.
    s->valid = 0;
  }
  if (colcap > s->colcap) {
    if (!envresize(env, &s->shortlen, colcap)) return TVK_ERROR_OUT_OF_MEMORY;
    s->colcap = colcap;
    s->valid = 0;
  }
  return 0;
}

DynamicRowSet *makeset(Env *env, const ProblemData *pd) {
  auto *s = envzalloc<DynamicRowSet>(env, 1);
  if (!s) return nullptr;
  // The zeroed set starts with both capacities at 0 and growset asks for at least 1, so this one
  // call allocates all four arrays, even for a model without rows or columns.
  if (growset(env, s, maxof(pd->rowcap, pd->numconstrs), maxof(pd->colcap, pd->numvars))) {
    freesetarrays(env, s);
    envfree(env, s);
    return nullptr;
  }
  return s;
}

// A row is listed at most once, which keeps count within rowcap. Joining again changes nothing.
void joinset(DynamicRowSet *s, int row) {
  if (s->positions[row] >= 0) return;
  s->positions[row] = s->count;
  s->rows[s->count++] = row;
}

// The last row of the list takes the leaving row's place.
void leaveset(DynamicRowSet *s, int row) {
  int p = s->positions[row];
  if (p < 0) return;
  int last = s->rows[--s->count];
  s->rows[p] = last;
  s->positions[last] = p;
  // This must come after the line above: when the leaving row is itself the last one, last equals
  // row and that line has just written p back into its position.
  s->positions[row] = -1;
}

// Entries of hidden rows go to the end of the column, swapped pairwise
// from both ends; returns the number of entries in front of them.
int32_t partitioncolumn(const DynamicRowSet *s, int32_t *ind, double *val, int32_t len) {
  // With rows 4, 7, 2, 9 in a column and 7 and 2 in the set, lo stops at 7 and hi at 9. The swap
  // gives 4, 9, 2, 7, then both meet at index 2 and the result is 2. An empty column starts with
  // hi at -1 and returns 0.
  int32_t lo = 0, hi = len - 1;
  for (;;) {
    while (lo <= hi && !inset(s, ind[lo])) lo++;
    while (hi > lo && inset(s, ind[hi])) hi--;
    if (lo >= hi) break;
    int32_t ti = ind[lo];
    ind[lo] = ind[hi];
    // Index and value move together, so the column still describes the same matrix and only the
    // order of its entries changes.
    ind[hi] = ti;
    double tv = val[lo];
    val[lo] = val[hi];
    val[hi] = tv;
  }
  return lo;
}

// Reorders the problem data's own columns in place, so pd->vlen must be the full lengths here.
// Given shortened lengths, it would miss the entries already moved to the end.
void buildhidden(DynamicRowSet *s, ProblemData *pd) {
  for (int j = 0; j < pd->numvars && j < s->colcap; j++)
    s->shortlen[j] = partitioncolumn(s, pd->vind + pd->vbeg[j], pd->vval + pd->vbeg[j], pd->vlen[j]);
  // Slack slots carry no entries; their lengths pass through unchanged.
  for (int j = pd->numvars; j < s->colcap && j < pd->colcap; j++) s->shortlen[j] = pd->vlen[j];
  for (int i = 0; i < pd->numconstrs && i < s->rowcap; i++) s->rhscopy[i] = s->positions[i] >= 0 ? 0.0 : pd->rhs[i];
  s->valid = 1;
}

}  // namespace

int excludedynrows(Model *model, int n, const int *rows) {
  return markdynrows(model, n, rows, CF_EXCLUDE, CF_INCLUDE);
}

int includedynrows(Model *model, int n, const int *rows) {
  return markdynrows(model, n, rows, CF_INCLUDE, CF_EXCLUDE);
}

int applydynrowchanges(Model *model) {
  PendingChanges *pc = model->pending;
  ProblemData *pd = model->pdata;
  if (!pc || !pd || !pc->constrflags || !(pc->flags & PC_CONSTRFLAGS)) return 0;
  // Flags exist only up to constrcap and rows only up to numconstrs, so the smaller of the two
  // bounds the scan.
  int m = pd->numconstrs < pc->constrcap ? pd->numconstrs : pc->constrcap;
  bool any = false;
  for (int i = 0; i < m && !any; i++) any = (pc->constrflags[i] & (CF_EXCLUDE | CF_INCLUDE)) != 0;
  // An update that moves no row leaves here, which keeps the prepared arrays valid and avoids
  // making a set for nothing.
  if (!any) return 0;
  Env *env = model->env;
  if (!pd->dynrows) pd->dynrows = makeset(env, pd);
  DynamicRowSet *s = pd->dynrows;
  // Without room for the rows the update goes on without the set.
  if (!s) return 0;
  // An existing set may be smaller than the problem data has become; joinset writes positions
  // without a range check, so room has to be there first.
  if (growset(env, s, maxof(pd->rowcap, pd->numconstrs), maxof(pd->colcap, pd->numvars))) return 0;
  for (int i = 0; i < m; i++) {
    if (pc->constrflags[i] & CF_EXCLUDE)
      joinset(s, i);
    else if (pc->constrflags[i] & CF_INCLUDE)
      leaveset(s, i);
  }
  s->valid = 0;
  model->updatecost += m;
  return 0;
}

void hidedynrows(ProblemData *pd) {
  DynamicRowSet *s = pd ? pd->dynrows : nullptr;
  // The count goes up on every call, but only the call that finds it at 0 swaps arrays. A second
  // swap would save the shortened arrays as the full ones and lose the originals.
  if (!s || s->hidecount++ > 0) return;
  // Building reads pd->vlen and pd->rhs, so it has to happen before they are replaced below.
  if (!s->valid) buildhidden(s, pd);
  s->fulllen = pd->vlen;
  s->fullrhs = pd->rhs;
  pd->vlen = s->shortlen;
  pd->rhs = s->rhscopy;
}

void unhidedynrows(ProblemData *pd) {
  DynamicRowSet *s = pd ? pd->dynrows : nullptr;
  // An unhide without a matching hide is ignored, and an inner one only lowers the count.
  if (!s || s->hidecount <= 0 || --s->hidecount > 0) return;
  pd->vlen = s->fulllen;
  pd->rhs = s->fullrhs;
  s->fulllen = nullptr;
  s->fullrhs = nullptr;
}

// Switches the lengths only; the right-hand sides stay the copy with zeros for the set's rows.
void dynrowlengthsfull(ProblemData *pd) {
  DynamicRowSet *s = pd ? pd->dynrows : nullptr;
  if (s && s->hidecount > 0) pd->vlen = s->fulllen;
}

void dynrowlengthshidden(ProblemData *pd) {
  DynamicRowSet *s = pd ? pd->dynrows : nullptr;
  if (s && s->hidecount > 0) pd->vlen = s->shortlen;
}

void showdynrowsfull(ProblemData *pd) {
  DynamicRowSet *s = pd ? pd->dynrows : nullptr;
  if (!s || s->hidecount <= 0) return;
  pd->vlen = s->fulllen;
  pd->rhs = s->fullrhs;
}

void hidedynrowsagain(ProblemData *pd) {
  DynamicRowSet *s = pd ? pd->dynrows : nullptr;
  if (!s) return;
  if (s->hidecount <= 0) {
    // The step ran on the full arrays, so the copy from an earlier hide no longer matches them.
    s->valid = 0;
    return;
  }
  pd->vlen = s->shortlen;
  pd->rhs = s->rhscopy;
  // Only the right-hand sides are copied anew; shortlen is used as it stands, which requires that
  // the step kept the order of the entries within each column.
  for (int i = 0; i < pd->numconstrs && i < s->rowcap; i++)
    s->rhscopy[i] = s->positions[i] >= 0 ? 0.0 : s->fullrhs[i];
}

// Only the copy is changed, never the problem data's own array. A stale copy is skipped because
// the next build takes its values from pd->rhs anyway. With limit 100 and factor 2, an entry of 30
// becomes 60 and one of 100 stays.
void scaledynrowrhs(ProblemData *pd, double limit, double factor) {
  DynamicRowSet *s = pd ? pd->dynrows : nullptr;
  if (!s || !s->valid) return;
  for (int i = 0; i < pd->numconstrs && i < s->rowcap; i++)
    if (std::fabs(s->rhscopy[i]) < limit) s->rhscopy[i] *= factor;
}

void staledynrows(ProblemData *pd) {
  if (pd && pd->dynrows) pd->dynrows->valid = 0;
}

// Tells membership in the set, whether or not a hide reference is held at the moment.
int isdynrowhidden(const ProblemData *pd, int row) {
  const DynamicRowSet *s = pd ? pd->dynrows : nullptr;
  return s && inset(s, row) ? 1 : 0;
}

int hasdynrows(const ProblemData *pd) { return pd && pd->dynrows && pd->dynrows->count > 0 ? 1 : 0; }

// The list belongs to the set: growth may move it, and a leaving row changes its order. count must
// not be null.
const int32_t *getdynrows(Model *model, int *count) {
  const DynamicRowSet *s = model && model->pdata ? model->pdata->dynrows : nullptr;
  *count = s ? s->count : 0;
  return s ? s->rows : nullptr;
}

int resizedynrows(Env *env, DynamicRowSet *s, int, int constrcap, int varcap) {
  if (!s) return 0;
  if (constrcap > s->rowcap) {
    int32_t *rows = s->rows, *pos = s->positions;
    double *rhs = s->rhscopy;
    size_t n = static_cast<size_t>(constrcap);
    if (!envresize(env, &rows, n)) return TVK_ERROR_OUT_OF_MEMORY;
    // Each array is stored back as soon as it is resized, since it may have moved. If a later one
    // fails, the set still points at live arrays and rowcap keeps the old length.
    s->rows = rows;
    if (!envresize(env, &pos, n)) return TVK_ERROR_OUT_OF_MEMORY;
    s->positions = pos;
    if (rhs && !envresize(env, &rhs, n)) return TVK_ERROR_OUT_OF_MEMORY;
    s->rhscopy = rhs;
    for (int i = s->rowcap; i < constrcap; i++) pos[i] = -1;
    s->rowcap = constrcap;
    s->valid = 0;
  }
  if (varcap > s->colcap) {
    int32_t *len = s->shortlen;
    if (len && !envresize(env, &len, static_cast<size_t>(varcap))) return TVK_ERROR_OUT_OF_MEMORY;
    s->shortlen = len;
    s->colcap = varcap;
    s->valid = 0;
  }
  return 0;
}

void freedynrows(Env *env, ProblemData *pd) {
  if (!pd || !pd->dynrows) return;
  DynamicRowSet *s = pd->dynrows;
  // The problem data must not keep pointing at the set's arrays.
  if (s->hidecount > 0) {
    // Nested references are dropped at once: with the count at 1, the single call below restores
    // the full arrays.
    s->hidecount = 1;
    unhidedynrows(pd);
  }
  freesetarrays(env, s);
  envfreep(env, &pd->dynrows);
}

}  // namespace tvk
