// The open-node set of a search: the heap of open nodes, the heap of
// postponed (status 10) nodes, the heap of node-file entries, the memory
// the nodes use, and the bounds the search reads its best bound from.
#include "mipsets/nodeset.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "solve/scenariosearch.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

// A node without data gets key -1e100, so it rises to the top of its heap; bound() gives it the
// same value, which keeps it below ordinary cutoffs.
inline double key(const NodeHandle *h) { return h->data ? h->data->selkey : -1e100; }
inline double bound(const NodeHandle *h) { return h->data ? h->data->bound : -1e100; }

// Moves a hole upward and stores x once at the end instead of swapping. A node entered at position
// 5 is compared with position 2, then with position 0.
void siftupnode(NodeHandle **heap, uint64_t i) {
  NodeHandle *x = heap[i];
  double k = key(x);
  while (i > 0) {
    uint64_t p = (i - 1) / 2;
    if (!(k < key(heap[p]))) break;
    heap[i] = heap[p];
    i = p;
  }
  heap[i] = x;
}

// An empty heap reports 1e100, which drops out of every minimum taken over the bounds.
double topbound(NodeHandle **heap, uint64_t count) { return count > 0 ? bound(heap[0]) : 1e100; }

// zlib's allocations go through the environment like all others.
void *zalloc(void *opaque, unsigned items, unsigned size) {
  return envcalloc(static_cast<Env *>(opaque), items, size);
}
void zfree(void *opaque, void *block) { envfree(static_cast<Env *>(opaque), block); }

// Failure here is not an error: compress stays 0, both pointers stay null and the set works
// without compression. The stream fields are stored only when both streams are ready, so compress
// 1 vouches for the pair.
void startstreams(Env *env, NodeSet *s) {
  auto *d = envzalloc<z_stream>(env, 1);
  auto *i = envzalloc<z_stream>(env, 1);
  if (!d || !i) {
    envfree(env, d);
    envfree(env, i);
    return;
  }
  for (z_stream *z : {d, i}) {
    // The allocation hooks must be in place before the init calls, because zlib allocates its
    // internal state through them there.
    z->zalloc = zalloc;
    z->zfree = zfree;
    z->opaque = env;
  }
  int okd = deflateInit(d, 1) == Z_OK;
  int oki = inflateInit(i) == Z_OK;
  if (okd && oki) {
    s->deflater = d;
    s->inflater = i;
    s->compress = 1;
    return;
  }
  // Only a stream whose init succeeded is ended; the two structs themselves are freed in either
  // case.
  if (okd) deflateEnd(d);
  if (oki) inflateEnd(i);
  envfree(env, d);
  envfree(env, i);
}

// The objective over the model bounds: the bound a search starts from.
double trivialbound(Env *env, const ProblemData *pd) {
  double inf = env->TORV_PAR_INFBOUND;
  double z = pd->objcon;
  for (int j = 0; j < pd->numvars; j++) {
    // A positive cost is cheapest at the lower bound, a negative one at the upper bound: cost 2 on
    // [3, 8] adds 6, cost -1 on [0, 4] adds -4. If the bound needed is infinite, nothing finite
    // can be proven and the result is -1e100.
    double c = pd->obj ? pd->obj[j] : 0.0;
    if (c > 0) {
      if (pd->lb[j] <= -inf) return -1e100;
      z += c * pd->lb[j];
    } else if (c < 0) {
      if (pd->ub[j] >= inf) return -1e100;
      z += c * pd->ub[j];
    }
  }
  // A product of two variables over a box has its minimum at a corner, so the least of the four
  // corner values bounds each term. Terms are bounded one by one, so the sum is valid but can be
  // loose: q = 2 on a square with range [-1, 2] adds -2, though the term is never negative.
  for (int k = 0; k < pd->numqnz; k++) {
    int i = pd->qrow[k], j = pd->qcol[k];
    double q = pd->qval[k], li = pd->lb[i], ui = pd->ub[i], lj = pd->lb[j], uj = pd->ub[j];
    if (li <= -inf || lj <= -inf || ui >= inf || uj >= inf) return -1e100;
    z += 0.5 * std::min({q * li * lj, q * ui * lj, q * li * uj, q * ui * uj});
  }
  return z;
}

// Grows a node heap to cap entries; the heap is unchanged on failure.
int growheap(Env *env, NodeHandle ***heap, uint64_t *cap, uint64_t grown) {
  if (!envresize(env, heap, static_cast<size_t>(grown))) return OOM;
  *cap = grown;
  return 0;
}

// Enters the node into the side heap (side 1) or the main heap (side 0), charges its memory and
// refreshes that heap's bound. When growing fails nothing has changed, and the node still belongs
// to the caller.
int pushheap(MipWork *mip, NodeHandle *node, int side) {
  NodeSet *s = mip->top->nodeset;
  Env *env = mipenv(mip);
  NodeHandle ***heap = side ? &s->sideheap : &s->heap;
  uint64_t *count = side ? &s->sidecount : &s->heapcount;
  uint64_t *cap = side ? &s->sidecap : &s->heapcap;
  if (*count >= *cap) {
    // The main heap doubles (50 to 100), while the side heap, which starts at 1, goes to 101
    // first. The maximum with cap + 1 guarantees room for the new node even from a capacity of 0.
    uint64_t grown = side ? static_cast<uint64_t>(1.2 * static_cast<double>(*cap) + 100) : 2 * *cap;
    if (int rc = growheap(env, heap, cap, std::max<uint64_t>(grown, *cap + 1))) return rc;
  }
  (*heap)[*count] = node;
  s->openmem += static_cast<double>(getnodesize(node));
  siftupnode(*heap, (*count)++);
  (side ? s->sidebound : s->heapbound) = bound((*heap)[0]);
  return 0;
}

// Keeps the nodes below x in their order, releases the others and rebuilds
// the heap.
void pruneheap(Env *env, NodeSet *s, NodeHandle **heap, uint64_t *count, double x, int all) {
  uint64_t kept = 0;
  for (uint64_t k = 0; k < *count; k++) {
    NodeHandle *h = heap[k];
    // A node whose bound equals x is released too; only strictly smaller bounds survive.
    if (!all && bound(h) < x) {
      heap[kept++] = h;
      continue;
    }
    // The size has to be read before the release, while the node still exists.
    s->openmem -= static_cast<double>(getnodesize(h));
    releasenode(env, h, s, 0);
  }
  *count = kept;
  // Closing the gaps changes who is whose parent, so the heap order is restored from the last
  // position to the first; each sift then finds both subtrees already in order.
  for (uint64_t k = kept; k-- > 0;) siftdownnode(heap, k, kept);
}

}  // namespace

// Must follow every change to the entry heap. The bounds are copied in heap order, so entry 0 of
// filebounds equals filebound.
void refreshfilebounds(NodeSet *s) {
  s->filebound = s->filecount > 0 ? s->fileheap[0]->bound : 1e100;
  for (uint64_t k = 0; k < s->filecount && s->filebounds; k++) s->filebounds[k] = s->fileheap[k]->bound;
}

int reopenstatus10nodes(NodeSet *s) {
  if (!s || s->heapcount > 0 || s->sidecount == 0) return 0;
  // Put-back nodes are processed again once no ordinary node is left: the
  // heap would otherwise keep them, and the search its bound, for ever.
  uint64_t n = s->sidecount;
  // The side heap is refilled in place with the nodes that could not be moved. At most one is
  // written back per step, so the write position never passes the read position k.
  s->sidecount = 0;
  s->sidebound = 1e100;
  int rc = 0;
  for (uint64_t k = 0; k < n; k++) {
    NodeHandle *h = s->sideheap[k];
    // pushheap charges the node again when it enters the main heap, so its old charge comes off
    // first; both paths that keep the node in the side heap put it back.
    s->openmem -= static_cast<double>(getnodesize(h));
    if (rc) {
      s->sideheap[s->sidecount++] = h;  // kept where it was
      s->openmem += static_cast<double>(getnodesize(h));
      continue;
    }
    h->data->status = NODE_OPEN;
    if ((rc = pushheap(s->mip, h, 0))) {
      // The failed push left the node outside the main heap, so its status and its place in the
      // side heap are restored. The nodes after it stay put without another try.
      h->data->status = NODE_REQUEUED;
      s->sideheap[s->sidecount++] = h;
      s->openmem += static_cast<double>(getnodesize(h));
    }
  }
  for (uint64_t k = s->sidecount; k-- > 0;) siftdownnode(s->sideheap, k, s->sidecount);
  s->sidebound = topbound(s->sideheap, s->sidecount);
  return rc;
}

// ---- Heap repair ----------------------------------------------------------------

void siftdownnode(NodeHandle **heap, uint64_t i, uint64_t count) {
  // Covers the empty heap: taking the last node off leaves count 0 and still ends in a sift from
  // position 0.
  if (i >= count) return;
  NodeHandle *x = heap[i];
  double k = key(x);
  for (;;) {
    uint64_t l = 2 * i + 1;
    if (l >= count) break;
    uint64_t c = l;
    if (l + 1 < count && !(key(heap[l]) < key(heap[l + 1]))) c = l + 1;
    if (!(key(heap[c]) < k)) break;
    heap[i] = heap[c];
    i = c;
  }
  heap[i] = x;
}

// Restores the order of the whole main heap after keys have changed in place. heapbound is not
// touched, so a caller that needs it current has to set it.
void heapifyopennodes(NodeSet *s) {
  for (uint64_t k = s->heapcount; k-- > 0;) siftdownnode(s->heap, k, s->heapcount);
}

// Works like siftdownnode but orders by the entries' bounds. Callers run refreshfilebounds
// afterwards, since the cached bounds do not follow the moves.
void siftdownfileentry(NodeFileEntry **heap, uint64_t i, uint64_t count) {
  if (i >= count) return;
  NodeFileEntry *x = heap[i];
  for (;;) {
    uint64_t l = 2 * i + 1;
    if (l >= count) break;
    uint64_t c = l;
    if (l + 1 < count && !(heap[l]->bound < heap[l + 1]->bound)) c = l + 1;
    if (!(heap[c]->bound < x->bound)) break;
    heap[i] = heap[c];
    i = c;
  }
  heap[i] = x;
}

// ---- Creation and release -------------------------------------------------------

int newnodeset(MipWork *mip) {
  Env *env = mipenv(mip);
  NodeSet *s = envzalloc<NodeSet>(env, 1);
  if (!s) return OOM;
  s->mip = mip;
  s->heapcap = 50;
  s->filecap = 50;
  s->sidecap = 1;
  const ProblemData *pd = mip->model->pdata;
  double z = trivialbound(env, pd);
  // The proven bound starts at the trivial bound, while the bounds of the empty heaps start at
  // 1e100 so that they do not hold down a minimum.
  s->bestbound = z;
  s->heapbound = s->sidebound = s->filebound = s->openbound = 1e100;
  s->helperbound = s->secondarybound = -1e100;
  s->nscen = scenindicators(pd);
  bool ok = true;
  if (s->nscen > 0) {
    s->scenbound = envalloc<double>(env, static_cast<size_t>(s->nscen));
    ok = s->scenbound != nullptr;
    for (int k = 0; ok && k < s->nscen; k++) s->scenbound[k] = z;
  }
  if (ok) {
    s->heap = envzalloc<NodeHandle *>(env, s->heapcap);
    s->sideheap = envzalloc<NodeHandle *>(env, s->sidecap);
    s->fileheap = envzalloc<NodeFileEntry *>(env, s->filecap);
    s->filebounds = envzalloc<double>(env, s->filecap);
    ok = s->heap && s->sideheap && s->fileheap && s->filebounds;
  }
  if (!ok) {
    // freenodeset can take a half-built set because the struct was zeroed: missing arrays are null
    // and all counts are 0. The set is attached to the top record only after this point, so a
    // failure leaves no dangling pointer there.
    freenodeset(env, &s);
    return OOM;
  }
  // Only the outermost search compresses batches and writes them to disk; in a sub-MIP both flags
  // stay 0.
  if (env->submiplevel == 0) {
    startstreams(env, s);
    s->usefiles = 1;
  }
  mip->top->nodeset = s;
  return 0;
}

void freenodeset(Env *env, NodeSet **pset) {
  if (!pset || !*pset) return;
  NodeSet *s = *pset;
  // Nodes and file entries go first, since releasing them still uses the set; the arrays and the
  // struct are freed last.
  for (NodeHandle **heap : {s->heap, s->sideheap}) {
    uint64_t &count = heap == s->heap ? s->heapcount : s->sidecount;
    while (heap && count > 0) {
      NodeHandle *h = heap[--count];
      s->openmem -= static_cast<double>(getnodesize(h));
      releasenode(env, h, s, 0);
    }
  }
  while (s->fileheap && s->filecount > 0) {
    NodeFileEntry *e = s->fileheap[--s->filecount];
    s->nfilenodes -= e->nnodes;
    deletenodefile(env, e);
  }
  if (s->compress) {
    deflateEnd(static_cast<z_stream *>(s->deflater));
    inflateEnd(static_cast<z_stream *>(s->inflater));
  }
  envfree(env, s->deflater);
  envfree(env, s->inflater);
  if (s->dir) {
    // rmdir removes only an empty directory, so it has to come after the entries' files are
    // deleted.
    rmdir(s->dir);  // errors ignored: the directory may hold foreign files
    envfreep(env, &s->dir);
  }
  envfreep(env, &s->scenbound);
  envfreep(env, &s->heap);
  envfreep(env, &s->sideheap);
  envfreep(env, &s->fileheap);
  envfreep(env, &s->filebounds);
  envfree(env, s);
  *pset = nullptr;
}

// ---- Adding and pruning ---------------------------------------------------------

int addopennode(MipWork *mip, NodeHandle *node) {
  // The status alone decides the heap. A node without data has none and goes to the main heap.
  if (node->data && node->data->status == NODE_REQUEUED) return addstatus10node(mip, node);
  return pushheap(mip, node, 0);
}

int addstatus10node(MipWork *mip, NodeHandle *node) { return pushheap(mip, node, 1); }

int prunenodeset(MipWork *mip, double x) {
  NodeSet *s = mip->top->nodeset;
  if (!s) return 0;
  Env *env = mipenv(mip);
  pruneheap(env, s, s->heap, &s->heapcount, x, 0);
  s->heapbound = topbound(s->heap, s->heapcount);
  // A postponed node of bound -1e100 would pass the test bound < x at x = -5e99; the flag releases
  // the side heap completely for such cutoffs.
  pruneheap(env, s, s->sideheap, &s->sidecount, x, x <= -5e99);
  s->sidebound = topbound(s->sideheap, s->sidecount);
  uint64_t kept = 0;
  int first = 0;
  for (uint64_t k = 0; k < s->filecount; k++) {
    NodeFileEntry *e = s->fileheap[k];
    // An entry's bound is the smallest in its batch, so a batch with bounds 3 and 9 stays whole at
    // x = 5. The node at 9 is dealt with when the batch is read back.
    if (e->bound < x) {
      s->fileheap[kept++] = e;
      continue;
    }
    s->nfilenodes -= e->nnodes;
    int rc = deletenodefile(env, e);
    // A failed delete does not stop the pruning: the entry leaves the heap all the same, and the
    // first error is returned at the end.
    if (rc && !first) first = rc;
  }
  s->filecount = kept;
  for (uint64_t k = kept; k-- > 0;) siftdownfileentry(s->fileheap, k, kept);
  refreshfilebounds(s);
  return first;
}

// ---- Bounds -----------------------------------------------------------------------

void updateworkerbounds(WorkerContext *w) {
  // a collects ordinary nodes and b the status 10 ones. Only newlist and deferlist are checked for
  // status and for null slots; nodes in the private heap and the dive list count as ordinary.
  double a = 1e100, b = 1e100;
  auto lower = [](double &v, const NodeHandle *h) { v = std::min(v, bound(h)); };
  for (int k = 0; k < w->newcount; k++)
    if (NodeHandle *h = w->newlist[k]) lower(h->data && h->data->status == NODE_REQUEUED ? b : a, h);
  for (int k = 0; k < w->defercount; k++)
    if (NodeHandle *h = w->deferlist[k]) lower(h->data && h->data->status == NODE_REQUEUED ? b : a, h);
  for (int k = 0; k < w->heapcount; k++) lower(a, w->heap[k]);
  for (int64_t k = 0; k < w->divecount; k++) lower(a, w->divelist[k]);
  w->privbound = a;
  w->postbound = b;
}

double getnodesetbound(const NodeSet *s) {
  // Reads cached bounds only, so a worker whose lists have changed needs updateworkerbounds first,
  // as discardopennodes does.
  double r = std::min({s->heapbound, s->filebound, s->sidebound});
  const MipWork *m = s->mip;
  for (int k = 0; m->workers && k < m->workercount; k++)
    if (const WorkerContext *w = m->workers[k]) r = std::min({r, w->privbound, w->postbound});
  return r;
}

void updatenodesetbound(WorkerContext *worker, NodeSet *s) {
  if (worker) updateworkerbounds(worker);
  // Only the given worker is recomputed; the others enter with the bounds they cached last.
  double a = std::min(s->heapbound, s->filebound), b = s->sidebound;
  const MipWork *m = s->mip;
  for (int k = 0; m->workers && k < m->workercount; k++)
    if (const WorkerContext *w = m->workers[k]) {
      a = std::min(a, w->privbound);
      b = std::min(b, w->postbound);
    }
  s->sidebound = b;
  s->openbound = a;
  // With bestbound 10, a = 12 and b = 11 raise it to 11, while a = 8 leaves it at 10. If no nodes
  // are left anywhere it becomes 1e100.
  s->bestbound = std::max(s->bestbound, std::min(a, b));
}

int viewnodeset(Env *, const NodeSet *s, NodeSetView *out) {
  // The view's openbound is the proven bound, not the set's field of the same name. The array
  // pointers lead into the set itself, so the view is good only while those arrays stay in place.
  out->openbound = s->bestbound;
  out->scenbounds = s->nscen > 0 ? s->scenbound : nullptr;
  out->heapcount = static_cast<int32_t>(s->heapcount);
  // Open nodes outside the main heap: postponed ones and swapped-out ones.
  out->secondcount = static_cast<double>(s->sidecount) + static_cast<double>(s->nfilenodes);
  out->filecount = static_cast<int32_t>(s->filecount);
  out->filebounds = s->filebounds;
  return 0;
}

int raisenodesetboundto(Env *, NodeSet *s, int scenario, double x) {
  // A negative scenario means the whole problem. An index of nscen or more is ignored and still
  // returns 0.
  if (scenario < 0) {
    s->bestbound = std::max(s->bestbound, x);
  } else if (scenario < s->nscen) {
    s->scenbound[scenario] = std::max(s->scenbound[scenario], x);
  }
  return 0;
}

int chargenodeset(Env *, NodeSet *s, double bytes, int nodes) {
  // The amounts are signed, so a negative pair takes an earlier charge back.
  s->treemem += bytes;
  s->ntreenodes += nodes;
  return 0;
}

// ---- Sampling and statistics ------------------------------------------------------

NodeHandle *pickrandomnode(MipWork *mip) {
  NodeSet *s = mip->top->nodeset;
  if (!s || s->heapcount == 0) return nullptr;
  Model *model = mip->model;
  RandState r{model->randstate};
  int draw = randint(&r);
  // The advanced state is written back so that the next draw differs, yet the sequence still
  // follows from the model's state alone.
  model->randstate = r.state;
  // The remainder maps the draw to a valid position: 17 with 5 nodes picks position 2. The node
  // stays in the heap.
  return s->heap[static_cast<uint64_t>(draw) % s->heapcount];
}

int printheapsizes(MipWork *mip) {
  NodeSet *s = mip->top->nodeset;
  Env *env = mipenv(mip);
  // Starting at -1 makes marks 0 for an empty heap; one element is then allocated so that null can
  // only mean out of memory.
  double largest = -1;
  for (uint64_t k = 0; k < s->heapcount; k++) largest = std::max(largest, s->heap[k]->number);
  size_t marks = static_cast<size_t>(largest + 1);
  int32_t *seen = envzalloc<int32_t>(env, marks > 0 ? marks : 1);
  if (!seen) return OOM;
  double bytes[6] = {0, 0, 0, 0, 0, 0};
  for (uint64_t k = 0; k < s->heapcount; k++) {
    for (NodeHandle *h = s->heap[k]; h; h = h->parent) {
      // Ancestors can carry larger numbers than every open node only when
      // read back from files; those are counted without a mark.
      size_t at = static_cast<size_t>(h->number);
      if (at < marks) {
        // A marked node was counted on an earlier walk together with its ancestors, so the walk
        // can end here. Two open siblings thus count their shared parent once.
        if (seen[at]) break;
        seen[at] = 1;
      }
      int level = h->data ? h->data->releaselevel : 1;
      // Levels above 5 are added to class 5. Those at or below 0 land in class 0, which the
      // printout leaves out.
      bytes[std::clamp(level, 0, 5)] += static_cast<double>(getnodesize(h));
    }
  }
  envfree(env, seen);
  logprintf(env, "Heap sizes: ");
  for (int b = 1; b <= 5; b++) logprintf(env, "%.2f ", bytes[b] / 1e6);
  logprintf(env, " %s\n", "MB");
  return 0;
}

}  // namespace tvk
