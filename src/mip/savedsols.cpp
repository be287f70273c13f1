/*
 * Keeps the solutions a MIP solve hands to the user in three parallel arrays, sorted best first by
 * objective in minimising form, then by fingerprint, then element by element. addsavedsol
 * evaluates a candidate, finds its place, rejects an exact duplicate, shifts the later entries and
 * then trims the tail by solution count and pool gap. Beside the sorted list there may be one slot
 * per scenario, which owns its own copy of the best solution found for it. A capacity of 0 marks a
 * store not set up yet, which addsavedsol does on first use.
 */
#include "mip/savedsols.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/evalobj.h"
#include "lp/solrec.h"
#include "mip/mip.h"
#include "solve/scenarios.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "solve/scenariosearch.h"
#include "torvek_c.h"

namespace tvk {

namespace {

void freevectors(Env *env, double ***vecs, int32_t count) {
  if (!*vecs) return;
  for (int32_t i = 0; i < count; i++) envfree(env, (*vecs)[i]);
  envfreep(env, vecs);
}

// The fingerprint of x: the sum of x_j / (j + 1), from the last column
// down to the first.
double fingerprint(const double *x, int n) {
  // Different points can share a value: (1, 0, 3) gives 3/3 + 0/2 + 1/1 = 2 and (0, 4, 0) gives
  // 4/2 = 2, so a tie still needs the element test of compareentries. Stored and new values are
  // compared exactly, hence both must be summed in the same order.
  double f = 0.0;
  for (int j = n - 1; j >= 0; j--) f += x[j] / (j + 1);
  return f;
}

// <0 when (ba, fa, a) comes before (bb, fb, b) in the store's order:
// objective, then fingerprint, then the first differing element; 0 for a
// duplicate.
int compareentries(double ba, double fa, const double *a, double bb, double fb, const double *b, int n) {
  if (ba != bb) return ba < bb ? -1 : 1;
  if (fa != fb) return fa < fb ? -1 : 1;
  for (int j = 0; j < n; j++)
    if (a[j] != b[j]) return a[j] < b[j] ? -1 : 1;
  return 0;
}

// Capacity goes from 100 to 220, then to 364. It is raised only after all three arrays were
// resized, so an index below it is valid in each. The new pointers start as null because
// addsavedsol frees the slot at count before using it and freesavedsols walks up to the capacity.
bool growstore(Env *env, SavedSols &s) {
  if (s.count < s.capacity) return true;
  int32_t cap = static_cast<int32_t>(s.capacity * 1.2 + 100);
  size_t c = static_cast<size_t>(cap);
  if (!envresize(env, &s.sols, c) || !envresize(env, &s.fingerprints, c) || !envresize(env, &s.objvals, c))
    return false;
  for (int32_t i = s.capacity; i < cap; i++) s.sols[i] = nullptr;
  s.capacity = cap;
  return true;
}

void dropfrom(Env *env, SavedSols &s, int32_t keep) {
  for (int32_t i = keep; i < s.count; i++) envfreep(env, &s.sols[i]);
  if (keep < s.count) s.count = keep;
}

// Drops entries from the end while more than one remains and the last
// lies beyond the pool gap around the best objective.
void applypoolgap(Env *env, MipResult *r, double sense) {
  SavedSols &s = r->saved;
  double rel = env->PoolGap, abs = env->PoolGapAbs;
  if (rel >= 1e100 && abs >= 1e100) return;
  // The entries are sorted, so testing the last one is enough. With a best value of 100, PoolGap
  // 0.1 and PoolGapAbs 5 the limits are 110 and 105, plus an eps of about 1e-8, and the smaller
  // one counts. r->objval must already include the newest solution.
  double h = sense * r->objval;
  double eps = 1e-10 * (1 + std::fabs(h));
  double limit = 1e100;
  if (rel < 1e100) limit = std::min(1e100, h + std::fabs(h) * rel + eps);
  if (abs < 1e100) limit = std::min(limit, h + abs + eps);
  while (s.count > 1 && s.objvals[s.count - 1] > limit) dropfrom(env, s, s.count - 1);
}

// The best solution per scenario: x goes to the slot of the first
// scenario whose indicator it sets when its objective b beats the slot's.
int keepscenariosol(Model *model, const double *x, double b) {
  SavedSols &s = model->mipresult->saved;
  int first = 0, K = scenindicators(model->pdata, &first);
  if (K <= 0 || !s.scensols || s.numscen != K) return 0;
  int t = 0;
  while (t < K && !(x[first + t] > 0.5)) t++;
  // An empty slot holds 1e100, so any smaller objective fills it; on a tie the older solution
  // stays.
  if (t == K || !(b < s.scenobjvals[t])) return 0;
  int n = model->pdata->numvars;
  double *copy = envalloc<double>(model->env, static_cast<size_t>(n > 0 ? n : 1));
  if (!copy) return TVK_ERROR_OUT_OF_MEMORY;
  if (n > 0) std::memcpy(copy, x, sizeof(double) * static_cast<size_t>(n));
  envfree(model->env, s.scensols[t]);
  s.scensols[t] = copy;
  s.scenobjvals[t] = b;
  return 0;
}

}  // namespace

int initsavedsols(Model *model) {
  MipResult *r = model->mipresult;
  if (!r) return TVK_ERROR_DATA_NOT_AVAILABLE;
  Env *env = model->env;
  clearsavedsols(model);
  SavedSols &s = r->saved;
  s.sols = envzalloc<double *>(env, 100);
  s.fingerprints = envzalloc<double>(env, 100);
  s.objvals = envzalloc<double>(env, 100);
  if (!s.sols || !s.fingerprints || !s.objvals) {
    freesavedsols(env, &s);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  s.capacity = 100;
  const ProblemData *pd = model->pdata;
  int S = pd ? (pd->numscen > 0 ? pd->numscen : scenindicatorcount(pd)) : 0;
  if (S > 0) {
    s.scensols = envzalloc<double *>(env, static_cast<size_t>(S));
    s.scenobjvals = envalloc<double>(env, static_cast<size_t>(S));
    s.scenobjbounds = envalloc<double>(env, static_cast<size_t>(S));
    if (!s.scensols || !s.scenobjvals || !s.scenobjbounds) {
      freesavedsols(env, &s);
      return TVK_ERROR_OUT_OF_MEMORY;
    }
    for (int k = 0; k < S; k++) s.scenobjvals[k] = s.scenobjbounds[k] = 1e100;
    s.numscen = S;
  }
  return 0;
}

int addsavedsol(Model *model, const double *x, int *added) {
  if (added) *added = 0;
  MipResult *r = model->mipresult;
  if (!r) return TVK_ERROR_DATA_NOT_AVAILABLE;
  Env *env = model->env;
  SavedSols &s = r->saved;
  if (s.capacity == 0)
    if (int rc = initsavedsols(model)) {
      r->solcount = s.count;
      return rc;
    }
  int n = model->pdata->numvars;
  double b = 0.0, f = fingerprint(x, n);
  evalobj(model, x, &b);
  int32_t at = 0;
  while (at < s.count) {
    int c = compareentries(s.objvals[at], s.fingerprints[at], s.sols[at], b, f, x, n);
    if (c == 0) return 0;
    if (c > 0) break;
    at++;
  }
  if (!growstore(env, s)) {
    r->solcount = s.count;
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  double *copy = envalloc<double>(env, static_cast<size_t>(n > 0 ? n : 1));
  if (!copy) {
    r->solcount = s.count;
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  if (n > 0) std::memcpy(copy, x, sizeof(double) * static_cast<size_t>(n));
  envfree(env, s.sols[s.count]);
  for (int32_t i = s.count; i > at; i--) {
    s.sols[i] = s.sols[i - 1];
    s.fingerprints[i] = s.fingerprints[i - 1];
    s.objvals[i] = s.objvals[i - 1];
  }
  s.sols[at] = copy;
  s.fingerprints[at] = f;
  s.objvals[at] = b;
  s.count++;
  if (s.count > env->PoolSolutions) dropfrom(env, s, env->PoolSolutions);
  double sense = model->pdata->modelsense == -1 ? -1.0 : 1.0;
  // For a maximisation model sense is -1: an objval of 50 and a first entry of -60 give min(-50,
  // -60) = -60, stored as 60.
  r->objval = sense * std::min(sense * r->objval, s.objvals[0]);
  // An entry in the middle lies before a last one that already passed the gap, so only a new best
  // or a new last entry can change what is dropped.
  if (at == 0 || at == s.count - 1) applypoolgap(env, r, sense);
  if (int rc = keepscenariosol(model, x, b)) {
    r->solcount = s.count;
    return rc;
  }
  if (added) *added = 1;
  r->solcount = s.count;
  return 0;
}

void removesavedsol(Model *model, const double *x) {
  MipResult *r = model->mipresult;
  if (!r || !x || !model->pdata) return;
  SavedSols &s = r->saved;
  int n = model->pdata->numvars;
  double b = 0.0, f = fingerprint(x, n);
  evalobj(model, x, &b);
  // Matching uses no tolerance: objective, fingerprint and elements must all be equal. Scenario
  // slots own separate copies and are not touched here.
  for (int32_t at = 0; at < s.count; at++) {
    if (compareentries(s.objvals[at], s.fingerprints[at], s.sols[at], b, f, x, n) != 0) continue;
    envfreep(model->env, &s.sols[at]);
    for (int32_t i = at; i + 1 < s.count; i++) {
      s.sols[i] = s.sols[i + 1];
      s.fingerprints[i] = s.fingerprints[i + 1];
      s.objvals[i] = s.objvals[i + 1];
    }
    // After a shift the old last slot repeats the pointer before it; left in place, that vector
    // would be freed twice.
    s.sols[--s.count] = nullptr;
    r->solcount = s.count;
    return;
  }
}

void freesavedsols(Env *env, SavedSols *store) {
  SavedSols &s = *store;
  freevectors(env, &s.sols, s.capacity > s.count ? s.capacity : s.count);
  envfreep(env, &s.fingerprints);
  envfreep(env, &s.objvals);
  s.count = 0;
  s.capacity = 0;
  freevectors(env, &s.scensols, s.numscen);
  envfreep(env, &s.scenobjvals);
  envfreep(env, &s.scenobjbounds);
  s.numscen = 0;
}

void clearsavedsols(Model *model) {
  if (!model || !model->mipresult) return;
  freesavedsols(model->env, &model->mipresult->saved);
}

}  // namespace tvk
