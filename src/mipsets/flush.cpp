// Submitting search findings (cuts, global bound changes, implications,
// cliques, substitutions, fingerprints of used points) and flushing what a
// node queued in one fixed order. Sequential search applies most findings
// at once; the deterministic parallel search queues them in the node's
// side effects and applies them where the main thread has the record to
// itself, so that runs repeat whatever order the workers finish in.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "mip/mipwork.h"
#include "mip/varsubst.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/pdata.h"
#include "node/branch.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

// The node must have its data set; this is not tested here.
MipWork *mipof(const NodeHandle *node) { return node->data->mip; }

// Grows a queue to (int)(capacity * 1.1 + 1) when full.
template <class T> bool growq(Env *env, T **a, int32_t newcap) { return envresize(env, a, static_cast<size_t>(newcap)); }

// Grows by at least one, so a queue of capacity 0 can start: 0 gives 1, 10 gives 12, 100 gives
// 111.
int nextcap(int32_t cap) { return static_cast<int>(cap * 1.1 + 1); }

bool hasproducts(const ProblemData *pd) {
  return pd->numsos > 0 || pd->numgenconstrs > 0 || pd->numbilinear > 0 || pd->numqconstrs > 0;
}

// Reduces a point to one number, so that repeats are found without storing points. Variables where
// a and b differ are left out. Dividing by i + 2 makes the position matter, and the 0.5 makes a
// value of 0 count: two binaries at 1 and 0 in both points give 1.5 / 2 + 0.5 / 3, about 0.917.
// Different points can share a sum and then pass as the same.
double pointfingerprint(MipWork *mip, const double *a, const double *b, int list) {
  const ProblemData *pd = mip->model->pdata;
  bool cont = hasproducts(pd) && list != 2;
  double s = 0;
  for (int i = 0; i < pd->numvars; i++) {
    if (a[i] != b[i]) continue;
    // Integer values enter as they are. Continuous ones are rounded to thousandths first, so
    // 0.2501 and 0.2504 both enter as 250.
    if (mip->vtype[i] != 'C') s += (a[i] + 0.5) / (i + 2);
    else if (cont) s += (std::floor(1000 * a[i] + 0.5) + 0.5) / (i + 2);
  }
  return s;
}

bool inlist(const double *v, int count, double f) {
  for (int k = 0; k < count; k++)
    if (v[k] == f) return true;
  return false;
}

// At the limit the value is dropped and 0 returned, so a full list is no error. The capacity is
// raised after the resize has succeeded.
int appendfp(Env *env, double **list, int32_t *count, int32_t *cap, int limit, double value) {
  if (*count >= limit) return 0;
  if (*count >= *cap) {
    if (!envresize(env, list, static_cast<size_t>(*cap) + 1)) return OOM;
    (*cap)++;
  }
  (*list)[(*count)++] = value;
  return 0;
}

// The flush starts with the queued solutions, from the worst to the best.
int flushsols(NodeHandle *node, SideEffects *se, WorkCounter *counter) {
  MipWork *mip = mipof(node);
  Env *env = mipenv(mip);
  int rc = 0;
  for (int k = 0; k < se->solcount && !rc; k++) {
    PoolEntry &e = se->sols[k];
    const StoredSol *s = e.sol;
    // The cutoff is asked again for each entry, since a solution accepted earlier in this loop may
    // have changed it. The negated test also drops a NaN objective.
    if (!s || !(e.obj < getcutoff(mip))) {
      clearsol(env, &e);
      continue;
    }
    int o = 0;
    if (!s->x) {
      rc = submitmipsol(nullptr, mip->top, s->orig, 0, 1, s->source, &o, counter);
    } else {
      int v = 0;
      rc = lazylistviolated(mip, s->x, nullptr, s->source == 0, env->FeasibilityTol, &v, counter);
      // A violated lazy constraint gives the same -1 that the status test below takes as a
      // refusal.
      if (!rc && v) o = -1;
      double before = getincumbentobj(mip);
      if (!rc && !v) rc = addmipsol(mip, node, s->x, s->flag, s->source, 1, &o, counter);
      // Comparing with the objective from before the call means the node is noted just when the
      // incumbent improved, not whenever the solution was taken.
      if (!rc && s->source == 0 && o == 1 && getincumbentobj(mip) < before && mip->top->solpool)
        mip->top->solpool->incnode = node->number;
    }
    if (!rc && s->source == 0 && o == -1 && node->data->status == NODE_INTFEAS && node->refs == 0)
      node->data->status = NODE_REJECTED;
    // s belongs to the entry, so its source had to be read before this call.
    clearsol(env, &e);
    if (rc) {
      // The entries not yet applied stay queued.
      int left = se->solcount - k - 1;
      // With 5 entries and a failure at k = 1, left is 3: entries 2 to 4 move to 0 to 2, and slots
      // 3 and 4 are emptied, so no solution is held by two slots.
      for (int t = 0; t < left; t++) se->sols[t] = se->sols[k + 1 + t];
      for (int t = left; t < se->solcount; t++) se->sols[t] = PoolEntry{1e100, 0, 0, nullptr};
      se->solcount = left;
      return rc;
    }
  }
  se->solcount = 0;
  return rc;
}

// Moves the queued cuts to the pool, then separates the pool. se may be null, in which case just
// the separation can run. A set hold stops both and leaves the queue as it is.
int flushcuts(NodeHandle *node, SideEffects *se, int *poolcuts, WorkCounter *counter) {
  MipWork *mip = mipof(node);
  Env *env = mipenv(mip);
  if (se && se->hold) return 0;
  if (se) {
    for (int k = 0; k < se->cuts.count; k++) {
      CutRec *c = se->cuts.cuts[k];
      // With no terms and a right side of 0 the cut holds for any point, so it is skipped.
      if (c->nnz == 0 && c->rhs == 0) continue;
      // Must come before the fields are passed on, as the pool gets the cut unscaled.
      unscalecut(c);
      if (int rc = addpoolcut(mip, c->nnz, c->indices, c->coefs, c->sense, c->type, c->origin, c->force, c->rhs,
                                  c->lazy, c->keep, c->lazylevel, nullptr, counter)) return rc;
    }
    clearcutlist(env, &se->cuts);
  }
  // usercutnode1 holds a node number plus one, with 0 for none: 5 means node 4.
  bool usercutnode = mip->usercutnode1 > 0 && mip->usercutnode1 - 1 == node->number;
  // An empty pool has nothing to separate.
  if ((usercutnode || node->data->cutsallowed) && mip->cutpool && mip->cutpool->poollist.count > 0) {
    int added = 0;
    if (int rc = sepcutpool(node, se ? se->exclcount : 0, se ? se->excluded : nullptr, &added, counter)) return rc;
    if (poolcuts) *poolcuts += added;
  }
  return 0;
}

int flushbounds(MipWork *mip, SideEffects *se, WorkCounter *counter) {
  if (se->bdcount == 0) return 0;
  for (int k = 0; k < se->bdcount; k++)
    if (int rc = addglobalbdchg(mip, se->bdcols[k], se->bdsenses[k], counter, se->bdvalues[k])) return rc;
  se->bdcount = 0;
  // The propagation answers with the global domain's infeasible mark,
  // which the domain keeps; it is no error of the flush.
  flushglobalbdchgs(mip, counter);
  return 0;
}

int flushimpls(NodeHandle *node, MipWork *mip, SideEffects *se) {
  for (int k = 0; k < se->implcount; k++) {
    const QueuedImpl &q = se->impls[k];
    // Only an implication on a binary whose pseudo-costs are still
    // unreliable is worth keeping (0 or 1; anything else is an error).
    int r = ispcostunreliable(nullptr, node, mip->pcosts[0], q.bin);
    if (r > 1) return r;
    if (!r) continue;
    if (int rc = addimplbd(mip, q.bin, q.value, q.col, q.sense, q.bound)) return rc;
  }
  se->implcount = 0;
  return 0;
}

// A queued copy is freed once addclique has accepted it. The break leaves k at the clique that
// failed, so that one and the later ones move to the front: with 4 queued and the third failing,
// two stay. On success k equals the count and the queue ends empty.
int flushcliques(MipWork *mip, SideEffects *se) {
  Env *env = mipenv(mip);
  int k = 0, rc = 0;
  for (; k < se->cliquecount && !rc; k++) {
    rc = addclique(env, mip->cliques, mip, se->cliquesizes[k], se->cliques[k], 0);
    if (!rc) envfreep(env, &se->cliques[k]);
    else break;
  }
  for (int t = k; t < se->cliquecount; t++) {
    se->cliques[t - k] = se->cliques[t];
    se->cliquesizes[t - k] = se->cliquesizes[t];
  }
  se->cliquecount -= k;
  return rc;
}

int flushsubsts(MipWork *mip, SideEffects *se) {
  for (int k = 0; k < se->substcount; k++) {
    if (int rc = addvarsubst(mip, se->substcol[k], se->substscale[k], se->substrep[k], se->substoffset[k])) return rc;
    // The mark goes with the entry, so the node can queue a substitution for this column again.
    if (se->substmarks) se->substmarks[se->substcol[k]] = 0;
  }
  se->substcount = 0;
  return 0;
}

int flushfps(MipWork *mip, SideEffects *se) {
  Env *env = mipenv(mip);
  int limit = mip->model->pdata->numvars;
  for (int l = 0; l < 3; l++) {
    // Values are compared with what the record had before this loop, not with each other. Repeats
    // within a node are caught earlier, by fingerprintseen in checkaddfingerprint.
    int before = mip->fpcount[l];
    for (int k = 0; k < se->fpcount[l]; k++)
      if (!inlist(mip->fps[l], before, se->fps[l][k]))
        if (int rc = appendfp(env, &mip->fps[l], &mip->fpcount[l], &mip->fpcap[l], limit, se->fps[l][k])) return rc;
    se->fpcount[l] = 0;
  }
  return 0;
}

}  // namespace

// Sequential search applies and propagates the change at once and returns 0 whatever the outcome.
// In parallel search the change waits for flushbounds in three arrays that share one index.
int submitglobalbdchg(NodeHandle *node, int column, char sense, WorkCounter *counter, double value) {
  MipWork *mip = mipof(node);
  if (!isparallelsearch(mip)) {
    addglobalbdchgprop(mip, column, sense, counter, value);
    return 0;
  }
  if (int rc = newsideeffects(node)) return rc;
  SideEffects *se = node->data->sideeffects;
  Env *env = mipenv(mip);
  if (se->bdcount >= se->bdcap) {
    int cap = nextcap(se->bdcap);
    // The capacity is updated after the three arrays have grown. If one resize fails, the old
    // capacity still holds for them and a later call tries again.
    if (!growq(env, &se->bdcols, cap) || !growq(env, &se->bdsenses, cap) ||
        !growq(env, &se->bdvalues, cap))
      return OOM;
    se->bdcap = cap;
  }
  se->bdcols[se->bdcount] = column;
  se->bdsenses[se->bdcount] = sense;
  se->bdvalues[se->bdcount++] = value;
  return 0;
}

int submitimplbd(NodeHandle *node, int bin, int value, int col, char sense, double bound) {
  MipWork *mip = mipof(node);
  if (!isparallelsearch(mip)) return addimplbd(mip, bin, value, col, sense, bound);
  SideEffects *se = node->data->sideeffects;
  // Unlike submitglobalbdchg, this does not create the side effects; in parallel search they must
  // exist already.
  if (!se) return TVK_ERROR_DATA_NOT_AVAILABLE;
  const NodeLpResult *r = node->data->lpresult;
  if (!r || !r->x) return 0;
  const double *x = r->x;
  // A point that keeps the implied bound itself, within 1e-6, cannot break the implication, so
  // nothing is queued. A sense other than '<' is taken as a lower bound.
  if (sense == '<' ? x[col] < bound + 1e-6 : x[col] > bound - 1e-6) return 0;
  // d is the distance of the binary from the value that triggers the implication, and the bound is
  // relaxed towards the global one by that share. For '<' with value 1, bound 2, global upper
  // bound 10 and x[bin] 0.75, d is 0.25 and the limit is 0.25 * 10 + 0.75 * 2 = 4: an x[col] of 5
  // is queued, one of 3 is dropped.
  double d = value == 1 ? 1 - x[bin] : x[bin];
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  if (sense == '<' ? x[col] < d * ub[col] + (1 - d) * bound + 1e-6 : x[col] > d * lb[col] + (1 - d) * bound - 1e-6)
    return 0;
  Env *env = mipenv(mip);
  if (se->implcount >= se->implcap) {
    int cap = nextcap(se->implcap);
    if (!growq(env, &se->impls, cap)) return OOM;
    se->implcap = cap;
  }
  // QueuedImpl takes col before value, the other way round than the parameters.
  se->impls[se->implcount++] = QueuedImpl{bin, col, value, sense, bound};
  return 0;
}

int submitclique(NodeHandle *node, MipWork *mip, int size, const int32_t *lits) {
  if (!isparallelsearch(mip)) return addclique(mipenv(mip), mip->cliques, mip, size, lits, 0);
  // Without a node there is no queue, so in parallel search the clique is dropped without an
  // error.
  if (!node) return 0;
  SideEffects *se = node->data->sideeffects;
  if (!se) return TVK_ERROR_DATA_NOT_AVAILABLE;
  Env *env = mipenv(mip);
  if (se->cliquecount >= se->cliquecap) {
    int cap = nextcap(se->cliquecap);
    if (!growq(env, &se->cliques, cap) || !growq(env, &se->cliquesizes, cap))
      return OOM;
    se->cliquecap = cap;
  }
  // The queue outlives the call and needs its own copy of lits, which flushcliques frees. The
  // additional slot keeps the request above zero bytes for size 0.
  int32_t *copy = envalloc<int32_t>(env, static_cast<size_t>(size) + 1);
  if (!copy) return OOM;
  std::memcpy(copy, lits, sizeof(int32_t) * static_cast<size_t>(size));
  se->cliques[se->cliquecount] = copy;
  se->cliquesizes[se->cliquecount++] = size;
  return 0;
}

int submitvarsubst(NodeHandle *node, int rep, int col, int *recorded, double scale, double offset) {
  *recorded = 0;
  MipWork *mip = mipof(node);
  Env *env = mipenv(mip);
  double lim = env->TORV_PAR_AGGMULTLIMIT;
  // Multipliers outside 1 / lim to lim are dropped without an error: for a limit of 10, 0.05 and
  // 20 are out and 0.5 is in.
  if (std::fabs(scale) < 1 / lim || std::fabs(scale) > lim) return 0;
  if (!isparallelsearch(mip)) {
    return addvarsubst(mip, col, scale, rep, offset, recorded);
  }
  if (int rc = newsideeffects(node)) return rc;
  SideEffects *se = node->data->sideeffects;
  int n = mip->model->pdata->numvars;
  // A short queue is scanned for a repeated column. Once it holds 100 entries, one mark per column
  // replaces the scan. The marks are filled from the entries queued so far and must then follow
  // each push and flush.
  if (!se->substmarks && se->substcount >= 100) {
    se->substmarks = envzalloc<char>(env, static_cast<size_t>(n) + 1);
    if (!se->substmarks) return OOM;
    for (int k = 0; k < se->substcount; k++) se->substmarks[se->substcol[k]] = 1;
  }
  if (se->substmarks) {
    // The first substitution queued for a column wins; a later one returns 0 with *recorded still
    // 0.
    if (se->substmarks[col]) return 0;
  } else {
    for (int k = 0; k < se->substcount; k++)
      if (se->substcol[k] == col) return 0;
  }
  if (se->substcount >= se->substcap) {
    int cap = nextcap(se->substcap);
    if (!growq(env, &se->substrep, cap) || !growq(env, &se->substcol, cap) ||
        !growq(env, &se->substscale, cap) || !growq(env, &se->substoffset, cap))
      return OOM;
    se->substcap = cap;
  }
  se->substrep[se->substcount] = rep;
  se->substcol[se->substcount] = col;
  se->substscale[se->substcount] = scale;
  se->substoffset[se->substcount++] = offset;
  if (se->substmarks) se->substmarks[col] = 1;
  *recorded = 1;
  return 0;
}

// The result is 1 for a new fingerprint and 0 for one found in the node's queue or the record's
// list. node may be null, which leaves just the record's list.
int fingerprintseen(NodeHandle *node, MipWork *mip, const double *a, const double *b, int list, double *fp) {
  double f = pointfingerprint(mip, a, b, list);
  if (fp) *fp = f;
  const SideEffects *se = node && node->data ? node->data->sideeffects : nullptr;
  if (se && inlist(se->fps[list], se->fpcount[list], f)) return 0;
  return inlist(mip->fps[list], mip->fpcount[list], f) ? 0 : 1;
}

int addfingerprint(NodeHandle *node, MipWork *mip, int list, double value) {
  Env *env = mipenv(mip);
  int limit = mip->model->pdata->numvars;
  // In a parallel round the record's lists belong to the main thread: a
  // worker's fingerprint waits in its node's side effects for the merge.
  if (node && node->data && isparallelsearch(mip))
    if (int rc = newsideeffects(node)) return rc;
  // A node that already has side effects queues there in sequential search too; otherwise the
  // value goes straight to the record's list.
  SideEffects *se = node && node->data ? node->data->sideeffects : nullptr;
  if (se) return appendfp(env, &se->fps[list], &se->fpcount[list], &se->fpcap[list], limit, value);
  return appendfp(env, &mip->fps[list], &mip->fpcount[list], &mip->fpcap[list], limit, value);
}

int checkaddfingerprint(NodeHandle *node, MipWork *mip, const StoredSol *sol, const double *x, int list, int *isnew) {
  *isnew = 0;
  if (!sol) return 0;
  PoolEntry e{0, 0, 0, const_cast<StoredSol *>(sol)};
  const double *a = nullptr;
  double *tofree = nullptr;
  if (int rc = densesol(mipenv(mip), &e, &a, &tofree, mip->model->pdata->numvars)) return rc;
  if (!a) return 0;
  double f = 0;
  int rc = 0;
  // *isnew becomes 1 even when the list is at its limit and appendfp drops the value.
  if (fingerprintseen(node, mip, a, x, list, &f)) {
    *isnew = 1;
    rc = addfingerprint(node, mip, list, f);
  }
  // a may point into this memory, so it is freed after the fingerprint has been taken.
  envfree(mipenv(mip), tofree);
  return rc;
}

void setholdsepcuts(NodeHandle *node, int value) {
  if (node->data->sideeffects) node->data->sideeffects->hold = value;
}

int addsepcut(NodeHandle *node, int nnz, const int32_t *indices, const double *coefs, char sense, int type,
              int origin, int force, double rhs, double scale, int lazy, WorkCounter *counter) {
  MipWork *mip = mipof(node);
  Env *env = mipenv(mip);
  SideEffects *se = node->data->sideeffects;
  if (!se) return TVK_ERROR_DATA_NOT_AVAILABLE;
  CutRec *cut = nullptr;
  if (int rc = newcut(mip, &cut, nnz, indices, coefs, sense, type, origin, rhs, scale, force, lazy, counter))
    return rc;
  int dup = 0;
  int rc = addcuttolist(env, &se->cuts, cut, 1, &dup);
  // The list keeps the cut just when it took it. After an error or for a duplicate the cut still
  // belongs to this function and is freed here.
  if (rc || dup) freecut(env, &cut);
  return rc;
}

// Stops at the first error, which leaves the queues of the later steps filled. Without side
// effects flushcuts still runs, so the pool can be separated. oaviol and bdchgs receive nothing
// but 0 here.
int flushsideeffects(NodeHandle *node, int *poolcuts, int *bdchgs, double *oaviol, WorkCounter *counter) {
  MipWork *mip = mipof(node);
  SideEffects *se = node->data->sideeffects;
  if (oaviol) *oaviol = 0;
  if (se)
    if (int rc = flushsols(node, se, counter)) return rc;
  if (poolcuts) *poolcuts = 0;
  if (bdchgs) *bdchgs = 0;
  if (int rc = flushcuts(node, se, poolcuts, counter)) return rc;
  if (!se) return 0;
  if (int rc = flushcbsols(node, counter)) return rc;
  if (int rc = flushbounds(mip, se, counter)) return rc;
  if (int rc = flushimpls(node, mip, se)) return rc;
  if (int rc = flushcliques(mip, se)) return rc;
  if (int rc = flushsubsts(mip, se)) return rc;
  return flushfps(mip, se);
}

}  // namespace tvk
