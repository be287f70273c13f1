// Moving open nodes between searches on the same presolved model: taking
// the best open nodes out as one buffer of flat node records, adding such
// a buffer, discarding every open node, counting the open nodes below a
// bound. A model that lives on a server forwards each call to it.
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "lp/solrec.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "mipsets/flatnode.h"
#include "mipsets/nodeset.h"
#include "model/model.h"
#include "node/node.h"
#include "remote/remotenodes.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

inline double bound(const NodeHandle *h) { return h->data ? h->data->bound : -1e100; }

// The model whose MIP record the search keeps: the presolved model, or the
// model itself when the search runs on it unpresolved.
Model *carrierof(Model *model) { return model->presolved ? model->presolved : model; }

// The top record of the model's search, or null (10005 recorded).
MipWork *searchof(Model *model) {
  MipWork *w = carrierof(model)->mipwork;
  if (w && w->top && w->top->nodeset) return w->top;
  datanotavailable(model);
  return nullptr;
}

// The result's counters of open nodes follow the nodes given and taken.
void shiftopencounts(Model *model, double delta) {
  if (MipResult *r = carrierof(model)->mipresult) {
    r->opennodecount += delta;
    r->topen += delta;
  }
}

NodeHandle *popheap(NodeSet *s) {
  NodeHandle *h = s->heap[0];
  s->heap[0] = s->heap[--s->heapcount];
  siftdownnode(s->heap, 0, s->heapcount);
  s->openmem -= static_cast<double>(getnodesize(h));
  s->heapbound = s->heapcount > 0 ? bound(s->heap[0]) : 1e100;
  return h;
}

// Takes up to n best nodes out of the set, flattened; *total: their
// record bytes.
int takebest(NodeSet *s, NodeHandle **list, int n, int *taken, uint64_t *total) {
  WorkCounter own{};
  *taken = 0;
  *total = 0;
  while (*taken < n) {
    if (s->heapbound > s->filebound)
      if (int rc = readnodefile(s)) return rc;
    if (s->heapcount == 0) {
      s->heapbound = 1e100;
      return 0;
    }
    NodeHandle *h = popheap(s);
    if (h->data) h->data->divedepth = h->data->depth;
    list[(*taken)++] = h;
    if (int rc = flattennode(&list[*taken - 1], &own)) return rc;
    *total += flatnodesize(list[*taken - 1]);
  }
  return 0;
}

}  // namespace

int takeopennodes(Model *model, int *count, uint64_t *length, void **buffer, double *bestbound) {
  int want = *count;
  *count = 0;
  *length = 0;
  *buffer = nullptr;
  *bestbound = -1e100;
  if (model->remote > 0) return remotetakeopennodes(model, want, count, length, buffer, bestbound);
  MipWork *top = searchof(model);
  if (!top) return TVK_ERROR_DATA_NOT_AVAILABLE;
  Env *env = mipenv(top);
  NodeSet *s = top->nodeset;
  if (int rc = flushworkernodes(top)) return rc;
  if (want < 1) return 0;
  // The list holds no more than the nodes there are: a caller may ask for
  // every node with a huge count.
  uint64_t held = s->heapcount + static_cast<uint64_t>(s->nfilenodes);
  if (static_cast<uint64_t>(want) > held) want = static_cast<int>(held);
  if (want < 1) return 0;
  NodeHandle **list = envalloc<NodeHandle *>(env, static_cast<size_t>(want));
  if (!list) return OOM;
  EnvGuard g(env, list);
  int n = 0;
  uint64_t total = 0;
  int rc = takebest(s, list, want, &n, &total);
  unsigned char *out = !rc && n > 0 ? static_cast<unsigned char *>(envcalloc(env, 1, total)) : nullptr;
  if (!rc && n > 0 && !out) rc = OOM;
  if (rc) {
    // Nothing leaves the search on a failure: the nodes go back.
    for (int k = 0; k < n; k++)
      if (int back = addopennode(top, list[k]); back && !rc) rc = back;
    return rc;
  }
  if (n == 0) return 0;
  *bestbound = bound(list[0]);
  uint64_t at = 0;
  for (int k = 0; k < n; k++) {
    if ((rc = writeflatnode(list[k], out + at))) {
      for (int b = k; b < n; b++) addopennode(top, list[b]);
      envfree(env, out);
      *bestbound = -1e100;
      return rc;
    }
    at += flatnodesize(list[k]);
  }
  for (int k = 0; k < n; k++) releasenode(env, list[k], s, 0);
  *buffer = out;
  *length = total;
  *count = n;
  shiftopencounts(model, -n);
  return 0;
}

int addflatnodes(Model *model, uint64_t length, const void *buffer) {
  if (model->remote > 0) return remoteaddflatnodes(model, length, buffer);
  MipWork *top = searchof(model);
  if (!top) return TVK_ERROR_DATA_NOT_AVAILABLE;
  if (length > 0 && !buffer) return TVK_ERROR_NULL_ARGUMENT;
  Env *env = mipenv(top);
  NodeSet *s = top->nodeset;
  const auto *src = static_cast<const unsigned char *>(buffer);
  uint64_t at = 0;
  int read = 0, rc = 0;
  while (at < length) {
    NodeHandle *h = nullptr;
    if ((rc = rebuildnode(top, src + at, length - at, 1, &h, nullptr))) {
      if (rc != OOM) seterror(env, rc, 1, "Invalid node record at offset %llu of %llu bytes",
                              static_cast<unsigned long long>(at), static_cast<unsigned long long>(length));
      break;
    }
    read++;
    at += flatnodesize(h);
    if (bound(h) < getcutoff(top)) {
      if (bound(h) < s->bestbound) s->bestbound = bound(h);
      if ((rc = addopennode(top, h))) {
        releasenode(env, h, s, 0);
        break;
      }
    } else {
      releasenode(env, h, s, 0);
    }
  }
  shiftopencounts(model, read);
  return rc;
}

int discardopennodes(Model *model) {
  if (model->remote > 0) return remotediscardopennodes(model);
  MipWork *top = searchof(model);
  if (!top) return TVK_ERROR_DATA_NOT_AVAILABLE;
  Env *env = mipenv(top);
  NodeSet *s = top->nodeset;
  if (int rc = flushworkernodes(top)) return rc;
  // Batches in files are dropped unread: their nodes are discarded anyway.
  while (s->filecount > 0) {
    NodeFileEntry *e = s->fileheap[--s->filecount];
    s->nfilenodes -= e->nnodes;
    deletenodefile(env, e);
  }
  refreshfilebounds(s);
  while (s->heapcount > 0) releasenode(env, popheap(s), s, 0);
  s->heapbound = 1e100;
  // The put-back nodes stay, and with them the bound they prove; the
  // workers' cached bounds are those of what they still hold.
  for (int k = 0; top->workers && k < top->workercount; k++)
    if (WorkerContext *w = top->workers[k]) updateworkerbounds(w);
  s->bestbound = getnodesetbound(s);
  return 0;
}

int countopennodesbelow(Model *model, uint64_t *count, double x) {
  *count = 0;
  if (model->remote > 0) return remotecountopennodes(model, count, x);
  MipWork *top = searchof(model);
  if (!top) return TVK_ERROR_DATA_NOT_AVAILABLE;
  NodeSet *s = top->nodeset;
  uint64_t c = 0;
  for (int k = 0; top->workers && k < top->workercount; k++)
    if (const WorkerContext *w = top->workers[k])
      for (int64_t i = 0; i < w->divecount; i++)
        if (bound(w->divelist[i]) < x) c++;
  // The heap is ordered by selection key, not bound: the walk counts the
  // nodes below x that are reached through nodes below x.
  if (s->heapcount > 0 && bound(s->heap[0]) < x) {
    Env *env = mipenv(top);
    uint64_t *stack = envalloc<uint64_t>(env, static_cast<size_t>(s->heapcount));
    if (!stack) return OOM;
    uint64_t depth = 0;
    stack[depth++] = 0;
    while (depth > 0) {
      uint64_t i = stack[--depth];
      c++;
      for (uint64_t child : {2 * i + 2, 2 * i + 1})
        if (child < s->heapcount && bound(s->heap[child]) < x) stack[depth++] = child;
    }
    envfree(env, stack);
  }
  *count = c;
  return 0;
}

}  // namespace tvk
