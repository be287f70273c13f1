// Conflict analysis of propagation: the reason history of bound changes
// and the start of a conflict. The aggregation of the reasons into a
// conflict row is not built yet.
#include "node/conflict.h"

#include <algorithm>

#include "env/errors.h"
#include "mip/mipwork.h"
#include "model/pdata.h"
#include "node/prop.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

int slotof(const ConflictRec *rec, int col, char sense) { return sense == '<' ? col : rec->n + col; }

bool growhist(Env *env, ConflictRec *r, int cap) {
  auto c = static_cast<size_t>(cap);
  if (!envresize(env, &r->slot, c) || !envresize(env, &r->reason, c) || !envresize(env, &r->old, c) ||
      !envresize(env, &r->prev, c))
    return false;
  r->cap = cap;
  return true;
}

}  // namespace

int newconflictrec(Env *env, ConflictRec **out, MipWork *mip) {
  *out = nullptr;
  ConflictRec *r = envzalloc<ConflictRec>(env, 1);
  if (!r) return TVK_ERROR_OUT_OF_MEMORY;
  r->mip = mip;
  r->n = mip->model->pdata->numvars;
  r->start = -1;
  r->heads = envalloc<int32_t>(env, 2 * static_cast<size_t>(r->n) + 1);
  if (!r->heads || !growhist(env, r, 256)) {
    freeconflictrec(env, &r);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  std::fill(r->heads, r->heads + 2 * r->n, -1);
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
  envfree(env, r);
  *rec = nullptr;
}

void resetconflicthist(ConflictRec *r, WorkCounter *counter) {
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
  if (r->count > 999999999) return 0;
  if (r->count == r->cap && !growhist(env, r, std::max(2 * r->count, r->count + 1)))
    return TVK_ERROR_OUT_OF_MEMORY;
  int e = r->count++, s = slotof(r, col, sense);
  r->slot[e] = s;
  r->reason[e] = 2 * reason + (mult < 0 ? 1 : 0);
  r->old[e] = old;
  r->prev[e] = r->heads[s];
  r->heads[s] = e;
  return 0;
}

int findconflicthist(Env *, const ConflictRec *rec, int col, char sense, int *found) {
  *found = conflicthistentry(rec, col, sense) >= 0 ? 1 : 0;
  return 0;
}

int setconflictstart(Env *, ConflictRec *rec, int reason, int mult) {
  rec->start = reason;
  rec->startmult = mult;
  return 0;
}

int analyzeconflict(NodeHandle *, WorkerContext *, PropCtx *c, const double *, const double *, double *const[2],
                    double *const[2], int *stored, WorkCounter *) {
  if (stored) *stored = 0;
  if (c->rec->start < 0) return 0;
  return unbuilt(c->env, "conflict analysis of propagation");
}

}  // namespace tvk
