/*
 * Creates, edits, sizes and frees the nodes of the branch-and-bound tree. A node is a handle
 * block, which carries its bound changes and two fix lists, plus a data block with status, basis,
 * local bounds and results. createnode hangs a child under its parent, changes are appended to the
 * child's handle directly or through a pending list, and buildnodebounds replays them over the
 * parent's or the global bounds. releasenode takes memory back by level and climbs to ancestors no
 * longer needed. Appending can move a handle, so a node takes its last change before it gets
 * children.
 */
#include "node/node.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "env/errors.h"
#include "mip/mipwork.h"
#include "mip/relaxlp.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/pdata.h"
#include "env/env.h"
#include "runtime/malloc.h"
#include "runtime/blockbytes.h"
#include "runtime/vtime.h"
#include "solve/scenariosearch.h"
#include "torvek_c.h"

namespace tvk {

// A null counter turns the accounting off, so callers can pass on theirs without a test.
static inline void addwork(WorkCounter *c, double w) {
  if (c) c->work += w;
}

// The new node copies bound, estimate and symmetry mode from the parent's data and keeps the
// parent's relaxation objective in parentlpobj. With no parent, or a parent whose data is already
// freed, it starts from bound -1e100 and estimate 1e100. The caller gets the handle only on
// success; on failure *node stays null.
int createnode(NodeHandle *parent, MipWork *mip, NodeHandle **node) {
  *node = nullptr;
  Env *env = mipenv(mip);
  // The zero fill gives a handle with no changes, no fixes and no references, and with room for
  // one general change. getnodesize relies on this exact size for a node that never took a change.
  auto *h = static_cast<NodeHandle *>(envcalloc(env, 1, nodeblocksize(1, 0)));
  if (!h) return TVK_ERROR_OUT_OF_MEMORY;
  MipWork *top = mip->top ? mip->top : mip;
  // Workers draw numbers from the one counter of the top record, so reading and raising it must be
  // one step. A number drawn before a failed allocation is not given back, which leaves a gap but
  // no duplicate.
  if (top->mutex) lockmutex(top->mutex);
  h->number = top->nodecounter;
  top->nodecounter += 1.0;
  if (top->mutex) unlockmutex(top->mutex);
  h->worker = -1;
  NodeData *d = envzalloc<NodeData>(env, 1);
  if (!d) {
    envfree(env, h);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  h->data = d;
  d->mip = mip;
  d->status = NODE_OPEN;
  // A negative branchcol means that no branching column is set; the pseudo-cost decay skips such
  // nodes, as it does those whose parentlpobj is still -1e100.
  d->branchcol = -1;
  d->branchval = 1e100;
  d->branchdir = 'N';
  // Level 5 marks a node not yet counted off in its parent's children. releasenode counts it off
  // when the level first drops to 4 or less.
  d->releaselevel = 5;
  d->probeflag = 1;
  const NodeData *pd = parent ? parent->data : nullptr;
  if (!parent) {
    d->symmode = 1;
    d->bound = -1e100;
    d->estimate = 1e100;
    d->parentlpobj = -1e100;
    *node = h;
    return 0;
  }
  if (pd) {
    d->bound = pd->bound;
    d->estimate = pd->estimate;
    d->divedepth = pd->divedepth;
    d->symmode = pd->symmode;
    d->inherited = pd->inherited;
    d->depth = pd->depth + 1;
    d->parentlpobj = pd->lpobj;
  } else {
    d->bound = -1e100;
    d->estimate = 1e100;
    d->symmode = 1;
    d->parentlpobj = -1e100;
  }
  // The basis is copied before the node is linked. If this fails, the handle can be freed on its
  // own, because the parent's counts have not been touched yet.
  if (int rc = copynodebasis(h, nullptr, parent)) {
    trimnode(env, h, 0);
    return rc;
  }
  // The two counts serve different ends: refs counts the handles that point to the parent and
  // keeps its handle alive, while children counts those not yet released below level 5 and keeps
  // its data alive.
  parent->refs++;
  if (parent->data) parent->data->children++;
  h->parent = parent;
  *node = h;
  return 0;
}

int isrecordroot(const NodeHandle *node) {
  return node && node->data && node->data->mip && node->data->mip->root == node ? 1 : 0;
}

int nodecols(const NodeHandle *node) { return node->data->mip->model->pdata->numvars; }
int noderows(const NodeHandle *node) { return node->data->mip->model->pdata->numconstrs; }

void clearnodelpresult(Env *env, NodeHandle *node) {
  NodeLpResult *r = node && node->data ? node->data->lpresult : nullptr;
  if (!r) return;
  // x heads a block that also holds slack, rc and pi, so these three are only set to null. The
  // record itself and its counts stay; freeresults frees the record.
  envfreep(env, &r->x);
  r->slack = r->rc = r->pi = nullptr;
  envfreep(env, &r->proofvals);
  envfreep(env, &r->downest);
  envfreep(env, &r->upest);
  envfreep(env, &r->fraclist);
  envfreep(env, &r->sosviollist);
  envfreep(env, &r->bilinviollist);
  envfreep(env, &r->nlviollist);
  envfree(env, r->furtherarray);
  r->furtherarray = nullptr;
}

// An existing record is reused and only its status, counts and indices are reset; its arrays stay
// until clearnodelpresult. The count -1 differs from a found zero, and readers test for > 0 so
// that it adds nothing.
int newnodelpresult(NodeHandle *node) {
  NodeData *d = node->data;
  if (!d->lpresult) {
    d->lpresult = envzalloc<NodeLpResult>(mipenv(d->mip), 1);
    if (!d->lpresult) return TVK_ERROR_OUT_OF_MEMORY;
  }
  NodeLpResult *r = d->lpresult;
  r->lpstatus = 1;
  r->nfrac = r->nsosviol = r->nnlviol = -1;
  r->proofrow = -1;
  r->furtherindex = -1;
  return 0;
}

// Frees the result and side effects of a node's data.
static void freeresults(Env *env, NodeHandle *node) {
  NodeData *d = node->data;
  if (d->lpresult) {
    clearnodelpresult(env, node);
    envfreep(env, &d->lpresult);
  }
  if (d->sideeffects) freesideeffects(env, &d->sideeffects);
}

static void freedata(Env *env, NodeHandle *node) {
  NodeData *d = node->data;
  if (!d) return;
  freeresults(env, node);
  envfree(env, d->orbits);
  envfree(env, d->extra);
  // lb and ub share one block of 2n doubles, so freeing lb frees both.
  envfree(env, d->lb);
  envfree(env, d->colstat);
  envfree(env, d->rownorms);
  envfree(env, d->packedbasis);
  envfree(env, d);
  node->data = nullptr;
}

// Level 0 frees the handle and everything below it, 1 and 2 free the data but keep the handle with
// its bound changes, 3 to 5 free just the results and side effects, and higher levels free
// nothing. The root of a record ignores levels above 0; at level 0 the record's root pointer is
// cleared first so that it does not dangle.
void trimnode(Env *env, NodeHandle *node, int level) {
  if (!node) return;
  if (level < 0) level = 0;
  if (node->data && node->data->mip && node->data->mip->root == node) {
    if (level > 0) return;
    node->data->mip->root = nullptr;
  }
  if (level == 0) {
    freedata(env, node);
    envfree(env, node);
  } else if (level <= 2) {
    freedata(env, node);
  } else if (level <= 5 && node->data) {
    freeresults(env, node);
  }
}

// Level 6 prepares a node for processing by giving it a result and a side-effect record, unless it
// has a result already. The other levels trim the node and then climb: a freed handle drops a
// reference on its parent, and a parent without references is freed in turn.
int releasenode(Env *env, NodeHandle *node, NodeSet *set, int level) {
  if (!node) return 0;
  if (level < 0) level = 0;
  if (level == 6) {
    if (node->data && node->data->lpresult) return 0;
    if (int rc = newnodelpresult(node)) return rc;
    return newsideeffects(node);
  }
  NodeHandle *cur = node;
  int lvl = level;
  bool start = true;
  while (cur) {
    // The old level and the parent are read before trimming, since trimnode may free the handle or
    // its data.
    int prev = cur->data ? cur->data->releaselevel : 1;
    if (cur->data) cur->data->releaselevel = lvl;
    NodeHandle *parent = cur->parent;
    // The first node is not charged to the set here; its caller does that, as finishnode does
    // after releasing at level 3. For ancestors the size before trimming is taken off and the size
    // after it added back, so the set carries the difference. A freed ancestor also lowers the
    // set's count by one.
    if (!start && set) {
      chargenodeset(env, set, -static_cast<double>(getnodesize(cur)), 0);
      trimnode(env, cur, lvl);
      if (lvl > 0) chargenodeset(env, set, static_cast<double>(getnodesize(cur)), 0);
      else chargenodeset(env, set, 0.0, -1);
    } else {
      trimnode(env, cur, lvl);
    }
    if (!parent) break;
    if (lvl == 0) {
      parent->refs--;
      if (parent->refs == 0) {
        cur = parent;
        start = false;
        continue;
      }
    }
    // A node is counted off once, when it leaves level 5. Take a parent at level 3 with two
    // children: releasing the first to level 3 brings children from 2 to 1 and stops; the second
    // brings it to 0, and the parent is trimmed at level 1, losing its data but keeping its
    // handle. The climb then ends there, because the parent's own old level was 3.
    if (!parent->data || lvl > 4 || prev < 5) break;
    if (--parent->data->children != 0 || parent->data->releaselevel <= 2) break;
    cur = parent;
    lvl = 1;
    start = false;
  }
  return 0;
}

// Besides storing the status, closing the root of the record now being solved ends that solve: the
// top record becomes optimal if an incumbent exists, with the node set's bound raised to its
// objective, and infeasible otherwise. Roots of records that are not current change nothing beyond
// their own status.
void setnodestatus(Env *, NodeHandle *node, int status) {
  NodeData *d = node->data;
  d->status = status;
  if (status != NODE_INFEASIBLE && status != NODE_CUTOFF) return;
  MipWork *mip = d->mip;
  MipWork *top = mip->top ? mip->top : mip;
  if ((top->current ? top->current : top) != mip || mip->root != node) return;
  double z = getincumbentobj(mip);
  setmipstatus(top, z < 1e100 ? TVK_OPTIMAL : TVK_INFEASIBLE);
  if (z < 1e100) raisenodesetbound(top, z);
}

int getnodefacts(Env *, const NodeHandle *node, NodeFacts *out) {
  *out = NodeFacts{};
  const NodeData *d = node->data;
  out->isroot = isrecordroot(node);
  out->number2 = node->sequence;
  out->level = d ? d->releaselevel : 1;
  if (!d) return 0;
  out->mip = d->mip;
  out->bound = d->bound;
  out->depth = d->depth;
  out->status = d->status;
  out->relaxobj = d->lpobj;
  if (const NodeLpResult *r = d->lpresult) {
    // Counts of -1 must not lower the sum: with nfrac 3, nsosviol -1, nbilinviol 0 and nnlviol 2,
    // intinf is 5.
    out->intinf = (r->nfrac > 0 ? r->nfrac : 0) + (r->nsosviol > 0 ? r->nsosviol : 0) +
                  (r->nbilinviol > 0 ? r->nbilinviol : 0) + (r->nnlviol > 0 ? r->nnlviol : 0);
    out->newincumbent = r->newincumbent;
  }
  return 0;
}

void clearnewincumbentmark(Env *, NodeHandle *node) {
  if (node->data && node->data->lpresult) node->data->lpresult->newincumbent = 0;
}

int releaseparentbounds(Env *env, NodeHandle *node) {
  if (isrecordroot(node) || !node->data) return 0;
  // The node's own count is set up for its children before the node is counted off at its parent.
  // With two children the parent's count goes 2, 1, 0; fetch_sub returns the value before the
  // step, so the call that sees 1 is the last and frees the block.
  node->data->pendingchildren = node->data->children;
  NodeData *pd = node->parent ? node->parent->data : nullptr;
  // The two children of a node may be handed on by different workers of
  // one parallel round at the same time: the count goes down atomically, so
  // that exactly the last of them frees the parent's bounds.
  if (pd && std::atomic_ref<int32_t>(pd->pendingchildren).fetch_sub(1, std::memory_order_acq_rel) == 1) {
    envfree(env, pd->lb);
    pd->lb = pd->ub = nullptr;
  }
  return 0;
}

// ---- Node records -------------------------------------------------------------

int nodeneedsbranch(NodeHandle *node) {
  int st = node->data->status;
  if (st == NODE_BRANCH || st == NODE_POSTPONED) return 1;
  if (st != NODE_INTFEAS) return 0;
  // Pool search keeps branching below integral nodes, and so does a
  // scenario search while a scenario can still be chosen there.
  if (getpoolscenflags(node->data->mip) & 1) return 1;
  return scenindicators(node->data->mip->model->pdata) > 0 ? nodehasopenscen(node) : 0;
}

// The node's own array counts only while deferflag is set; otherwise the global bounds are
// returned even if lb exists. The pointer is borrowed and ends with the array, for example when
// buildnodebounds replaces it.
const double *getnodelb(NodeHandle *node) {
  NodeData *d = node->data;
  if (d->deferflag && d->lb) return d->lb;
  return getgloballb(d->mip);
}

const double *getnodeub(NodeHandle *node) {
  NodeData *d = node->data;
  if (d->deferflag && d->ub) return d->ub;
  return getglobalub(d->mip);
}

// Every block the node owns, at what it takes from the allocator (the
// payload plus the wrappers' slack and the allocator's own word and
// rounding): the handle with its bound changes and fix lists, the node data,
// its basis (status arrays or packed bits) and row norms, its local bounds
// and orbits, and while the node is processed its relaxation result with the
// result's arrays and its side-effect record. The sizes come from the
// node's counts, not from the heap, so that the count is the same in every
// run. Rows are those of the owning record's model, or of the stored basis
// when the relaxation had more.
uint64_t getnodesize(const NodeHandle *node) {
  int64_t nfix = static_cast<int64_t>(node->nfix0) + node->nfix1;
  // A handle that never took a change is still the zero-filled block of
  // its creation; appending changes resizes it to the exact length.
  uint64_t size = node->nchg + nfix > 0 ? envreallocbytes(nodeblocksize(node->nchg > 0 ? node->nchg : 1, nfix))
                                        : envcallocbytes(1, nodeblocksize(1, 0));
  const NodeData *d = node->data;
  if (!d) return size;
  uint64_t n = static_cast<uint64_t>(nodecols(node)), m = static_cast<uint64_t>(noderows(node));
  uint64_t r = d->basisrows > 0 ? static_cast<uint64_t>(d->basisrows) : 0;
  size += envcallocbytes(1, sizeof(NodeData));
  if (d->colstat) size += envmallocbytes(4 * (n + r + 1));
  if (d->packedbasis) size += envmallocbytes(4 * static_cast<uint64_t>(basiswords(static_cast<int64_t>(n), r)));
  if (d->rownorms) size += envmallocbytes(8 * (r + 1));
  if (d->lb) size += envmallocbytes(16 * n);
  if (d->orbits) size += envmallocbytes(4 * n);
  if (const NodeLpResult *res = d->lpresult) {
    uint64_t mr = r > m ? r : m;
    size += envcallocbytes(1, sizeof(NodeLpResult));
    if (res->x) size += envmallocbytes(8 * (2 * (n + mr) + 1));
    if (res->proofvals) size += envmallocbytes(8 * (n + mr + 1));
    if (res->fraclist) size += envmallocbytes(4 * (n + 1));
    // The estimate arrays are counted with one entry more than there are fractional candidates,
    // and an nfrac of -1 counts as none. With nfrac 4, cands is 5, so downest adds a payload of
    // 120 bytes and upest one of 40.
    uint64_t cands = (res->nfrac > 0 ? static_cast<uint64_t>(res->nfrac) : 0) + 1;
    if (res->downest) size += envmallocbytes(24 * cands);
    if (res->upest) size += envmallocbytes(8 * cands);
    if (res->sosviollist) size += envmallocbytes(4 * static_cast<uint64_t>(d->mip->model->pdata->numsos));
  }
  if (d->sideeffects) size += envcallocbytes(1, sizeof(SideEffects));
  return size;
}

// Walks up by the difference in depth, so from depth 5 to depth 3 it takes two parent steps, and
// the node's own depth returns the node itself. The result is null for a depth out of range or a
// chain that ends early.
NodeHandle *getancestor(NodeHandle *node, int depth) {
  if (!node || !node->data || depth < 0 || depth > node->data->depth) return nullptr;
  NodeHandle *cur = node;
  for (int k = node->data->depth; k > depth && cur; k--) cur = cur->parent;
  return cur;
}

// Adds the cheaper direction of each fractional candidate to the relaxation objective. With lpobj
// 10 and down/up estimates 2/5 and 4/1 the result is 10 + 2 + 1 = 13. Without valid estimates it
// is lpobj alone. The value is also stored, and children made later inherit it.
double nodeestimate(NodeHandle *node) {
  NodeData *d = node->data;
  double est = d->lpobj;
  const NodeLpResult *r = d->lpresult;
  if (r && r->estvalid && r->downest && r->upest)
    for (int k = 0; k < r->nfrac; k++) est += r->downest[k] < r->upest[k] ? r->downest[k] : r->upest[k];
  d->estimate = est;
  return est;
}

// ---- Pending bound-change lists -----------------------------------------------

int newboundchglist(Env *env, BoundChangeList **list) {
  *list = envzalloc<BoundChangeList>(env, 1);
  return *list ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

void clearboundchglist(BoundChangeList *list) {
  // The arrays and their capacity are kept for the next round of changes.
  if (list) list->count = 0;
}

void freeboundchglist(Env *env, BoundChangeList **list) {
  if (!list || !*list) return;
  envfree(env, (*list)->cols);
  envfree(env, (*list)->values);
  envfree(env, (*list)->senses);
  envfreep(env, list);
}

int appendboundchglist(Env *env, BoundChangeList *list, int n, const int32_t *cols, const double *values,
                       const char *senses) {
  if (n <= 0) return 0;
  int64_t need = static_cast<int64_t>(list->count) + n;
  if (need > list->capacity) {
    // Capacity at least doubles and starts at 128. From 128 with 120 entries used, adding 20 gives
    // 256, while adding 300 gives exactly the 420 needed. The sums are 64-bit and the cap is
    // limited so that it fits the 32-bit field.
    int64_t cap = std::max<int64_t>(std::max<int64_t>(2 * static_cast<int64_t>(list->capacity), need), 128);
    if (cap > 2000000000) return TVK_ERROR_OUT_OF_MEMORY;
    auto c = static_cast<size_t>(cap);
    if (!envresize(env, &list->cols, c) || !envresize(env, &list->values, c) || !envresize(env, &list->senses, c))
      return TVK_ERROR_OUT_OF_MEMORY;
    // The capacity is raised only after all three arrays have the new length, since one capacity
    // stands for all of them.
    list->capacity = static_cast<int32_t>(cap);
  }
  std::memcpy(list->cols + list->count, cols, sizeof(int32_t) * static_cast<size_t>(n));
  std::memcpy(list->values + list->count, values, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(list->senses + list->count, senses, static_cast<size_t>(n));
  list->count += n;
  return 0;
}

// ---- Local bounds and the node's own changes ------------------------------------

void tightenlocalbounds(NodeData *d, int n, const int32_t *cols, const double *values, const char *senses,
                        WorkCounter *counter) {
  if (!d->lb) return;
  for (int k = 0; k < n; k++) {
    int j = cols[k];
    double v = values[k];
    // A bound moves only if it tightens by more than 1e-6: over a lower bound of 2, the value
    // 2.0000005 is ignored and 2.5 is taken. An '=' change can move both sides.
    // appendnodeboundchgs later compares against these arrays, so this step has to come before the
    // append.
    if ((senses[k] == '>' || senses[k] == '=') && v > d->lb[j] + 1e-6) d->lb[j] = v;
    if ((senses[k] == '<' || senses[k] == '=') && v < d->ub[j] - 1e-6) d->ub[j] = v;
  }
  addwork(counter, 6.0 * n);
}

// A change is kept by the huge-value filter when its value is moderate, or
// when the bound it replaces is itself huge but finite.
static bool passesfilter(const NodeData *d, int col, char sense, double value) {
  if (std::fabs(value) <= 1e8) return true;
  if (!d->lb) return false;
  // A value of 5e8 passes over an upper bound of 2e9, but not over one of 1e30, which counts as
  // infinite, nor over one of 100. An '=' change is judged by the upper bound.
  double b = std::fabs(sense == '>' ? d->lb[col] : d->ub[col]);
  return b > 1e8 && b < 1e30;
}

int addboundchgs(NodeHandle *node, BoundChangeList **list, int n, const int32_t *cols, const double *values,
                 const char *senses, int nofilter, WorkCounter *counter) {
  NodeData *d = node->data;
  // The filter cuts the input into runs of passing changes and hands each run to this same
  // function with nofilter set, so the recursion is one level deep. Pass, pass, drop, pass becomes
  // two calls, of lengths 2 and 1. If a later run fails, the earlier runs stay recorded.
  if (!nofilter) {
    for (int k = 0; k < n;) {
      if (!passesfilter(d, cols[k], senses[k], values[k])) {
        k++;
        continue;
      }
      int e = k + 1;
      while (e < n && passesfilter(d, cols[e], senses[e], values[e])) e++;
      if (int rc = addboundchgs(node, list, e - k, cols + k, values + k, senses + k, 1, counter)) return rc;
      k = e;
    }
    return 0;
  }
  tightenlocalbounds(d, n, cols, values, senses, counter);
  // The list is made on the first change that gets through. If the filter drops everything, a null
  // list stays null, which flushboundchgs accepts.
  if (!*list)
    if (int rc = newboundchglist(mipenv(d->mip), list)) return rc;
  return appendboundchglist(mipenv(d->mip), *list, n, cols, values, senses);
}

int addbranchchgs(NodeHandle **node, MipRelax *relax, int n, const int32_t *cols, const double *values,
                  const char *senses, int nofilter, WorkCounter *counter) {
  // Splits into runs as addboundchgs does, but writes to the handle itself. Each append may move
  // the handle, so *node is read anew for every test and call.
  if (!nofilter) {
    for (int k = 0; k < n;) {
      if (!passesfilter((*node)->data, cols[k], senses[k], values[k])) {
        k++;
        continue;
      }
      int e = k + 1;
      while (e < n && passesfilter((*node)->data, cols[e], senses[e], values[e])) e++;
      if (int rc = addbranchchgs(node, relax, e - k, cols + k, values + k, senses + k, 1, counter)) return rc;
      k = e;
    }
    return 0;
  }
  tightenlocalbounds((*node)->data, n, cols, values, senses, counter);
  return appendnodeboundchgs(node, relax, n, cols, values, senses, counter);
}

int flushboundchgs(NodeHandle **node, MipRelax *relax, BoundChangeList *list, WorkCounter *counter) {
  if (!list) return 0;
  int rc = appendnodeboundchgs(node, relax, list->count, list->cols, list->values, list->senses, counter);
  // The list is emptied only after a successful append, so on an error the pending changes are
  // still there.
  if (!rc) list->count = 0;
  return rc;
}

// The commonest changes on binaries, an upper bound of 0 and a lower bound of 1, need just the
// column index and go to the fix lists. An '=' change to 0 or 1 concerns both sides and stays a
// general change.
static inline bool isfix0(char sense, double v) { return sense == '<' && std::fabs(v) <= 1e-10; }
static inline bool isfix1(char sense, double v) { return sense == '>' && std::fabs(v - 1.0) <= 1e-10; }
static inline double snap01(double v) {
  if (std::fabs(v) <= 1e-10) return 0.0;
  if (std::fabs(v - 1.0) <= 1e-10) return 1.0;
  return v;
}

// Bound changes of the record's root are global: they go to the global
// bound set (or, in parallel search, the worker's side effects) when they
// improve the global bounds.
static int promoteglobal(NodeHandle *node, int n, const int32_t *cols, const double *values, const char *senses,
                         WorkCounter *counter) {
  MipWork *mip = node->data->mip;
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  bool parallel = isparallelsearch(mip) != 0;
  int recorded = 0;
  for (int k = 0; k < n; k++) {
    double v = snap01(values[k]);
    int j = cols[k];
    bool up = (senses[k] == '>' || senses[k] == '=') && v > glb[j] + 1e-10;
    bool down = (senses[k] == '<' || senses[k] == '=') && v < gub[j] - 1e-10;
    // An '=' change is split into one-sided ones, and a side that brings no improvement is
    // dropped: '=' 1 over global bounds [0, 1] yields a single '>' change to 1.
    for (int side = 0; side < 2; side++) {
      if (!(side == 0 ? up : down)) continue;
      char s = side == 0 ? '>' : '<';
      int rc = parallel ? submitglobalbdchg(node, j, s, counter, v) : addglobalbdchg(mip, j, s, counter, v);
      if (rc) return rc;
      if (!parallel) recorded++;
    }
  }
  addwork(counter, 4.0 * n);
  // Changes recorded directly are flushed once, after the whole batch. In parallel search they
  // were submitted through the node instead, so there is nothing to flush here.
  if (recorded) {
    int infeasible = flushglobalbdchgs(mip, counter);
    (void)infeasible;  // the domain store keeps its infeasibility flag
  }
  return 0;
}

// Counts the changes by kind, resizes the handle once to the exact length, shifts the fix lists up
// behind the longer general list and fills the new slots. The block may move, so any other copy of
// the old handle address is invalid after this call; the caller's pointer and the record's root
// pointer are updated.
int appendnodeboundchgs(NodeHandle **nodep, MipRelax *relax, int n, const int32_t *cols, const double *values,
                        const char *senses, WorkCounter *counter) {
  if (n <= 0) return 0;
  NodeHandle *node = *nodep;
  NodeData *d = node->data;
  MipWork *mip = d ? d->mip : nullptr;
  Env *env = mipenv(mip);
  int add0 = 0, add1 = 0, addg = 0;
  for (int k = 0; k < n; k++) {
    if (isfix0(senses[k], values[k])) add0++;
    else if (isfix1(senses[k], values[k])) add1++;
    else addg++;
  }
  addwork(counter, 2.0 * n);
  // This has to be tested before the resize, while the old address can still be compared.
  bool wasroot = mip && mip->root == node;
  int nchg = node->nchg + addg, nfix0 = node->nfix0 + add0, nfix1 = node->nfix1 + add1;
  size_t bytes = nodeblocksize(nchg > 0 ? nchg : 1, static_cast<int64_t>(nfix0) + nfix1);
  auto *h = static_cast<NodeHandle *>(envrealloc(env, static_cast<void *>(node), bytes));
  if (!h) return TVK_ERROR_OUT_OF_MEMORY;
  node = h;
  *nodep = h;
  if (wasroot) mip->root = h;
  // Children point to their parent: a moved handle is named through the
  // address the caller holds; the children of a node appending changes are
  // made only after its changes are final.
  int32_t *old0 = nodefix0(h);  // fix lists at the old general count
  auto *chg = nodechgs(h);
  auto *new0 = reinterpret_cast<int32_t *>(chg + nchg);
  int32_t *new1 = new0 + nfix0;
  int oldfix0 = h->nfix0, oldfix1 = h->nfix1;
  // The second list moves first, because the new place of the first may cover the old place of the
  // second. With lists of 2 and 3 entries and one new entry for the first, the second goes from
  // slots 2-4 to 3-5; source and target overlap, hence memmove.
  std::memmove(new1, old0 + oldfix0, sizeof(int32_t) * static_cast<size_t>(oldfix1));
  std::memmove(new0, old0, sizeof(int32_t) * static_cast<size_t>(oldfix0));
  addwork(counter, 2.0 * (oldfix0 + oldfix1));
  int g = h->nchg, f0 = oldfix0, f1 = oldfix1;
  for (int k = 0; k < n; k++) {
    if (isfix0(senses[k], values[k])) new0[f0++] = cols[k];
    else if (isfix1(senses[k], values[k])) new1[f1++] = cols[k];
    else chg[g++] = BoundChange{senses[k], cols[k], snap01(values[k])};
  }
  addwork(counter, 3.0 * n);
  // The counts are written last: nodefix0 finds the old lists through the old general count.
  h->nchg = nchg;
  h->nfix0 = nfix0;
  h->nfix1 = nfix1;
  // The LP holding this node's bounds follows the changes that reached the
  // local bounds; an '=' change passes both of its bounds.
  if (relax && d && d->lb && relax->loadednode == h->number) {
    // Exact equality shows which changes took effect in the local bounds. If '>' 2 and '>' 3 on
    // one column were both pending, lb is already 3 and only the second is sent; a change within
    // the 1e-6 margin matches nothing and is skipped.
    for (int k = 0; k < n; k++) {
      int j = cols[k];
      char s = senses[k];
      int rc = 0;
      if (s == '>' && values[k] == d->lb[j]) rc = relaxchgbounds(h, relax, 1, &j, ">", &d->lb[j], counter);
      else if (s == '<' && values[k] == d->ub[j]) rc = relaxchgbounds(h, relax, 1, &j, "<", &d->ub[j], counter);
      else if (s == '=') {
        rc = relaxchgbounds(h, relax, 1, &j, ">", &d->lb[j], counter);
        if (!rc) rc = relaxchgbounds(h, relax, 1, &j, "<", &d->ub[j], counter);
      }
      if (rc) return rc;
    }
    addwork(counter, 4.0 * n);
  }
  if (wasroot) return promoteglobal(h, n, cols, values, senses, counter);
  return 0;
}

// Changes can only tighten the arrays, here without the 1e-6 margin, so replaying a change twice
// does no harm. A fix keeps a bound that is already tighter, such as an upper bound below 0.
// Crossed bounds are not tested for.
void applynodeboundchgs(const NodeHandle *node, double *lb, double *ub, WorkCounter *counter) {
  const BoundChange *c = nodechgs(node);
  for (int k = 0; k < node->nchg; k++) {
    int j = c[k].col;
    double v = c[k].value;
    if ((c[k].sense == '>' || c[k].sense == '=') && v > lb[j]) lb[j] = v;
    if ((c[k].sense == '<' || c[k].sense == '=') && v < ub[j]) ub[j] = v;
  }
  const int32_t *f0 = nodefix0(node), *f1 = nodefix1(node);
  for (int k = 0; k < node->nfix0; k++)
    if (!(ub[f0[k]] < 0.0)) ub[f0[k]] = 0.0;
  for (int k = 0; k < node->nfix1; k++)
    if (!(lb[f1[k]] > 1.0)) lb[f1[k]] = 1.0;
  addwork(counter, 5.0 * node->nchg + 2.0 * (node->nfix0 + node->nfix1));
}

// Brings the LP model's stored bounds into the units of the node arrays and keeps the tighter
// side. Stored bounds [-4, 2] with scale 0.5 become [-2, 1], and for a flipped column [-1, 2].
// Infinite bounds are set to 1e30 in size and not scaled.
void clipbymodelbounds(Model *model, double *lb, double *ub, WorkCounter *counter) {
  const ProblemData *p = model->pdata;
  int n = p->numvars;
  bool scaled = p->scaled && p->colscale;
  bool flips = p->colflipped == 1 && p->boundstate;
  for (int j = 0; j < n; j++) {
    double l = p->lb[j], u = p->ub[j];
    if (l <= -1e30) l = -1e30;
    else if (scaled) l *= p->colscale[j];
    if (u >= 1e30) u = 1e30;
    else if (scaled) u *= p->colscale[j];
    if (flips && p->boundstate[j] == 1) {
      double t = l;
      l = -u;
      u = -t;
    }
    if (l > lb[j]) lb[j] = l;
    if (u < ub[j]) ub[j] = u;
  }
  addwork(counter, 4.0 * n);
}

int buildnodebounds(NodeHandle *node, MipRelax *relax, WorkCounter *counter) {
  NodeData *d = node->data;
  Env *env = mipenv(d->mip);
  int n = nodecols(node);
  envfree(env, d->lb);
  d->lb = d->ub = nullptr;
  if (n > 0) {
    d->lb = envalloc<double>(env, 2 * static_cast<size_t>(n));
    if (!d->lb) return TVK_ERROR_OUT_OF_MEMORY;
    d->ub = d->lb + n;
  }
  double loaded = relax ? relax->loadednode : -1.0;
  Model *lp = relax ? relax->lpmodel : nullptr;
  NodeHandle *parent = node->parent;
  // The short way needs the parent's arrays, so a child should build its bounds before
  // releaseparentbounds counts it off; after that the chain is replayed. The LP's bounds are
  // merged in only where the loaded node is the parent or the node itself, since bounds valid
  // there hold for everything below, but not for a sibling.
  if (parent && parent->data && parent->data->lb) {
    std::memcpy(d->lb, parent->data->lb, sizeof(double) * static_cast<size_t>(n));
    std::memcpy(d->ub, parent->data->ub, sizeof(double) * static_cast<size_t>(n));
    addwork(counter, 4.0 * n);
    if (lp && parent->number == loaded) clipbymodelbounds(lp, d->lb, d->ub, counter);
    applynodeboundchgs(node, d->lb, d->ub, counter);
    if (lp && node->number == loaded) clipbymodelbounds(lp, d->lb, d->ub, counter);
    return 0;
  }
  // Replay the chain from the record's root (or the first node without a
  // parent) down to the node over the global bounds.
  int len = 0;
  for (NodeHandle *a = node; a; a = a == d->mip->root ? nullptr : a->parent) len++;
  NodeHandle **chain = envalloc<NodeHandle *>(env, static_cast<size_t>(len));
  if (!chain) return TVK_ERROR_OUT_OF_MEMORY;
  int k = len;
  // Filling from the back puts the topmost node at index 0, so the replay runs from the root
  // downwards.
  for (NodeHandle *a = node; a; a = a == d->mip->root ? nullptr : a->parent) chain[--k] = a;
  std::memcpy(d->lb, getgloballb(d->mip), sizeof(double) * static_cast<size_t>(n));
  std::memcpy(d->ub, getglobalub(d->mip), sizeof(double) * static_cast<size_t>(n));
  addwork(counter, 4.0 * n + len);
  for (k = 0; k < len; k++) {
    applynodeboundchgs(chain[k], d->lb, d->ub, counter);
    if (lp && chain[k]->number == loaded) clipbymodelbounds(lp, d->lb, d->ub, counter);
  }
  envfree(env, chain);
  return 0;
}

// Sends the bounds from lb and ub, not the values in the changes, so the arrays must already
// include this node's changes. A column changed twice then gets its final bound both times,
// whatever the order of the changes.
int loadnodeboundchgs(NodeHandle *node, MipRelax *relax, const double *lb, const double *ub, WorkCounter *counter) {
  const BoundChange *c = nodechgs(node);
  for (int k = 0; k < node->nchg; k++) {
    int j = c[k].col;
    int rc;
    if (c[k].sense == '<') rc = relaxchgbounds(node, relax, 1, &j, "<", &ub[j], counter);
    else if (c[k].sense == '>') rc = relaxchgbounds(node, relax, 1, &j, ">", &lb[j], counter);
    else {
      // An '=' change carries both bounds into the LP.
      rc = relaxchgbounds(node, relax, 1, &j, ">", &lb[j], counter);
      if (!rc) rc = relaxchgbounds(node, relax, 1, &j, "<", &ub[j], counter);
    }
    if (rc) return rc;
  }
  const int32_t *f0 = nodefix0(node), *f1 = nodefix1(node);
  for (int k = 0; k < node->nfix0; k++) {
    int j = f0[k];
    if (int rc = relaxchgbounds(node, relax, 1, &j, "<", &ub[j], counter)) return rc;
  }
  for (int k = 0; k < node->nfix1; k++) {
    int j = f1[k];
    if (int rc = relaxchgbounds(node, relax, 1, &j, ">", &lb[j], counter)) return rc;
  }
  return 0;
}

// Counts tightened sides, not columns: a column improved on both sides adds 2. A node without
// local bounds gives 0.
void tightennodetoglobal(NodeHandle *node, int *count) {
  NodeData *d = node->data;
  int tighter = 0;
  if (d->lb) {
    const double *glb = getgloballb(d->mip), *gub = getglobalub(d->mip);
    int n = nodecols(node);
    for (int j = 0; j < n; j++) {
      if (glb[j] > d->lb[j]) {
        d->lb[j] = glb[j];
        tighter++;
      }
      if (gub[j] < d->ub[j]) {
        d->ub[j] = gub[j];
        tighter++;
      }
    }
  }
  if (count) *count = tighter;
}

void getrefbounds(NodeHandle *node, const double **lb, const double **ub) {
  // The pointers are borrowed. Those from the parent last only until its final child is counted
  // off in releaseparentbounds.
  NodeHandle *p = node->parent;
  if (p && p->data && p->data->lb) {
    *lb = p->data->lb;
    *ub = p->data->ub;
    return;
  }
  *lb = getgloballb(node->data->mip);
  *ub = getglobalub(node->data->mip);
}

// Accepts a change if the column has entries in adaptstarts, if the new bound reaches or cuts off
// x, or if it leaves at most the share f of the width. With bounds [0, 10], x = 3 and f = 0.5, '<'
// 4 is accepted and '<' 7 is not; with special set, f rises to 0.95 and 7 passes as well, since 7
// <= 9.5.
int acceptlocalbdchg(Env *env, const int64_t *adaptstarts, const double *lb, const double *ub, const double *x,
                     int col, char sense, int special, double value) {
  double f = env->TORV_PAR_LOCALBDTHR;
  if (special && f < 0.95) f = 0.95;
  if (adaptstarts && adaptstarts[col + 1] > adaptstarts[col]) return 1;
  double width = ub[col] - lb[col];
  if (sense == '<') return value - x[col] <= 1e-10 || value - lb[col] <= f * width ? 1 : 0;
  return x[col] - value <= 1e-10 || ub[col] - value <= f * width ? 1 : 0;
}

}  // namespace tvk
