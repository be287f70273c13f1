// Conflict analysis of propagation: the record with the reason history of
// bound changes, the start of a conflict and the arrays of the
// aggregation.
#include "node/conflict.h"

#include <algorithm>

#include "env/errors.h"
#include "mip/mipwork.h"
#include "model/pdata.h"
#include "node/prop.h"
#include "runtime/heap.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

// With n = 5, column 2 gives slot 2 for its upper bound and slot 7 for its lower one; any sense
// other than '<' counts as lower.
int slotof(const ConflictRec *rec, int col, char sense) { return sense == '<' ? col : rec->n + col; }

bool growhist(Env *env, ConflictRec *r, int cap) {
  auto c = static_cast<size_t>(cap);
  if (!envresize(env, &r->slot, c) || !envresize(env, &r->reason, c) || !envresize(env, &r->old, c) ||
      !envresize(env, &r->prev, c))
    return false;
  // Raised only once all four arrays have grown, so cap never promises room that one of them
  // lacks.
  r->cap = cap;
  return true;
}

}  // namespace

int newconflictrec(Env *env, ConflictRec **out, MipWork *mip) {
  *out = nullptr;
  // Zeroed, so that members not yet allocated are null when a failure below hands the half-built
  // record to freeconflictrec.
  ConflictRec *r = envzalloc<ConflictRec>(env, 1);
  if (!r) return TVK_ERROR_OUT_OF_MEMORY;
  r->mip = mip;
  r->n = mip->model->pdata->numvars;
  r->start = -1;
  // The extra element keeps the sizes above zero for a model without columns.
  size_t n = static_cast<size_t>(r->n) + 1;
  r->heads = envalloc<int32_t>(env, 2 * n);
  r->coef = envzalloc<double>(env, n);
  r->listed = envalloc<int32_t>(env, n);
  r->slb = envalloc<double>(env, n);
  r->sub = envalloc<double>(env, n);
  r->scol = envalloc<int32_t>(env, n);
  r->sval = envalloc<double>(env, n);
  r->saved = envzalloc<double>(env, n);
  r->savedlist = envalloc<int32_t>(env, n);
  bool ok = r->heads && r->coef && r->listed && r->slb && r->sub && r->scol && r->sval && r->saved &&
            r->savedlist && growhist(env, r, 256) && heapnewint(env, 2 * r->n, &r->heap) == 0;
  if (!ok) {
    freeconflictrec(env, &r);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  std::fill(r->heads, r->heads + 2 * r->n, -1);
  r->savednnz = -1;
  r->savedrhs = r->savedact = 1e101;
  r->savedtype = -1;
  *out = r;
  return 0;
}

void freeconflictrec(Env *env, ConflictRec **rec) {
  ConflictRec *r = *rec;
  if (!r) return;
  envfree(env, r->heads);
  envfree(env, r->slot);
  envfree(env, r->reason);
  envfree(env, r->old);
  envfree(env, r->prev);
  envfree(env, r->coef);
  envfree(env, r->listed);
  envfree(env, r->slb);
  envfree(env, r->sub);
  envfree(env, r->scol);
  envfree(env, r->sval);
  envfree(env, r->saved);
  envfree(env, r->savedlist);
  heapfreeint(env, &r->heap);
  envfree(env, r);
  *rec = nullptr;
}

void resetconflicthist(ConflictRec *r, WorkCounter *counter) {
  // With n = 1000, 251 or more entries refill all 2000 heads; fewer clear just the slots they
  // name, which suffices because only slots with an entry can have a head other than -1.
  if (r->count > r->n / 4) {
    std::fill(r->heads, r->heads + 2 * r->n, -1);
    if (counter) counter->work += r->n;
  } else {
    for (int k = 0; k < r->count; k++) r->heads[r->slot[k]] = -1;
    if (counter) counter->work += 2.0 * r->count;
  }
  r->count = 0;
  r->start = -1;
  r->startmult = 0;
}

int conflicthistentry(const ConflictRec *rec, int col, char sense) { return rec->heads[slotof(rec, col, sense)]; }

int addconflicthist(Env *env, ConflictRec *r, int reason, int col, char sense, int mult, double old) {
  // At this limit the change goes unrecorded and the call still returns 0. The limit also keeps
  // the doubling below within int range.
  if (r->count > 999999999) return 0;
  if (r->count == r->cap && !growhist(env, r, std::max(2 * r->count, r->count + 1)))
    return TVK_ERROR_OUT_OF_MEMORY;
  int e = r->count++, s = slotof(r, col, sense);
  r->slot[e] = s;
  // Only the sign of mult survives: reason 7 with mult -3 is stored as 15, which the walk reads
  // back as 15 >> 1 = 7 with low bit 1 for negative.
  r->reason[e] = 2 * reason + (mult < 0 ? 1 : 0);
  r->old[e] = old;
  // The old head must be linked before it is overwritten, or the slot's earlier changes would be
  // lost to the backward walk.
  r->prev[e] = r->heads[s];
  r->heads[s] = e;
  return 0;
}

int findconflicthist(Env *, const ConflictRec *rec, int col, char sense, int *found) {
  *found = conflicthistentry(rec, col, sense) >= 0 ? 1 : 0;
  return 0;
}

int setconflictstart(Env *, ConflictRec *rec, int reason, int mult) {
  // A negative reason makes analyzeconflict return without doing any analysis.
  rec->start = reason;
  rec->startmult = mult;
  return 0;
}

}  // namespace tvk
