/*
 * Keeps small sorted pools of candidate points and the record that holds them with the task
 * arrays. A candidate is valued by its total violation in phase 1 and by its objective otherwise,
 * compared by fingerprint with its pool's entries, offered to the MIP when good enough, then
 * copied into place. Values, fingerprints, points and counts are parallel arrays that must change
 * together; entries below the count are ascending and own their points. Submitting a point can
 * activate lazy constraints, which makes the stored values stale and empties the pools.
 */
#include "heuristics/norelpool.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/evalobj.h"
#include "env/log.h"
#include "env/quality.h"
#include "mip/lazy.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double SAMEVALUE = 1e-10;  // values this close tie
constexpr double IMPROVES = 1e-6;    // a value this much below the best improves it

// At least one element is requested, so a model without columns still gets a real pointer and null
// means only that memory ran out.
template <class T> bool allocarray(Env *env, T **p, int64_t n) {
  *p = envzalloc<T>(env, static_cast<size_t>(std::max<int64_t>(n, 1)));
  return *p != nullptr;
}

// Halves go up for either sign: 2.5 gives 3 and -2.5 gives -2, where std::round would give -3.
double roundhalfup(double v) { return std::floor(v + 0.5); }

int activelazycount(const MipWork *mip) { return mip->cutpool ? mip->cutpool->lazylist.count : 0; }

// Null stands for an empty list too, and norelviolation then skips the lazy rows.
const CutList *activelazy(const MipWork *mip) {
  return mip->cutpool && mip->cutpool->lazylist.count > 0 ? &mip->cutpool->lazylist : nullptr;
}

// The top record's node count stays at -1 until the tree search starts.
bool beforesearch(const MipWork *mip) { return (mip->top ? mip->top : mip)->minusone < 0; }

bool quietlog(const Env *env) { return env->concurrentinst == 1; }

// Two points with the same fingerprint are one when their rounded
// distance over the integer columns (and the continuous ones while lazy
// constraints are active) vanishes.
bool samepoint(int n, const char *vtypes, int withcont, const double *x, const double *y) {
  double d = 0;
  for (int j = 0; j < n; j++) {
    if (vtypes[j] == 'C' && !withcont) continue;
    // Each difference is rounded by itself, so gaps of 0.4 in many columns still sum to 0, while a
    // single gap of 0.5 adds 1 and separates the points.
    d += roundhalfup(std::fabs(x[j] - (y ? y[j] : 0.0)));
  }
  return d <= SAMEVALUE;
}

// Lower is better in both phases, which lets the pools use one ordering.
int pointvalue(Model *model, MipWork *mip, int phase, const double *x, double *v) {
  if (phase == 1) return norelviolation(model, activelazy(mip), x, v);
  return evalobj(model, x, v);
}

}  // namespace

int newnorelshared(Env *env, int n, int threads, NoRelShared **out) {
  *out = nullptr;
  NoRelShared *r = envzalloc<NoRelShared>(env, 1);
  if (!r) return TVK_ERROR_OUT_OF_MEMORY;
  threads = std::max(threads, 1);
  r->taskcap = 8 * threads;
  r->threadcap = threads;
  r->phase = 1;
  r->mode = 1;
  r->lastallpools = -1;
  r->twooptshare = 0.01;
  for (int p = 0; p < NOREL_POOLS; p++) {
    r->poollastins[p] = r->poollastown[p] = -1;
    // 1e100 marks a free slot. norelpoolinsert compares with slot 0 even when the pool is empty,
    // so the first ordinary value counts as an improvement.
    for (int k = 0; k < NOREL_POOLSIZE; k++) r->poolvalue[p][k] = 1e100;
  }
  for (double &f : r->fixfrac) f = 0.9;
  const int T = r->taskcap;
  // The chain stops at the first failure; the pointers not reached stay null from the zeroed
  // record, which is what lets freenorelshared release a half-built one.
  bool ok = allocarray(env, &r->lppoint, n) && allocarray(env, &r->lb, n) && allocarray(env, &r->ub, n) &&
            allocarray(env, &r->taskkind, T) && allocarray(env, &r->taskpool, T) && allocarray(env, &r->taskpos, T) &&
            allocarray(env, &r->taskrepair, T) && allocarray(env, &r->taskseed, T) &&
            allocarray(env, &r->taskfactor, T) && allocarray(env, &r->tasksol, T) &&
            allocarray(env, &r->taskvalue, T) && allocarray(env, &r->taskwork, T) &&
            allocarray(env, &r->task2optwork, T) && allocarray(env, &r->threadtasks, r->threadcap);
  if (!ok) {
    freenorelshared(env, &r);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  for (int t = 0; t < T; t++) r->taskfactor[t] = 1.0;
  *out = r;
  return 0;
}

// Also takes a record whose construction failed midway, hence the test of tasksol before its
// entries are visited. The points go first, since the arrays holding them are needed to reach
// them.
void freenorelshared(Env *env, NoRelShared **rec) {
  NoRelShared *r = *rec;
  if (!r) return;
  norelemptypools(env, r->poolvalue, r->poolsol, r->poolcount);
  if (r->tasksol)
    for (int t = 0; t < r->taskcap; t++) envfreearray(env, r->tasksol[t]);
  envfreearray(env, r->lppoint);
  envfreearray(env, r->lb);
  envfreearray(env, r->ub);
  envfreearray(env, r->taskkind);
  envfreearray(env, r->taskpool);
  envfreearray(env, r->taskpos);
  envfreearray(env, r->taskrepair);
  envfreearray(env, r->taskseed);
  envfreearray(env, r->taskfactor);
  envfreearray(env, r->tasksol);
  envfreearray(env, r->taskvalue);
  envfreearray(env, r->taskwork);
  envfreearray(env, r->task2optwork);
  envfreearray(env, r->threadtasks);
  if (r->mutex) freemutex(env, r->mutex);
  envfreearray(env, r);
  *rec = nullptr;
}

// One lazy constraint of the model with a level other than -1 is enough to cut each pool to a
// single point.
int norelpoolcapacity(MipWork *mip) {
  if (mipenv(mip)->LazyConstraints) return 1;
  const CutPool *pool = mip->cutpool;
  if (pool)
    for (int k = 0; k < pool->modellazy.count; k++)
      if (pool->modellazy.cuts[k]->lazylevel != -1) return 1;
  return NOREL_POOLSIZE;
}

int norelviolation(Model *model, const CutList *lazy, const double *x, double *value) {
  *value = 0;
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  const int m = pd->numconstrs, nq = pd->numqconstrs, nb = pd->numbilinear;
  // The three groups of constraints share this buffer, each written from index 0, so one group
  // must be summed before the next is computed.
  double *slack = envalloc<double>(env, static_cast<size_t>(std::max(m + nq + nb, 1)));
  if (!slack) return TVK_ERROR_OUT_OF_MEMORY;
  double sum = 0, largest = 0;
  auto add = [&](double v) {
    if (v <= 0) return;
    sum += v;
    largest = std::max(largest, v);
  };
  // Slack counts as side minus activity: a '>' constraint with side 5 and activity 3 has slack 2
  // and is violated by 2, while a '<' one is violated when its slack is negative.
  auto bysense = [](char sense, double s) { return sense == '=' ? std::fabs(s) : sense == '>' ? s : -s; };
  int rc = computeslack(model, x, slack, 0);
  // The linear rows are held in '<' orientation ('>' rows stored negated),
  // so with the stored sign only '=' differs.
  for (int i = 0; !rc && i < m; i++) add(pd->sense[i] == '=' ? std::fabs(slack[i]) : -slack[i]);
  if (!rc && nq > 0) rc = computeqcslack(model, x, slack);
  for (int q = 0; !rc && q < nq; q++) add(bysense(pd->qcsense[q], slack[q]));
  if (!rc && nb > 0) rc = computebilinslack(model, x, slack);
  for (int k = 0; !rc && k < nb; k++) add(bysense(pd->bilinsense[k], slack[k]));
  envfreearray(env, slack);
  if (rc) return rc;
  if (lazy)
    for (int k = 0; k < lazy->count; k++) add(getcutviol(lazy->cuts[k], x) * lazy->cuts[k]->scale);
  // Only the part of the objective above the cutoff counts: a point below
  // it is no more feasible for that, and must not buy off violated rows.
  if (env->Cutoff < 1e100) {
    double z = 0;
    if (int e = evalobj(model, x, &z)) return e;
    add(z - env->Cutoff);
  }
  *value = largest < env->FeasibilityTol ? 0.0 : sum;
  return 0;
}

// Weights by position tell most permutations apart: (1, 0) gives 1/2 and (0, 1) gives 2/3.
// Collisions remain, as (4, 0) and (0, 3) both give 2, so a match needs a second test.
double norelfingerprint(int n, const char *vtypes, int withcont, const double *x) {
  double f = 0;
  for (int j = 0; j < n; j++) {
    if (vtypes[j] != 'C')
      f += (j + 1.0) * roundhalfup(x[j]) / (j + 2.0);
    else if (withcont && std::fabs(x[j]) > 1e-10)
      f += x[j] / (j + 2.0);
  }
  return f;
}

// Slot 0 holds the best point because the pool is sorted; an empty pool stays empty.
void norelprunepool(Env *env, int p, double (*values)[NOREL_POOLSIZE], double *(*sols)[NOREL_POOLSIZE],
                    int32_t *counts) {
  for (int k = 1; k < counts[p]; k++) {
    envfreearray(env, sols[p][k]);
    values[p][k] = 1e100;
  }
  counts[p] = std::min(counts[p], 1);
}

// Fingerprints may stay behind, as they are read only below the count.
void norelemptypools(Env *env, double (*values)[NOREL_POOLSIZE], double *(*sols)[NOREL_POOLSIZE], int32_t *counts) {
  for (int p = 0; p < NOREL_POOLS; p++) {
    for (int k = 0; k < counts[p]; k++) envfreearray(env, sols[p][k]);
    for (int k = 0; k < NOREL_POOLSIZE; k++) values[p][k] = 1e100;
    counts[p] = 0;
  }
}

// Returns 0 for a dropped point as well as a stored one; only *inserted tells them apart. x stays
// with the caller, as the pool stores a copy.
int norelpoolinsert(Model *model, NodeHandle *rootnode, int phase, int round, int p, const double *x,
                    double (*values)[NOREL_POOLSIZE], double (*fps)[NOREL_POOLSIZE],
                    double *(*sols)[NOREL_POOLSIZE], int32_t *counts, int32_t *lastins, int *found, int *inserted,
                    WorkCounter *counter) {
  if (inserted) *inserted = 0;
  MipWork *mip = rootnode->data->mip;
  Env *env = mipenv(mip);
  const ProblemData *pd = model->pdata;
  const int n = pd->numvars;
  const char *vtypes = pd->vtype;

  // Taken before the submission, so that growth of the list can be detected afterwards.
  const int L0 = activelazycount(mip);
  const int cap = norelpoolcapacity(mip);
  const bool lazyinplay = cap == 1;
  double v = 0;
  if (int rc = pointvalue(model, mip, phase, x, &v)) return rc;
  const double f = norelfingerprint(n, vtypes, L0 > 0, x);
  workcounteradd(counter, 2.0 * n + pd->numnz + pd->numconstrs + 10);

  for (int i = 0; i < counts[p]; i++) {
    if (fps[p][i] != f) continue;
    // Equal fingerprint and value settle it without a scan of the columns. Only pool p is
    // searched, so another pool may hold the same point.
    if (std::fabs(v - values[p][i]) <= SAMEVALUE) return 0;
    workcounteradd(counter, 2.0 * n);
    if (samepoint(n, vtypes, L0 > 0, x, sols[p][i])) return 0;
  }

  // The copy is made first so that running out of memory changes nothing.
  double *copy = nullptr;
  if (n > 0) {
    copy = envalloc<double>(env, static_cast<size_t>(n));
    if (!copy) return TVK_ERROR_OUT_OF_MEMORY;
    std::memcpy(copy, x, sizeof(double) * static_cast<size_t>(n));
  }

  if (p == 0 && phase == 1 && v <= values[0][0] - IMPROVES && !quietlog(env)) {
    if (L0 >= 1)
      logprintf(env, "Found phase-1 solution: relaxation %g (%d lazy constraints)\n", v, L0);
    else
      logprintf(env, "Found phase-1 solution: relaxation %g\n", v);
  }

  int status = 0;
  // Phase 1 submits only points that are feasible within the tolerance; phase 2 asks for a gain of
  // at least 1e-6 over this pool's best.
  const bool submit = phase == 1 ? v <= env->FeasibilityTol : v <= values[p][0] - IMPROVES;
  if (submit) {
    int rc = addmipsol(mip, rootnode, x, 0, NOREL_CODE, 1, &status, counter);
    if (!rc && status == -1 && beforesearch(mip)) rc = seplazyconstrs(mip, x, 0, 1, nullptr);
    if (rc) {
      envfreearray(env, copy);
      return rc;
    }
    // Lazy rows the point brought in change its violation: it is valued
    // again with them whichever pool it goes to, so that the value stored
    // holds; pool 0 reports it.
    const int L1 = activelazycount(mip);
    if (L1 > L0 && phase == 1) {
      if (int e = norelviolation(model, activelazy(mip), x, &v)) {
        envfreearray(env, copy);
        return e;
      }
      if (p == 0 && !quietlog(env))
        logprintf(env, "Found phase-1 solution: updated relaxation %g (%d lazy constraints)\n", v, L1);
    } else if (L1 > L0 && p == 0 && !quietlog(env)) {
      logprintf(env, "Phase-2 candidate solution violated (%d lazy constraints)\n", L1);
    }
  }

  // With room for one point, a phase-2 point that came back with a negative status must not
  // displace the one held; it may still fill an empty pool.
  if (lazyinplay && phase == 2 && status < 0 && counts[p] > 0) {
    envfreearray(env, copy);
    return 0;
  }
  if (status == 1 && found) (*found)++;
  // The stored values were computed without the new lazy constraints and no longer compare with v,
  // so all pools are emptied, not just p.
  if (activelazycount(mip) > L0) norelemptypools(env, values, sols, counts);

  // The place is sought from the worst end, and ties go behind older entries: 5 entering 3, 5, 9
  // gets k = 2 and yields 3, 5, 5, 9.
  int k = counts[p];
  while (k > 0 && v < values[p][k - 1] - SAMEVALUE) k--;
  workcounteradd(counter, counts[p] + 2.0);
  // The point ranks behind every place the pool has, so the copy is released here.
  if (k >= cap) {
    envfreearray(env, copy);
    return 0;
  }
  // A full pool drops its worst point(s) to make room.
  while (counts[p] >= cap) {
    // More than one entry can go when the capacity has fallen to 1 since the pool was filled. As k
    // < cap, the place found stays valid.
    int last = --counts[p];
    envfreearray(env, sols[p][last]);
    values[p][last] = 1e100;
  }
  // Shifting starts at the end so that no entry is overwritten before it has moved.
  for (int t = counts[p]; t > k; t--) {
    values[p][t] = values[p][t - 1];
    fps[p][t] = fps[p][t - 1];
    sols[p][t] = sols[p][t - 1];
  }
  values[p][k] = v;
  fps[p][k] = f;
  // The pool owns the copy from here on; the earlier exits had to free it themselves.
  sols[p][k] = copy;
  counts[p]++;
  lastins[p] = round;
  if (inserted) *inserted = 1;
  return 0;
}

}  // namespace tvk
