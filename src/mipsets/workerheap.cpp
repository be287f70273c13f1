// The workers' private heaps and the moves of nodes between them and the
// open-node set between deterministic rounds. Every step runs in a fixed
// order of sources, workers and nodes, and ties break by source or worker
// index, so a round deals the same nodes to the same workers under every
// thread schedule.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "mipsets/nodeset.h"
#include "node/node.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// Deals search nodes to the workers' heaps and gathers them back. A round in dealroundnodes takes
// the nodes with the smallest keys from the private heaps and the open-node set, sends what
// remains in the heaps back through pruneworkernodes, then pushes the taken nodes out in turn.
// flushworkernodes also empties the dive lists, and balanceworkernodes moves dive nodes to the
// open set while idle workers outnumber its nodes. The stored bounds and heap counts are shared
// state that these steps keep current as nodes move.
constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

// A handle without data gets -1e100 and so sorts ahead of ordinary nodes; an empty source is
// marked by the opposite value, 1e100.
inline double key(const NodeHandle *h) { return h->data ? h->data->selkey : -1e100; }
inline double bound(const NodeHandle *h) { return h->data ? h->data->bound : -1e100; }

int workersof(const MipWork *mip) { return mip->workers ? std::min(mip->activeworkers, mip->workercount) : 0; }

// The heap must not be empty. The last node replaces the root and sinks from there; privbound is
// left as it was.
NodeHandle *popprivate(WorkerContext *w) {
  NodeHandle *h = w->heap[0];
  w->heap[0] = w->heap[--w->heapcount];
  siftdownnode(w->heap, 0, static_cast<uint64_t>(w->heapcount));
  return h;
}

double privatekey(const WorkerContext *w) { return w->heapcount > 0 ? key(w->heap[0]) : 1e100; }

// The open-node set as a source of the deal: its best file comes back
// first when it beats the heap; the key is that of the heap's top.
int opensetkey(NodeSet *s, double *k) {
  // A node file with a better bound than the heap is read first, since the heap's top would
  // otherwise hide a better node.
  if (s->heapbound > s->filebound)
    if (int rc = readnodefile(s)) return rc;
  if (s->heapcount == 0) {
    s->heapbound = *k = 1e100;
    return 0;
  }
  *k = key(s->heap[0]);
  s->heapbound = bound(s->heap[0]);
  return 0;
}

// On a failed read after the pop, the node is still handed out with the error, so the caller can
// release it.
int takeopen(NodeSet *s, NodeHandle **out) {
  *out = nullptr;
  if (s->heapbound > s->filebound)
    if (int rc = readnodefile(s)) return rc;
  if (s->heapcount == 0) return 0;
  NodeHandle *h = s->heap[0];
  s->heap[0] = s->heap[--s->heapcount];
  siftdownnode(s->heap, 0, s->heapcount);
  s->openmem -= static_cast<double>(getnodesize(h));
  if (h->data) h->data->divedepth = h->data->depth;
  // The next best file is loaded as soon as it beats what is left in the heap, so that the key the
  // caller reads next is that of the true best node.
  if ((s->heapcount == 0 && s->filecount > 0) || (s->heapcount > 0 && bound(s->heap[0]) > s->filebound))
    if (int rc = readnodefile(s)) {
      *out = h;
      return rc;
    }
  s->heapbound = s->heapcount > 0 ? bound(s->heap[0]) : 1e100;
  *out = h;
  return 0;
}

// Stable insertion sort of positions by key: equal keys keep their order.
void sortbykey(int n, double *keys, int *ids) {
  for (int i = 1; i < n; i++) {
    double k = keys[i];
    int id = ids[i];
    int j = i;
    for (; j > 0 && keys[j - 1] > k; j--) {
      keys[j] = keys[j - 1];
      ids[j] = ids[j - 1];
    }
    keys[j] = k;
    ids[j] = id;
  }
}

// Moves the source at position 0 to its place behind every source with a
// strictly smaller key, in front of those with an equal key.
void resort(int n, double *keys, int *ids) {
  // Positions 1 to n-1 must already be sorted. Keys 5, 3, 5, 7 become 3, 5, 5, 7 with the moved
  // source at position 1, so a source that ties with others goes on being drawn from.
  double k = keys[0];
  int id = ids[0];
  int j = 0;
  for (; j + 1 < n && keys[j + 1] < k; j++) {
    keys[j] = keys[j + 1];
    ids[j] = ids[j + 1];
  }
  keys[j] = k;
  ids[j] = id;
}

}  // namespace

int pushworkernode(Env *env, WorkerContext *w, NodeHandle *node) {
  if (w->heapcount >= w->heapcap) {
    // Capacity starts at 200 and doubles up to MIP_LARGE; a full heap already at that limit
    // reports out of memory.
    int64_t grown = w->heapcap > 0 ? 2 * static_cast<int64_t>(w->heapcap) : 200;
    if (grown > MIP_LARGE) grown = MIP_LARGE;
    if (grown <= w->heapcap || !envresize(env, &w->heap, static_cast<size_t>(grown))) return OOM;
    w->heapcap = static_cast<int32_t>(grown);
  }
  // This and the growth come before the insertion, so after an error the node is not in the heap
  // and still belongs to the caller.
  if (int rc = releaseparentbounds(env, node)) return rc;
  int32_t i = w->heapcount++;
  double k = key(node);
  while (i > 0) {
    int32_t p = (i - 1) / 2;
    if (!(k < key(w->heap[p]))) break;
    w->heap[i] = w->heap[p];
    i = p;
  }
  w->heap[i] = node;
  w->privbound = std::min(w->privbound, bound(node));
  return 0;
}

int pruneworkernodes(MipWork *mip) {
  Env *env = mipenv(mip);
  MipWork *top = mip->top;
  NodeSet *s = top->nodeset;
  double c = getcutoff(mip);
  // The loop covers workercount, not the active count, so nodes held by inactive workers are
  // collected too.
  int W = mip->workers ? mip->workercount : 0;
  for (int k = 0; k < W; k++) {
    WorkerContext *w = mip->workers[k];
    if (!w) continue;
    while (w->heapcount > 0) {
      // Taking nodes from the end needs no sifting, and the rest stays a valid heap. The count
      // drops after the node has been handled.
      NodeHandle *h = w->heap[w->heapcount - 1];
      if (h->data) h->data->pendingchildren = 0;
      // A node whose bound equals the cutoff is released, not kept.
      if (bound(h) < c) {
        if (h->data && h->data->releaselevel > 4) releasenode(env, h, s, 4);
        if (int rc = addopennode(top, h)) return rc;
      } else {
        releasenode(env, h, s, 0);
      }
      w->heapcount--;
    }
    // Resetting popcount after adding it keeps a second call from counting the same pops twice.
    top->divecounter += w->popcount;
    w->popcount = 0;
    updateworkerbounds(w);
  }
  return 0;
}

int dealroundnodes(MipWork *mip, int *minnear) {
  *minnear = 0;
  Env *env = mipenv(mip);
  MipWork *top = mip->top;
  NodeSet *s = top->nodeset;
  int W = workersof(mip);
  if (int rc = reopenstatus10nodes(s)) return rc;
  double best = std::min({s->heapbound, s->filebound, s->sidebound});
  for (int k = 0; k < W; k++)
    if (WorkerContext *w = mip->workers[k]) best = std::min({best, w->privbound, w->postbound});
  // Nodes up to N count as near-best. A best bound of 100 gives about 100.01; the 1e-6 keeps a
  // small margin when the best bound is 0.
  double N = best + 1e-4 * (std::fabs(best) + 1e-6);
  int64_t want = static_cast<int64_t>(std::trunc(W * mip->dealcount));
  MipBuf<NodeHandle *> taken(env);
  MipBuf<double> keys(env);
  MipBuf<int> ids(env), near(env), order(env);
  if (!keys.alloc(static_cast<size_t>(W) + 1, 0.0) || !ids.alloc(static_cast<size_t>(W) + 1, 0) ||
      !near.alloc(static_cast<size_t>(W) + 1, 0) || !order.alloc(static_cast<size_t>(W) + 1, 0))
    return OOM;
  if (want > 0 && !taken.alloc(static_cast<size_t>(want), nullptr)) return OOM;
  int64_t ntaken = 0, dealt = 0;
  int rc = 0;
  // Sources 0 .. W-1 are the private heaps, W the open-node set.
  for (int k = 0; k < W; k++) {
    keys[k] = mip->workers[k] ? privatekey(mip->workers[k]) : 1e100;
    ids[k] = k;
  }
  ids[W] = W;
  rc = opensetkey(s, &keys[W]);
  if (!rc) sortbykey(W + 1, keys.p, ids.p);
  while (!rc && ntaken < want && keys[0] < 1e100) {
    int src = ids[0];
    NodeHandle *h = nullptr;
    if (src < W) {
      WorkerContext *w = mip->workers[src];
      h = popprivate(w);
      keys[0] = privatekey(w);
    } else {
      rc = takeopen(s, &h);
      keys[0] = s->heapcount > 0 ? key(s->heap[0]) : 1e100;
    }
    // The node is stored before rc is looked at, so one returned along with an error is released
    // by the cleanup below.
    if (h) taken[ntaken++] = h;
    if (!h) keys[0] = 1e100;
    resort(W + 1, keys.p, ids.p);
  }
  // Pruning has to come between taking and dealing: earlier it would empty the private sources,
  // later it would sweep the dealt nodes out again.
  if (!rc) rc = pruneworkernodes(mip);
  if (!rc) {
    // Fewest candidates first, then fewest near-best ones, then index.
    for (int k = 0; k < W; k++) {
      WorkerContext *w = mip->workers[k];
      int64_t cnt = w ? w->divecount : 0;
      int h = 0;
      for (int64_t j = 0; w && j < std::min<int64_t>(cnt, 20); j++)
        if (bound(w->divelist[j]) <= N) h++;
      near[k] = h;
      // The two fractions stay below 1 together, as h is at most 20, so the count decides first.
      // With 4 workers, count 3, h 2 and index 1 give 3 + 2/21 + 0.25/21, about 3.107.
      keys[k] = static_cast<double>(cnt) + h / 21.0 + (static_cast<double>(k) / W) / 21.0;
      order[k] = k;
    }
    sortbykey(W, keys.p, order.p);
    for (; dealt < ntaken && W > 0; dealt++) {
      NodeHandle *h = taken[dealt];
      // Nodes go round in rank order: for the order 2, 0, 1, 3, the fifth node goes to worker 2
      // again.
      int k = order[dealt % W];
      if (bound(h) <= N) near[k]++;
      if ((rc = pushworkernode(env, mip->workers[k], h))) break;
    }
  }
  if (rc) {
    // Nodes before dealt already belong to worker heaps; the one whose push failed is at dealt and
    // is released here.
    for (int64_t j = dealt; j < ntaken; j++) releasenode(env, taken[j], s, 0);
    *minnear = 0;
    return rc;
  }
  // Without workers the result stays MIP_LARGE.
  int m = MIP_LARGE;
  for (int k = 0; k < W; k++) m = std::min(m, near[k]);
  *minnear = m;
  return 0;
}

int flushworkernodes(MipWork *mip) {
  // The private heaps are emptied first; the loop below then treats the dive lists by the same
  // cutoff rule.
  if (int rc = pruneworkernodes(mip)) return rc;
  Env *env = mipenv(mip);
  MipWork *top = mip->top;
  double c = getcutoff(mip);
  int W = mip->workers ? mip->workercount : 0;
  for (int k = 0; k < W; k++) {
    WorkerContext *w = mip->workers[k];
    if (!w) continue;
    while (w->divecount > 0) {
      NodeHandle *h = w->divelist[w->divecount - 1];
      if (bound(h) < c) {
        if (int rc = addopennode(top, h)) return rc;
      } else {
        releasenode(env, h, top->nodeset, 0);
      }
      w->divecount--;
    }
  }
  return 0;
}

int balanceworkernodes(MipWork *mip) {
  NodeSet *s = mip->top->nodeset;
  int W = mip->workers ? mip->workercount : 0;
  auto active = [&](int k) {
    WorkerContext *w = mip->workers[k];
    return w && w->alive.load(std::memory_order_acquire) != 0;
  };
  uint64_t idle = 0;
  for (int k = 0; k < W; k++)
    if (active(k) && mip->workers[k]->divecount == 0) idle++;
  // The idle count is fixed before the loop, which ends once the open set holds one node per idle
  // worker.
  while (s->heapcount < idle) {
    int fullest = -1;
    for (int k = 0; k < W; k++)
      if (active(k) && (fullest < 0 || mip->workers[k]->divecount > mip->workers[fullest]->divecount)) fullest = k;
    // A worker with a single dive node keeps it, since giving it away would make that worker idle.
    if (fullest < 0 || mip->workers[fullest]->divecount < 2) break;
    WorkerContext *w = mip->workers[fullest];
    if (int rc = workeraddnode(w, w->divelist[w->divecount - 1])) return rc;
    w->divecount--;
    // This is the overload for a single worker, not the function above that goes through them all.
    if (int rc = flushworkernodes(w)) return rc;
  }
  return 0;
}

}  // namespace tvk
