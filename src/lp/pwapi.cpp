// Piecewise-linear objectives as a host sets them: TVKsetpwlobj queues the
// points, the model update stores them in the problem data and rebuilds the
// pieces, and the frees of the queue and of the stored block.
#include "lp/pwapi.h"

#include <climits>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "model/inputcheck.h"
#include "model/lpchg.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "runtime/export.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// NaN passes through unchanged, since both comparisons are false for it; queuepwlobj therefore
// rejects NaN before it clips.
double clip30(double v) { return v > 1e30 ? 1e30 : (v < -1e30 ? -1e30 : v); }

// Takes a double so that a size computed with a growth factor cannot overflow before it is
// limited; fractions are cut off.
int32_t capped(double want) { return want >= static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(want); }

// Room for add more points: 10025 past the int32 index range, else the
// arrays grow by a tenth plus a margin so that repeated calls stay cheap.
int roomforpoints(Env *env, PwlPending *q, int add) {
  // Summed in 64 bits, because two int32 counts can exceed the int32 range that beg and used are
  // stored in.
  int64_t need = static_cast<int64_t>(q->used) + add;
  if (need > INT32_MAX) return TVK_ERROR_EXCEED_2B_NONZEROS;
  if (q->capacity >= need) return 0;
  // With capacity 1000, used 1000 and add 50 this asks for 1100 + 50 + 1000 = 2150 entries. Since
  // used never exceeds capacity and need fits in int32, the result is at least need even when
  // capped.
  int32_t cap = capped(q->capacity * 1.1 + add + 1000.0);
  if (!envresize(env, &q->x, static_cast<size_t>(cap)) || !envresize(env, &q->y, static_cast<size_t>(cap)))
    return TVK_ERROR_OUT_OF_MEMORY;
  // Raised only after both arrays have grown, so capacity never claims more room than x or y has.
  q->capacity = cap;
  return 0;
}

// On success the queue has room for npts more points and for at least pc->varcap columns, which
// lets queuepwlobj write without further checks.
int makequeue(Env *env, PendingChanges *pc, int npts) {
  PwlPending *q = pc->pwl;
  if (!q) {
    pc->pwl = newpwlpending(env, capped(npts + 1000.0), pc->varcap);
    return pc->pwl ? 0 : TVK_ERROR_OUT_OF_MEMORY;
  }
  int rc = roomforpoints(env, q, npts);
  if (rc) return rc;
  return q->ncols < pc->varcap ? growpendingpwl(env, q, pc->varcap) : 0;
}

// The points a column has after the update: none for a column whose linear
// coefficient was queued later, the queued ones for a column queued here,
// else its stored ones.
struct PointSource {
  const double *x;
  const double *y;
  int count;
};

// The returned pointers borrow from the queue or from pd, so they hold only until those arrays are
// resized or freed. VF_OBJ is tested first and therefore wins over both queued and stored points.
PointSource pointsafter(const ProblemData *pd, const PendingChanges *pc, int j) {
  int32_t f = pc->varflags[j];
  const PwlPending *q = pc->pwl;
  if (f & VF_OBJ) return {nullptr, nullptr, 0};
  // If a column is queued with 4 points and then with 2, beg is 4 and cnt is 2: the first 4 points
  // stay in the queue but are not read.
  if ((f & VF_PWL) && q && j < q->ncols) return {q->x + q->beg[j], q->y + q->beg[j], q->cnt[j]};
  if (!pd->pwlcount || pd->pwlcount[j] <= 0) return {nullptr, nullptr, 0};
  return {pd->pwlx + pd->pwlbeg[j], pd->pwly + pd->pwlbeg[j], pd->pwlcount[j]};
}

// Replaces the point arrays by the points every column has after the
// update (total of them); columns that take queued points lose their
// linear coefficient.
int storepoints(Env *env, ProblemData *pd, const PendingChanges *pc, int64_t total) {
  int n = pd->numvars;
  // One entry more than the column capacity, so beg[n] exists even when the capacity equals n.
  size_t cap = static_cast<size_t>(pd->colcap > n ? pd->colcap : n) + 1;
  int32_t *beg = envzalloc<int32_t>(env, cap);
  int32_t *cnt = envzalloc<int32_t>(env, cap);
  double *x = envalloc<double>(env, static_cast<size_t>(total));
  double *y = envalloc<double>(env, static_cast<size_t>(total));
  // pd is untouched up to here, so running out of memory leaves the stored points as they were.
  if (!beg || !cnt || !x || !y) {
    envfree(env, beg);
    envfree(env, cnt);
    envfree(env, x);
    envfree(env, y);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  // An int32 position is enough because applyqueued has already refused totals above INT32_MAX.
  int32_t pos = 0;
  for (int j = 0; j < n; j++) {
    PointSource src = pointsafter(pd, pc, j);
    beg[j] = pos;
    cnt[j] = src.count;
    if (src.count > 0) {
      std::memcpy(x + pos, src.x, sizeof(double) * static_cast<size_t>(src.count));
      std::memcpy(y + pos, src.y, sizeof(double) * static_cast<size_t>(src.count));
    }
    if ((pc->varflags[j] & (VF_PWL | VF_OBJ)) == VF_PWL && pd->obj) pd->obj[j] = 0.0;
    pos += src.count;
  }
  // Columns without points and spare entries get the running end position: counts 2, 0, 3 with cap
  // 5 give beg 0, 2, 2, 5, 5.
  for (size_t j = static_cast<size_t>(n); j < cap; j++) beg[j] = pos;
  // The old arrays may be freed only now, because pointsafter handed out pointers into them during
  // the copy.
  envfreep(env, &pd->pwlbeg);
  envfreep(env, &pd->pwlcount);
  envfreep(env, &pd->pwlx);
  envfreep(env, &pd->pwly);
  pd->pwlbeg = beg;
  pd->pwlcount = cnt;
  pd->pwlx = x;
  pd->pwly = y;
  return 0;
}

// Decides from the flags whether anything has to be stored. The points are replaced before
// checkpwlobj runs, since the pieces are derived from them.
int applyqueued(Model *model, int rebuild) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  const PendingChanges *pc = model->pending;
  int n = pd->numvars;
  if (n == 0) {
    if (rebuild) freepwlobj(env, pd);
    return 0;
  }
  int64_t total = 0;
  bool changed = false;
  for (int j = 0; j < n; j++) {
    int32_t f = pc->varflags[j];
    int have = pd->pwlcount ? pd->pwlcount[j] : 0;
    // A newly set linear coefficient matters here only if the column had stored points to lose.
    if (f & VF_OBJ)
      changed = changed || have > 0;
    else if (f & VF_PWL)
      changed = true;
    total += pointsafter(pd, pc, j).count;
  }
  if (!changed && !rebuild) return 0;
  // No column has points any more, so the pieces and their share of the objective constant go as
  // well.
  if (total == 0) {
    freepwlobj(env, pd);
    return 0;
  }
  if (total > INT32_MAX) return TVK_ERROR_OUT_OF_MEMORY;
  int rc = storepoints(env, pd, pc, total);
  return rc ? rc : checkpwlobj(model);
}

}  // namespace

PwlPending *newpwlpending(Env *env, int ptcap, int colcap) {
  // Zeroed memory keeps every pointer null until it is set, so freepwlpending can take down a
  // half-built queue.
  PwlPending *q = envzalloc<PwlPending>(env, 1);
  if (!q) return nullptr;
  bool ok = true;
  if (colcap >= 1) {
    q->beg = envzalloc<int32_t>(env, static_cast<size_t>(colcap));
    q->cnt = envzalloc<int32_t>(env, static_cast<size_t>(colcap));
    ok = q->beg && q->cnt;
    q->ncols = colcap;
  }
  if (ok && ptcap >= 1) {
    q->x = envalloc<double>(env, static_cast<size_t>(ptcap));
    q->y = envalloc<double>(env, static_cast<size_t>(ptcap));
    ok = q->x && q->y;
    q->capacity = ptcap;
  }
  // This also sets q to null, which makes the return below report the failure.
  if (!ok) freepwlpending(env, &q);
  return q;
}

void freepwlpending(Env *env, PwlPending **pq) {
  if (!pq || !*pq) return;
  PwlPending *q = *pq;
  envfreep(env, &q->beg);
  envfreep(env, &q->cnt);
  envfreep(env, &q->x);
  envfreep(env, &q->y);
  envfreep(env, pq);
}

int growpendingpwl(Env *env, PwlPending *q, int varcap) {
  if (!q || varcap <= q->ncols) return 0;
  size_t old = static_cast<size_t>(q->ncols), cap = static_cast<size_t>(varcap);
  if (!envresize(env, &q->beg, cap) || !envresize(env, &q->cnt, cap)) return TVK_ERROR_OUT_OF_MEMORY;
  // The new entries start as empty columns; ncols follows last, once both arrays are larger and
  // cleared.
  std::memset(q->beg + old, 0, sizeof(int32_t) * (cap - old));
  std::memset(q->cnt + old, 0, sizeof(int32_t) * (cap - old));
  q->ncols = varcap;
  return 0;
}

int queuepwlobj(Model *model, int var, int npts, const double *x, const double *y) {
  int rc = checkmodelbusy(model);
  // A count below 1 returns 0 and queues nothing, and this comes before the null check, so x and y
  // may be null then.
  if (rc || npts < 1) return rc;
  if (!x || !y) return TVK_ERROR_NULL_ARGUMENT;
  Env *env = model->env;
  if ((rc = checknanarray(env, npts, x)) || (rc = checknanarray(env, npts, y))) return rc;
  if ((rc = openpendingchanges(model))) return rc;
  // Variables still queued for addition have no place in the point arrays.
  if (var < 0 || !model->pdata || var >= model->pdata->numvars) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  PendingChanges *pc = model->pending;
  // The flags must exist before the queue is filled, because the last step below writes
  // varflags[var].
  if ((rc = initpendingvarflags(env, pc)) || (rc = makequeue(env, pc, npts))) return rc;
  PwlPending *q = pc->pwl;
  // Points are only appended; a repeated call for the same column just moves beg and cnt to the
  // new block.
  q->beg[var] = q->used;
  q->cnt[var] = npts;
  std::memcpy(q->x + q->used, x, sizeof(double) * static_cast<size_t>(npts));
  for (int i = 0; i < npts; i++) q->y[q->used + i] = clip30(y[i]);
  q->used += npts;
  // Clearing VF_OBJ lets these points replace a linear coefficient queued earlier; the other flags
  // of the variable are kept.
  pc->varflags[var] = (pc->varflags[var] & ~VF_OBJ) | VF_PWL;
  return 0;
}

// Without per-variable flags no column can have queued points, so the pieces are rebuilt from the
// stored points whatever rebuild says.
int applypwlpending(Model *model, int rebuild) {
  PendingChanges *pc = model->pending;
  int rc;
  if (pc && (pc->flags & PC_VARFLAGS) && pc->varflags)
    rc = applyqueued(model, rebuild);
  else
    rc = checkpwlobj(model);
  // Freed on failure too, so queued points are never applied a second time by a later update.
  if (pc) freepwlpending(model->env, &pc->pwl);
  return rc;
}

int applypendingpwlobj(Model *model, int count) { return applypwlpending(model, count > 0); }

void freepwlobj(Env *env, ProblemData *pd) {
  if (!pd) return;
  envfreep(env, &pd->pwlbeg);
  envfreep(env, &pd->pwlcount);
  envfreep(env, &pd->pwlx);
  envfreep(env, &pd->pwly);
  for (int32_t *&w : pd->pwlwork) envfreep(env, &w);
  envfreep(env, &pd->pieceslope);
  envfreep(env, &pd->pieceicpt);
  envfreep(env, &pd->pieceend);
  // Must precede the reset of objoffset: objcon 7 with offset 2 becomes 5, and a repeated call
  // then subtracts 0.
  pd->objcon -= pd->objoffset;
  pd->objoffset = 0.0;
  pd->numpwl = 0;
  pd->pwlstate = 0;
  pd->pwlnpieced = 0;
  pd->pwlnnonconvex = 0;
}

}  // namespace tvk

using namespace tvk;

// A handle that fails the check returns at once, before the model is used to record an error.
TVK_API int TVKsetpwlobj(TVKmodel *h, int var, int npts, const double *x, const double *y) {
  int rc = TVKcheckmodel(h);
  if (rc) return rc;
  Model *model = reinterpret_cast<Model *>(h);
  rc = queuepwlobj(model, var, npts, x, y);
  if (rc) {
    setmodelerror(model, rc, 0, "Setting piecewise objective");
    // A failed change call leaves nothing queued, the other changes included.
    clearpendingchanges(model->env, model->pending);
  }
  setmodelerrortext(model, rc);
  return rc;
}
