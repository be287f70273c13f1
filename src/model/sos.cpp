// SOS constraints: TVKaddsos, the IISSOSForce setter, and the update step
// that writes queued SOS changes into the problem data.
#include "model/sos.h"

#include <algorithm>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "model/delete.h"
#include "model/model.h"
#include "model/lpchg.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "runtime/export.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

constexpr double INT_LIMIT = 2147483647.0;

// Resizes an array to n elements (at least one), contents kept.
template <class T> bool resize(Env *env, T **p, int64_t n) {
  return envresize(env, p, static_cast<size_t>(std::max<int64_t>(n, 1)));
}

// End of SOS i of a host call: the next begin, or the member count.
int sosend(int i, int count, int nummembers, const int *beg) { return i + 1 < count ? beg[i + 1] : nummembers; }

// Members the queue receives for the call: the sum of the SOS lengths.
int64_t packedmembers(int count, int nummembers, const int *beg) {
  if (!beg) return 0;
  int64_t total = 0;
  for (int i = 0; i < count; i++) total += std::max(0, sosend(i, count, nummembers, beg) - beg[i]);
  return total;
}

int growsosqueue(Env *env, PendingSos *q, int count, int64_t members) {
  if (1.5 * (static_cast<double>(q->nmembers) + static_cast<double>(members) + 1000) > INT_LIMIT ||
      1.5 * (static_cast<double>(q->count) + count + 50) > INT_LIMIT)
    return TVK_ERROR_OUT_OF_MEMORY;
  if (int64_t{q->count} + count > q->capacity) {
    int room = static_cast<int>(1.5 * (static_cast<double>(q->count) + count + 50));
    if (!resize(env, &q->types, room) || !resize(env, &q->beg, int64_t{room} + 1)) return TVK_ERROR_OUT_OF_MEMORY;
    q->capacity = room;
  }
  if (q->nmembers + members > q->memcap) {
    int room = static_cast<int>(1.5 * (static_cast<double>(q->nmembers) + static_cast<double>(members) + 1000));
    if (!resize(env, &q->members, room) || !resize(env, &q->weights, room)) return TVK_ERROR_OUT_OF_MEMORY;
    q->memcap = room;
  }
  return 0;
}

// Checks the begins and members of a host call: begins in [0, nummembers]
// (10006), members within the record's variables (10006) and not repeated
// within one SOS (10018). The variable marks are clear again on success;
// on failure the caller frees them.
int checksosmembers(PendingChanges *pc, int numsos, int nummembers, const int *beg, const int *ind) {
  if (!beg) return 0;
  for (int i = 0; i < numsos; i++)
    if (beg[i] < 0 || beg[i] > nummembers) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  int32_t *marks = pc->varmarks;
  for (int i = numsos - 1; i >= 0; i--) {
    int b = beg[i], e = sosend(i, numsos, nummembers, beg);
    for (int k = b; k < e; k++) {
      int j = ind[k];
      if (j < 0 || j >= pc->numvars) return TVK_ERROR_INDEX_OUT_OF_RANGE;
      if (marks[j]) return TVK_ERROR_DUPLICATES;
      marks[j] = 1;
    }
    for (int k = b; k < e; k++) marks[ind[k]] = 0;
  }
  return 0;
}

int addsos(Model *model, int numsos, int nummembers, const int *types, const int *beg, const int *ind,
           const double *weight) {
  if (!types) return TVK_ERROR_NULL_ARGUMENT;
  if (nummembers > 0 && (!beg || !ind || !weight)) return TVK_ERROR_NULL_ARGUMENT;
  nummembers = std::max(nummembers, 0);
  Env *env = model->env;
  int rc = openpendingchanges(model);
  if (!rc) rc = ensurevarmarks(env, model->pending);
  if (!rc) rc = checksosmembers(model->pending, numsos, nummembers, beg, ind);
  if (rc) return rc;
  PendingChanges *pc = model->pending;
  if (!pc->sos && !(pc->sos = newpendingsos(env, numsos, nummembers))) return TVK_ERROR_OUT_OF_MEMORY;
  return queuesos(env, pc->sos, numsos, nummembers, types, beg, ind, weight);
}

// The model's IISSOSForce array covers the problem data's SOS capacity.
int ensureiissosforce(Model *model) {
  if (model->iissosforce) return 0;
  const ProblemData *pd = model->pdata;
  int n = std::max(pd->soscap, pd->numsos);
  model->iissosforce = envalloc<int32_t>(model->env, static_cast<size_t>(std::max(n, 1)));
  if (!model->iissosforce) return TVK_ERROR_OUT_OF_MEMORY;
  std::fill(model->iissosforce, model->iissosforce + std::max(n, 1), -1);
  return 0;
}

int applyiissosforce(Model *model, const PendingSos *q) {
  if (!q->flags) return 0;
  int rc = ensureiissosforce(model);
  if (rc) return rc;
  const ProblemData *pd = model->pdata;
  for (int i = 0; i < pd->numsos; i++)
    if (q->flags[i] & SOS_IISFORCE) model->iissosforce[i] = q->iisforce[i];
  model->updatecost += pd->numsos;
  return 0;
}

bool anymarked(const int32_t *marks, int n) {
  for (int i = 0; marks && i < n; i++)
    if (marks[i]) return true;
  return false;
}

// Moves the unmarked SOS down over the marked ones, in their order.
void deletemarkedsos(Model *model, const int32_t *marks) {
  ProblemData *pd = model->pdata;
  int keep = 0, pos = 0;
  for (int i = 0; i < pd->numsos; i++) {
    int b = pd->sosbeg[i], e = pd->sosbeg[i + 1];
    if (marks[i]) continue;
    pd->sostype[keep] = pd->sostype[i];
    if (pd->sosaux1) pd->sosaux1[keep] = pd->sosaux1[i];
    if (pd->sosaux2) pd->sosaux2[keep] = pd->sosaux2[i];
    pd->sosbeg[keep++] = pos;
    std::memmove(pd->sosind + pos, pd->sosind + b, sizeof(int32_t) * static_cast<size_t>(e - b));
    std::memmove(pd->soswt + pos, pd->soswt + b, sizeof(double) * static_cast<size_t>(e - b));
    pos += e - b;
  }
  pd->sosbeg[keep] = pos;
  pd->numsos = keep;
  pd->sosweightschecked = 0;
  model->updatecost += pos;
  // Indices moved, so every SOS reads the default IISSOSForce again.
  envfreep(model->env, &model->iissosforce);
}

// Grows an optional per-SOS array, filling the new slots.
bool growoptional(Env *env, int32_t **p, int n0, int n1, int32_t fill) {
  if (!*p) return true;
  if (!resize(env, p, n1)) return false;
  std::fill(*p + n0, *p + n1, fill);
  return true;
}

// Per-SOS arrays reach n1 SOS. The capacity is raised only once every
// array has grown, so that it never exceeds the room of one of them.
int growsosarrays(Model *model, int n1) {
  ProblemData *pd = model->pdata;
  Env *env = model->env;
  if (n1 <= pd->soscap && pd->sostype && pd->sosbeg) return 0;
  int n0 = std::max(pd->soscap, 0);
  bool ok = growoptional(env, &model->iissosforce, n0, n1, -1) && growoptional(env, &pd->sosaux1, n0, n1, 0) &&
            growoptional(env, &pd->sosaux2, n0, n1, 0) && resize(env, &pd->sostype, n1) &&
            resize(env, &pd->sosbeg, int64_t{n1} + 1);
  if (!ok) return TVK_ERROR_OUT_OF_MEMORY;
  pd->soscap = n1;
  return 0;
}

int growsosmembers(ProblemData *pd, Env *env, int m1) {
  if (m1 <= pd->sosmemcap && pd->sosind && pd->soswt) return 0;
  if (!resize(env, &pd->sosind, m1) || !resize(env, &pd->soswt, m1)) return TVK_ERROR_OUT_OF_MEMORY;
  pd->sosmemcap = m1;
  return 0;
}

// Room for the queued SOS behind the existing ones (the deletions only
// make the need smaller).
int growforqueued(Model *model, const PendingSos *q) {
  ProblemData *pd = model->pdata;
  int n0 = pd->numsos;
  int m0 = n0 > 0 ? pd->sosbeg[n0] : 0;
  if (int64_t{n0} + q->count > MAX_PENDING_CAP || int64_t{m0} + q->nmembers > INT_LIMIT)
    return TVK_ERROR_OUT_OF_MEMORY;
  int rc = growsosarrays(model, n0 + q->count);
  return rc ? rc : growsosmembers(pd, model->env, m0 + q->nmembers);
}

int appendqueuedsos(Model *model, const PendingSos *q) {
  ProblemData *pd = model->pdata;
  int n0 = pd->numsos;
  int m0 = n0 > 0 ? pd->sosbeg[n0] : 0;
  int n1 = n0 + q->count, m1 = m0 + q->nmembers;
  int rc = growforqueued(model, q);
  if (rc) return rc;
  pd->sosweightschecked = 0;
  for (int k = 0; k < q->count; k++) {
    pd->sostype[n0 + k] = q->types[k];
    pd->sosbeg[n0 + k] = m0 + q->beg[k];
  }
  pd->sosbeg[n1] = m1;
  // Sets without members queue no member arrays at all.
  if (q->nmembers > 0) {
    std::memcpy(pd->sosind + m0, q->members, sizeof(int32_t) * static_cast<size_t>(q->nmembers));
    std::memcpy(pd->soswt + m0, q->weights, sizeof(double) * static_cast<size_t>(q->nmembers));
  }
  if (model->iissosforce) std::fill(model->iissosforce + n0, model->iissosforce + n1, -1);
  pd->numsos = n1;
  return 0;
}

}  // namespace

int queuesos(Env *env, PendingSos *q, int count, int nummembers, const int *types, const int *beg, const int *ind,
             const double *weight) {
  if (count <= 0) return 0;
  int rc = growsosqueue(env, q, count, packedmembers(count, nummembers, beg));
  if (rc) return rc;
  int pos = q->nmembers;
  for (int i = 0; i < count; i++) {
    q->types[q->count + i] = types[i];
    q->beg[q->count + i] = pos;
    int b = beg ? beg[i] : 0, e = beg ? sosend(i, count, nummembers, beg) : 0;
    for (int k = b; k < e; k++, pos++) {
      q->members[pos] = ind[k];
      q->weights[pos] = weight ? weight[k] : static_cast<double>(k);
    }
  }
  q->count += count;
  q->nmembers = pos;
  q->beg[q->count] = pos;
  return 0;
}

int opensoschanges(Model *model, PendingSos **out) {
  *out = nullptr;
  int rc = openpendingchanges(model);
  if (rc) return rc;
  PendingChanges *pc = model->pending;
  if (!pc->sos && !(pc->sos = newpendingsos(model->env, 0, 0))) return TVK_ERROR_OUT_OF_MEMORY;
  *out = pc->sos;
  return 0;
}

int chgiissosforce(Model *model, int bit, int first, int count, const int *list, const int *values) {
  Env *env = model->env;
  int n = model->pdata ? model->pdata->numsos : 0;
  PendingSos *q = nullptr;
  int rc = opensoschanges(model, &q);
  if (!rc && !q->flags && !(q->flags = envzalloc<int32_t>(env, static_cast<size_t>(std::max(n, 1)))))
    rc = TVK_ERROR_OUT_OF_MEMORY;
  if (!rc && !q->iisforce && !(q->iisforce = envalloc<int32_t>(env, static_cast<size_t>(std::max(n, 1)))))
    rc = TVK_ERROR_OUT_OF_MEMORY;
  if (!rc && bit != SOS_IISFORCE) rc = TVK_ERROR_INVALID_ARGUMENT;
  if (!rc && count < 0) {
    first = 0;
    count = n;
    list = nullptr;
  }
  if (!rc && count > 0 && !values) rc = TVK_ERROR_NULL_ARGUMENT;
  for (int k = 0; !rc && k < count; k++) {
    int i = list ? list[k] : first + k;
    if (i < 0 || i >= n) rc = TVK_ERROR_INDEX_OUT_OF_RANGE;
  }
  if (rc) {
    clearpendingchanges(env, model->pending);
    return rc;
  }
  for (int k = 0; k < count; k++) {
    int i = list ? list[k] : first + k;
    q->flags[i] |= SOS_IISFORCE;
    q->iisforce[i] = values[k];
  }
  return 0;
}

int setiissosforceattr(Model *model, int first, int count, const int *list, const void *values) {
  return chgiissosforce(model, SOS_IISFORCE, first, count, list, static_cast<const int *>(values));
}

namespace {

// The longest SOS the weight check can meet after the step.
int longestsos(const ProblemData *pd, const PendingSos *q) {
  int len = 0;
  for (int s = 0; s < pd->numsos; s++) len = std::max(len, pd->sosbeg[s + 1] - pd->sosbeg[s]);
  for (int k = 0; k < q->count; k++) len = std::max(len, q->beg[k + 1] - q->beg[k]);
  return len;
}

}  // namespace

int reservesoschanges(Model *model, SosRoom *room) {
  const PendingChanges *pc = model->pending;
  const PendingSos *q = pc ? pc->sos : nullptr;
  if (!q) return 0;
  int rc = q->flags ? ensureiissosforce(model) : 0;
  if (!rc && q->count > 0) rc = growforqueued(model, q);
  if (rc) return rc;
  int len = longestsos(model->pdata, q);
  if (len < 3 || len <= room->len) return 0;
  Env *env = model->env;
  envfreep(env, &room->key);
  envfreep(env, &room->pos);
  room->len = 0;
  room->key = envalloc<double>(env, static_cast<size_t>(len));
  room->pos = envalloc<int>(env, static_cast<size_t>(len));
  if (!room->key || !room->pos) return TVK_ERROR_OUT_OF_MEMORY;
  room->len = len;
  return 0;
}

void freesosroom(Env *env, SosRoom *room) {
  envfreep(env, &room->key);
  envfreep(env, &room->pos);
  room->len = 0;
}

namespace {

int applysos(Model *model, SosRoom *room) {
  ProblemData *pd = model->pdata;
  PendingChanges *pc = model->pending;
  const PendingSos *q = pc ? pc->sos : nullptr;
  int rc = 0;
  if (q) {
    rc = applyiissosforce(model, q);
    if (!rc && anymarked(q->delmarks, pd->numsos)) deletemarkedsos(model, q->delmarks);
    if (!rc && q->count > 0) rc = appendqueuedsos(model, q);
  }
  if (!rc && pd->numsos > 0 && !pd->sosweightschecked) rc = checksosweights(model, room);
  if (pd->numsos == 0) freemodelsos(model);
  if (pc) freependingsos(model->env, &pc->sos);
  return rc;
}

}  // namespace

int applysoschanges(Model *model) {
  SosRoom room;
  int rc = applysos(model, &room);
  freesosroom(model->env, &room);
  return rc;
}

int applysoschanges(Model *model, SosRoom *room) { return applysos(model, room); }

void freesosdata(Env *env, ProblemData *pd) {
  if (!pd) return;
  envfreep(env, &pd->sostype);
  envfreep(env, &pd->sosbeg);
  envfreep(env, &pd->sosind);
  envfreep(env, &pd->soswt);
  envfreep(env, &pd->sosaux1);
  envfreep(env, &pd->sosaux2);
  pd->numsos = 0;
  pd->soscap = 0;
  pd->sosmemcap = 0;
}

void freemodelsos(Model *model) {
  freesosdata(model->env, model->pdata);
  envfreep(model->env, &model->iissosforce);
}

}  // namespace tvk

using namespace tvk;

TVK_API int TVKaddsos(TVKmodel *handle, int numsos, int nummembers, const int *types, const int *beg,
                      const int *ind, const double *weight) {
  Model *model = reinterpret_cast<Model *>(handle);
  int rc = checkchangecall(model);
  if (rc) return failchange(model, rc, "Problem adding SOS constraints");
  if (numsos <= 0) return 0;
  rc = addsos(model, numsos, nummembers, types, beg, ind, weight);
  if (rc) {
    if (model->pending) envfreep(model->env, &model->pending->varmarks);
    return failchange(model, rc, "Problem adding SOS constraints");
  }
  return 0;
}
