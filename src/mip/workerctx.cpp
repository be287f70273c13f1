// Worker contexts of the tree search: creation and release, the node lists
// and their hand-over to the open-node set, the worker cutoff and the
// cache of proof rows.
#include "mip/workerctx.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "heuristics/binheur.h"
#include "heuristics/submipsolve.h"
#include "mip/mipbuf.h"
#include "mip/relaxext.h"
#include "mip/root.h"
#include "mip/rowbds.h"
#include "mip/rowstrength.h"
#include "presolve/prepmodel.h"
#include "mipsets/mipsets.h"
#include "model/pdata.h"
#include "node/cleanrow.h"
#include "node/conflict.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "solve/scenariosearch.h"

namespace tvk {

namespace {

// Sets up and tears down the state one search thread works on, moves its nodes into the shared
// open-node set and keeps its cache of proof rows. Nodes gather in the new list or the deferred
// list; deferred ones are finished in place, while new ones go to the top record by a flush that
// drops those at or above the cutoff. Returning a worker's nodes first moves its dive list and
// heap into the new list, then flushes. Proof rows are scaled, cleaned, propagated and
// strengthened before they are stored, and a purge runs ahead of each insertion so that the fixed
// score and tag arrays have room.
constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

Env *workerenv(const WorkerContext *w) { return mipenv(w->mip); }

}  // namespace

// The 32-bit count and capacity keep this from serving the dive list, whose counters are 64-bit.
int appendnodelist(Env *env, NodeHandle ***list, int32_t *count, int32_t *cap, NodeHandle *node) {
  if (*count >= *cap) {
    if (*cap >= MIP_LARGE) return OOM;
    // Doubling is done in 64 bits because it can pass the int32 range. A capacity of 600000000
    // doubles to 1200000000, is over the limit and becomes MIP_LARGE; once a list of that capacity
    // is full, the append fails.
    int64_t grown = *cap > 0 ? 2 * static_cast<int64_t>(*cap) : 100;
    if (grown > 1000000000) grown = MIP_LARGE;
    if (!envresize(env, list, static_cast<size_t>(grown))) return OOM;
    *cap = static_cast<int32_t>(grown);
  }
  (*list)[(*count)++] = node;
  return 0;
}

// On failure *out stays null and the partly built context is released. That works because the
// zeroed allocation leaves unset pointers null and list counts at 0.
int createworkerctx(MipWork *mip, int index, WorkerContext **out, WorkCounter *counter) {
  *out = nullptr;
  Env *env = mipenv(mip);
  WorkerContext *w = envzalloc<WorkerContext>(env, 1);
  if (!w) return OOM;
  w->mip = mip;
  w->index = index;
  // These capacities must equal the sizes allocated for the lists below, since appendnodelist
  // trusts them and writes without any other check.
  w->divecap = 100;
  w->newcap = 100;
  w->defercap = 100;
  w->heapcap = 200;
  w->status.store(1, std::memory_order_relaxed);
  // 1e100 stands for no bound and no cutoff yet, so minima taken with these fields leave the other
  // value unchanged.
  w->privbound = w->postbound = w->infbest = w->cutoff = 1e100;
  w->infstep = 0.9;
  for (int32_t &f : w->heurflags) f = 1;
  w->nlpfactor = 1.1;
  w->heurworklimit = 1e100;
  w->rins26solnode = -1;
  w->divelist = envzalloc<NodeHandle *>(env, 100);
  w->heap = envzalloc<NodeHandle *>(env, 200);
  w->newlist = envzalloc<NodeHandle *>(env, 100);
  w->deferlist = envzalloc<NodeHandle *>(env, 100);
  bool ok = w->divelist && w->heap && w->newlist && w->deferlist;
  int S = scenindicators(mip->model->pdata);
  if (ok && S > 0) {
    // This block is not zeroed on allocation, so the entries are filled with 1e100; scencount is
    // set only once the block exists, which keeps loops over the scenarios off a null pointer.
    w->scencutoffs = envalloc<double>(env, static_cast<size_t>(S));
    ok = w->scencutoffs != nullptr;
    if (ok) {
      w->scencount = S;
      for (int s = 0; s < S; s++) w->scencutoffs[s] = 1e100;
    }
  }
  // The worker's own counter starts as a copy of the given one. Context 0 charges its work
  // straight to the caller's counter (null if none was given), while the others charge their own
  // copy.
  if (counter) w->owncounter = *counter;
  else workcounterinit(&w->owncounter, 0);
  w->counter = index == 0 ? counter : &w->owncounter;
  for (WorkTimer &t : w->meters) worktimerinit(&t, 0);
  for (WorkTimer &t : w->meters2) worktimerinit(&t, 0);
  for (WorkTimer &t : w->heurmeters) worktimerinit(&t, 0);
  for (WorkTimer &t : w->cutmeters) worktimerinit(&t, 0);
  worktimerinit(&w->proofcache.timer, 0);
  if (!ok) {
    freeworkerctx(&w);
    return OOM;
  }
  *out = w;
  return 0;
}

namespace {
// One binding per thread, so binding a context on a pool thread leaves the other threads as they
// were.
thread_local WorkerContext *boundworker = nullptr;
}  // namespace

WorkerContext *threadworker() { return boundworker; }

void setthreadworker(WorkerContext *worker) { boundworker = worker; }

void freeworkerctx(WorkerContext **pw) {
  if (!pw || !*pw) return;
  WorkerContext *w = *pw;
  // Without this, threadworker would go on returning freed memory on this thread. A binding held
  // by another thread is not cleared here.
  if (boundworker == w) boundworker = nullptr;
  Env *env = workerenv(w);
  MipWork *mip = w->mip;
  freeconsset(env, &w->proofcache.rows);
  envfreep(env, &w->mccviols);
  freeconflictrec(env, &w->conflictrec);
  freebsrecord(env, &w->bsrecord);
  freebsrecord(env, &w->bsbuffer);
  // Deferred nodes are finished while the context and its lists still exist, because finishnode is
  // given the worker. The other lists hold nodes that are released to level 0 instead.
  for (int k = 0; k < w->defercount; k++)
    if (w->deferlist[k]) finishnode(mip, w, w->deferlist[k], 0);
  NodeSet *set = mip->top ? mip->top->nodeset : nullptr;
  for (int k = 0; k < w->newcount; k++)
    if (w->newlist[k]) releasenode(env, w->newlist[k], set, 0);
  for (int64_t k = 0; k < w->divecount; k++)
    if (w->divelist[k]) releasenode(env, w->divelist[k], set, 0);
  for (int k = w->heapcount - 1; k >= 0; k--)
    if (w->heap[k]) releasenode(env, w->heap[k], set, 0);
  envfreep(env, &w->divelist);
  envfreep(env, &w->heap);
  envfreep(env, &w->newlist);
  envfreep(env, &w->deferlist);
  envfreep(env, &w->scencutoffs);
  envfreep(env, &w->infbuffer);
  envfreep(env, &w->guide);
  for (PseudoCostSet *&s : w->pcosts) freepcostset(env, &s);
  // valmax and rowvalmin lie in the same block as valmin, so this one release covers the three of
  // them.
  envfreep(env, &w->valmin);
  envfreep(env, &w->bilinvalmax);
  freesubmipmodel(env, w);
  freesubmipsearch(env, w);
  freesetpartstate(env, &w->setpart);
  // The heuristic cache and the sub-MIP cache are made by the heuristics
  // that use them; none of them exists before those are in place.
  envfree(env, w);
  *pw = nullptr;
}

// Adds up the phase meters only; meters2 and the heuristic and cut meters are not part of the sum.
double sumworkermeters(WorkerContext *w) {
  double s = 0.0;
  for (const WorkTimer &t : w->meters) s += worktimerwork(&t, nullptr);
  return s;
}

void resetworkerscencutoffs(WorkerContext *w, MipWork *) {
  w->cutoff = 1e100;
  for (int s = 0; s < w->scencount; s++) w->scencutoffs[s] = 1e100;
}

double getworkercutoff(WorkerContext *w, MipWork *mip) {
  double c = getcutoff(mip);
  Env *env = mipenv(mip);
  if (!w || env->PoolSearchMode != 0 || env->TORV_PAR_NOSOLCUTOFF) return c;
  // With scenarios, a node is useless only if it can help none of them, hence the maximum over
  // scenarios of the tighter of worker and shared cutoff. With c = 10, a worker cutoff of 4 and
  // scenario pairs (5, 6) and (7, 9), the maximum is 7 and so is the result. Without scenarios it
  // is the smaller of c and the worker's cutoff.
  double a = w->cutoff;
  for (int s = 0; s < w->scencount; s++) {
    double sc = 0.0, own = 0.0;
    getscenariocutoff(mip, s, &sc, &own);
    a = std::max(a, std::min(w->scencutoffs[s], sc));
  }
  return std::min(c, a);
}

// The parent bounds are released only after the node is in the list. If that release fails, the
// error is returned but the node stays listed.
int workeraddnode(WorkerContext *w, NodeHandle *node) {
  Env *env = workerenv(w);
  if (int rc = appendnodelist(env, &w->newlist, &w->newcount, &w->newcap, node)) return rc;
  return releaseparentbounds(env, node);
}

int workerdefernode(WorkerContext *w, NodeHandle *node) {
  Env *env = workerenv(w);
  if (int rc = appendnodelist(env, &w->deferlist, &w->defercount, &w->defercap, node)) return rc;
  return releaseparentbounds(env, node);
}

int finishdeferrednodes(WorkerContext *w) {
  int first = 0;
  for (int k = 0; k < w->defercount; k++) {
    // Out of the list first: finishing may free the node, and the bound
    // update at its end reads the worker's lists.
    NodeHandle *node = w->deferlist[k];
    w->deferlist[k] = nullptr;
    // An error does not stop the loop: the remaining nodes are still finished and the first code
    // is returned.
    int rc = finishnode(w->mip, w, node, 1);
    if (rc && !first) first = rc;
  }
  w->defercount = 0;
  return first;
}

int flushworkernodes(WorkerContext *w) {
  Env *env = workerenv(w);
  MipWork *R = w->mip->top;
  // The cutoff is read once from the top record, so one value decides for the whole batch. A node
  // whose bound equals it is dropped, since it cannot lead to a better solution.
  double c = getcutoff(R);
  int first = 0;
  for (int k = 0; k < w->newcount; k++) {
    NodeHandle *node = w->newlist[k];
    // The slot is cleared before the node is handed over or released, so that freeworkerctx cannot
    // release it a second time.
    w->newlist[k] = nullptr;
    if (!node) continue;
    NodeFacts f{};
    int rc = getnodefacts(env, node, &f);
    if (!rc && f.bound < c) {
      // A node above level 4 is brought down to 4 before it joins the open set.
      if (f.level > 4) releasenode(env, node, R->nodeset, 4);
      rc = addopennode(R, node);
    } else if (!rc) {
      releasenode(env, node, R->nodeset, 0);
    }
    if (rc && !first) first = rc;
  }
  w->newcount = 0;
  return first;
}

int returnworkernodes(WorkerContext *w) {
  Env *env = workerenv(w);
  // The root is exempt from the release of parent bounds that other nodes get here.
  auto give = [&](NodeHandle *node) -> int {
    if (int rc = appendnodelist(env, &w->newlist, &w->newcount, &w->newcap, node)) return rc;
    NodeFacts f{};
    if (int rc = getnodefacts(env, node, &f)) return rc;
    return f.isroot ? 0 : releaseparentbounds(env, node);
  };
  for (int64_t k = w->divecount - 1; k >= 0; k--)
    if (int rc = give(w->divelist[k])) return rc;
  for (int k = w->heapcount - 1; k >= 0; k--)
    if (int rc = give(w->heap[k])) return rc;
  // The counts drop to zero before the flush, because from then on the new list is the nodes' one
  // place in this worker. With both lists empty, the private bounds go back to 1e100.
  w->divecount = 0;
  w->heapcount = 0;
  w->privbound = w->postbound = 1e100;
  return flushworkernodes(w);
}

namespace {

// Drops the lower-scored half of a full cache: rows from position r / 2 of
// the descending score order go, and tags and scores are compacted with
// the store.
int purgeproofcache(Env *env, ProofCache &pc, int64_t modelnz, WorkCounter *counter) {
  int r = getconssetnrows(pc.rows);
  int64_t z = getconssetnnz(pc.rows);
  // A purge starts at 1000 rows, or from 100 rows on when the nonzeros reach a fifth of the
  // model's plus 2000. For a model with 50000 nonzeros that is 12000.
  if (!(r >= PROOF_CACHE_ROWS || (r >= 100 && z >= 0.2 * static_cast<double>(modelnz) + 2000))) return 0;
  MipBuf<int32_t> order(env);
  MipBuf<char> drop(env);
  if (!order.alloc(static_cast<size_t>(r), 0) || !drop.alloc(static_cast<size_t>(r), 0)) return OOM;
  for (int k = 0; k < r; k++) order[k] = k;
  // The stable sort puts the older row first among equal scores, so ties lose their newer rows. Of
  // 101 rows, 50 stay and 51 go.
  std::stable_sort(order.p, order.p + r, [&](int a, int b) { return pc.scores[a] > pc.scores[b]; });
  int dropped = 0;
  for (int k = r / 2; k < r; k++) {
    drop[order[k]] = 1;
    pc.scores[order[k]] = -1.0;
    dropped++;
  }
  if (counter) counter->work += r + 2.0 * dropped;
  for (int k = 0; k < r; k++)
    if (drop[k])
      if (int rc = delconssetrow(env, pc.rows, k)) return rc;
  double work = 0.0;
  if (int rc = flushconsset(env, pc.rows, &work)) return rc;
  // Tags and scores are matched to rows by position, so they are closed up in the original row
  // order, not in score order.
  int kept = 0;
  for (int k = 0; k < r; k++)
    if (!drop[k]) {
      pc.tags[kept] = pc.tags[k];
      pc.scores[kept++] = pc.scores[k];
    }
  if (counter) counter->work += r + work;
  return 0;
}

}  // namespace

int addproofrow(WorkerContext *w, NodeHandle *node, const double *values, int count, const int *indices, char sense,
                int type, int *added, int *propagated, double rhsfactor, double scale, WorkCounter *counter) {
  if (added) *added = 0;
  if (propagated) *propagated = 0;
  Env *env = workerenv(w);
  NodeFacts f{};
  if (int rc = getnodefacts(env, node, &f)) return rc;
  MipWork *R = f.mip;
  if (!R || R->levels[LVL_INFPROOFMODE] == 0) return 0;
  ProofCache &pc = w->proofcache;
  // Cached rows use the column numbering of one record. When the node belongs to another, the rows
  // are dropped and a new set is made; old tags and scores need no clearing, as they are
  // overwritten when rows are stored.
  if (pc.owner != R) {
    freeconsset(env, &pc.rows);
    pc.owner = R;
    pc.stamp = 1.0;
  }
  const ProblemData *pd = R->model->pdata;
  if (!pc.rows)
    if (int rc = newconsset(env, &pc.rows, pd->numvars, 1, 0)) return rc;
  if (int rc = purgeproofcache(env, pc, pd->numnz, counter)) return rc;
  // The row in the record's space, scaled; tiny entries are left out.
  MipBuf<int32_t> ind(env);
  MipBuf<double> val(env), keys(env);
  if (!ind.alloc(static_cast<size_t>(count), 0) || !val.alloc(static_cast<size_t>(count), 0.0) ||
      !keys.alloc(static_cast<size_t>(count), 0.0))
    return OOM;
  int len = 0;
  bool big = false, small = false;
  for (int k = 0; k < count; k++) {
    double v = values[k];
    // The test is on the unscaled value, while the big and small tests below look at the scaled
    // one.
    if (std::fabs(v) <= 1e-10) continue;
    ind[len] = indices ? indices[k] : k;
    val[len] = v * scale;
    big |= std::fabs(val[len]) > 1e-3;
    small |= std::fabs(val[len]) < 1e-4;
    len++;
  }
  double rhs = rhsfactor * scale;
  // A row with no scaled coefficient above 1e-3 is not used. Entries 2 and 5e-5 at scale 1 pass,
  // but the second is below 1e-4 and sends the row through cleanrow.
  if (!big) return 0;
  const double *lb = getgloballb(R), *ub = getglobalub(R);
  if (small)
    if (int rc = cleanrow(env, ind.p, val.p, &len, &rhs, lb, ub, counter, 1.0, 1e-4)) return rc;
  int prop = 0, changed = 0;
  // The node is propagated with the row as it is before strengthening, so *propagated can be set
  // even when the row ends up too short for the cache.
  if (int rc = propagaterowbds(R, node, len, ind.p, val.p, &prop, counter, rhs, 1)) return rc;
  if (propagated) *propagated = prop;
  double work = 0.0;
  if (int rc = strengthenrow(env, &len, ind.p, val.p, &rhs, lb, ub, R->vtype, 0, 1, &changed, &work)) return rc;
  if (counter) counter->work += work;
  if (len <= 1) return 0;
  if (int rc = scaleandcleanrow(env, ind.p, val.p, &len, &rhs, lb, ub, counter, 1e-4)) return rc;
  if (len < 2) return 0;
  sortrowentries(len, ind.p, val.p, R->vtype, lb, ub, keys.p, counter);
  // The row count before the insertion is the index of the new row, used for its tag and score
  // below. The check guards the bounds of those fixed arrays.
  int r = getconssetnrows(pc.rows);
  if (r >= PROOF_CACHE_ROWS) return 0;
  // The set keeps at-most rows: an at-least row goes in negated. The row is
  // committed at once, since propagation reads it next.
  if (sense == '>') {
    // For example, 2x - y >= 3 is stored as -2x + y <= -3.
    for (int k = 0; k < len; k++) val[k] = -val[k];
    rhs = -rhs;
  }
  double addwork = 0.0;
  if (int rc = addconssetrow(env, pc.rows, len, ind.p, val.p, type, -1, rhs, &addwork)) return rc;
  if (int rc = flushconsset(env, pc.rows, &addwork)) return rc;
  if (counter) counter->work += addwork;
  pc.tags[r] = f.number2;
  pc.scores[r] = pc.stamp;
  if (added) *added = 1;
  return 0;
}

}  // namespace tvk
