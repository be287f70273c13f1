// Node files: when the nodes of a search outgrow NodefileStart, batches of
// about 4 MB of the worst-bound open nodes leave the open-node set as flat
// records, compressed with zlib, and are written to files in a directory
// of their own below NodefileDir. The set keeps one entry per batch in a
// heap on the batch's best bound and reads a batch back once it is better
// than every node in memory.
//
// A file holds only the batch bytes: the node count, the lengths and the
// bound live in the entry, so a file means something only to the search
// that wrote it, and its contents are checked record by record on reading.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "mip/mipwork.h"
#include "mipsets/flatnode.h"
#include "mipsets/nodeset.h"
#include "node/node.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr int NODEFILE = TVK_ERROR_NODEFILE;
constexpr double BATCH_BYTES = 4000000.0;

inline double bound(const NodeHandle *h) { return h->data ? h->data->bound : -1e100; }

// "<dir>/TVKnodefile<n>" in a new block (null when out of memory).
char *nodefilename(Env *env, const NodeSet *s, int fileno) {
  size_t len = std::strlen(s->dir) + 32;
  char *name = envalloc<char>(env, len);
  if (name) std::snprintf(name, len, "%s/TVKnodefile%d", s->dir, fileno);
  return name;
}

// Brings the k nodes with the largest bounds to the last k positions of
// the heap array: a quickselect that groups the nodes equal to its pivot
// next to it, with the pivot halfway between the target position and the
// middle of the current range.
void selectworst(NodeHandle **a, uint64_t count, uint64_t k) {
  uint64_t target = count - k, lo = 0, hi = count;
  while (hi - lo > 1) {
    uint64_t mid = lo + (hi - lo) / 2;
    uint64_t at = target < mid ? target + (mid - target) / 2 : mid + (target - mid) / 2;
    if (at >= hi) at = hi - 1;
    double pivot = bound(a[at]);
    // [lo, lt) below the pivot, [lt, i) equal, [gt, hi) above.
    uint64_t lt = lo, i = lo, gt = hi;
    while (i < gt) {
      double b = bound(a[i]);
      if (b < pivot) std::swap(a[lt++], a[i++]);
      else if (b > pivot) std::swap(a[i], a[--gt]);
      else i++;
    }
    if (target < lt) hi = lt;
    else if (target >= gt) lo = gt;
    else break;
  }
}

// Puts nodes that could not go to a file back into the set.
int putback(MipWork *mip, NodeHandle **list, uint64_t from, uint64_t to) {
  int first = 0;
  for (uint64_t k = from; k < to; k++) {
    int rc = addopennode(mip, list[k]);
    if (rc && !first) first = rc;
  }
  return first;
}

int addentry(MipWork *mip, NodeSet *s, NodeFileEntry *e) {
  Env *env = mipenv(mip);
  if (s->filecount >= s->filecap) {
    uint64_t cap = 2 * s->filecap + 1;
    if (!envresize(env, &s->fileheap, static_cast<size_t>(cap)) ||
        !envresize(env, &s->filebounds, static_cast<size_t>(cap))) {
      logprintf(env, "TVKaddnodefile failed\n");
      return OOM;
    }
    s->filecap = cap;
  }
  uint64_t i = s->filecount++;
  while (i > 0) {
    uint64_t p = (i - 1) / 2;
    if (!(e->bound < s->fileheap[p]->bound)) break;
    s->fileheap[i] = s->fileheap[p];
    i = p;
  }
  s->fileheap[i] = e;
  s->nfilenodes += e->nnodes;
  refreshfilebounds(s);
  return 0;
}

// Replaces the raw batch by its deflated form when that is shorter.
void compressbatch(Env *env, NodeSet *s, NodeFileEntry *e) {
  if (!s->compress || e->rawlen == 0 || e->rawlen > UINT32_MAX) return;
  auto *z = static_cast<z_stream *>(s->deflater);
  unsigned char *out = envalloc<unsigned char>(env, static_cast<size_t>(e->rawlen));
  if (!out || deflateReset(z) != Z_OK) {
    envfree(env, out);
    return;
  }
  z->next_in = static_cast<Bytef *>(e->data);
  z->avail_in = static_cast<uInt>(e->rawlen);
  z->next_out = out;
  z->avail_out = static_cast<uInt>(e->rawlen);
  if (deflate(z, Z_FINISH) == Z_STREAM_END) {
    uint64_t zl = e->rawlen - z->avail_out;
    void *block = envalloc<unsigned char>(env, static_cast<size_t>(zl));
    if (block) {
      std::memcpy(block, out, static_cast<size_t>(zl));
      envfree(env, e->data);
      e->data = block;
      e->ziplen = zl;
    }
  }
  envfree(env, out);
}

// Makes "<NodefileDir>/tvknodes<i>" for the first i from 0 to 999 that
// does not exist yet. 0 or 10019.
int makenodedir(Env *env, NodeSet *s) {
  // An empty setting means the working directory, not the root of the
  // file system that "/tvknodes0" would name.
  const char *base = env->NodefileDir && env->NodefileDir[0] ? env->NodefileDir : ".";
  size_t len = std::strlen(base) + 32;
  char *path = envalloc<char>(env, len);
  if (!path) {
    logprintf(env, "TVKaddnodefile failed\n");
    return OOM;
  }
  for (int i = 0; i < 1000; i++) {
    std::snprintf(path, len, "%s/tvknodes%d", base, i);
    int fd = open(path, O_RDONLY);
    if (fd >= 0) {
      close(fd);
      continue;
    }
    if (mkdir(path, 0700) == 0) {
      s->dir = path;
      logprintf(env, "Created node file directory '%s'\n", path);
      return 0;
    }
  }
  envfree(env, path);
  seterror(env, NODEFILE, 1, "Unable to create node files in directory '%s'", base);
  logprintf(env, "TVKaddnodefile failed\n");
  return NODEFILE;
}

// Writes the entry's bytes to its file. 1 on success.
int writebytes(const char *name, const NodeFileEntry *e) {
  FILE *f = std::fopen(name, "wb");
  if (!f) return 0;
  size_t len = static_cast<size_t>(e->ziplen > 0 ? e->ziplen : e->rawlen);
  bool ok = std::fwrite(e->data, 1, len, f) == len;
  ok = std::fclose(f) == 0 && ok;
  return ok ? 1 : 0;
}

// Reads exactly the entry's stored bytes from its file into a new block:
// a file that is shorter or longer than the entry says is not its batch.
int readbytes(Env *env, const char *name, const NodeFileEntry *e, void **out) {
  *out = nullptr;
  size_t len = static_cast<size_t>(e->ziplen > 0 ? e->ziplen : e->rawlen);
  FILE *f = std::fopen(name, "rb");
  if (!f) return NODEFILE;
  void *block = envalloc<unsigned char>(env, len + 1);
  if (!block) {
    std::fclose(f);
    return OOM;
  }
  bool ok = std::fread(block, 1, len, f) == len && std::fgetc(f) == EOF;
  std::fclose(f);
  if (!ok) {
    envfree(env, block);
    return NODEFILE;
  }
  *out = block;
  return 0;
}

// The raw batch of an entry whose bytes are in memory (inflated when
// stored compressed), or null when the bytes are not a deflated batch of
// the entry's raw length.
void *rawbatch(Env *env, NodeSet *s, NodeFileEntry *e, int *rc) {
  *rc = 0;
  if (e->ziplen == 0) {
    void *raw = e->data;
    e->data = nullptr;
    return raw;
  }
  auto *z = static_cast<z_stream *>(s->inflater);
  unsigned char *raw = envalloc<unsigned char>(env, static_cast<size_t>(e->rawlen) + 1);
  if (!raw) {
    *rc = OOM;
    return nullptr;
  }
  bool ok = s->compress && e->ziplen <= UINT32_MAX && inflateReset(z) == Z_OK;
  if (ok) {
    z->next_in = static_cast<Bytef *>(e->data);
    z->avail_in = static_cast<uInt>(e->ziplen);
    z->next_out = raw;
    z->avail_out = static_cast<uInt>(e->rawlen);
    ok = inflate(z, Z_FINISH) == Z_STREAM_END && z->avail_out == 0 && z->avail_in == 0;
  }
  if (!ok) {
    envfree(env, raw);
    *rc = NODEFILE;
    return nullptr;
  }
  return raw;
}

// Rebuilds the batch's nodes into the set; those at or above the cutoff
// are released. 0, 10001, or 10019 when the bytes are not the entry's
// records.
int restorebatch(NodeSet *s, const NodeFileEntry *e, const unsigned char *raw) {
  MipWork *top = s->mip->top ? s->mip->top : s->mip;
  Env *env = mipenv(top);
  uint64_t at = 0;
  for (int32_t k = 0; k < e->nnodes; k++) {
    NodeHandle *h = nullptr;
    int rc = rebuildnode(top, raw + at, e->rawlen - at, 0, &h, nullptr);
    if (rc) return rc == OOM ? OOM : NODEFILE;
    at += flatnodesize(h);
    if (bound(h) < getcutoff(top)) {
      if ((rc = addopennode(top, h))) {
        releasenode(env, h, s, 0);
        return rc;
      }
    } else {
      releasenode(env, h, s, 0);
    }
  }
  return at == e->rawlen ? 0 : NODEFILE;
}

}  // namespace

int writenodefile(MipWork *mip, int nnodes, uint64_t rawlen, void **buffer, double bestbound) {
  NodeSet *s = mip->top->nodeset;
  Env *env = mipenv(mip);
  auto *e = envzalloc<NodeFileEntry>(env, 1);
  if (!e) {
    logprintf(env, "TVKaddnodefile failed\n");
    return OOM;
  }
  e->set = s;
  e->fileno = -1;
  e->nnodes = nnodes;
  e->bound = bestbound;
  e->rawlen = rawlen;
  e->data = *buffer;
  *buffer = nullptr;
  if (int rc = addentry(mip, s, e)) {
    *buffer = e->data;
    envfree(env, e);
    return rc;
  }
  compressbatch(env, s, e);
  if (!s->usefiles) return 0;
  if (!s->dir)
    if (int rc = makenodedir(env, s)) return rc;
  int fileno = s->nextfile++;
  char *name = nodefilename(env, s, fileno);
  if (!name) {
    logprintf(env, "TVKaddnodefile failed\n");
    return OOM;
  }
  if (writebytes(name, e)) {
    e->fileno = fileno;
    envfreep(env, &e->data);
  } else {
    // The batch stays in memory under no file number, so that no node is
    // lost; a disk that refused one file is not asked again.
    std::remove(name);
    s->swapstopped = 1;
    logprintf(env, "Warning: unable to write node file %s; its nodes stay in memory and no more nodes go to files\n",
              name);
  }
  envfree(env, name);
  return 0;
}

int readnodefile(NodeSet *s) {
  if (!s || s->filecount == 0) {
    if (s) s->filebound = 1e100;
    return 0;
  }
  MipWork *top = s->mip->top ? s->mip->top : s->mip;
  Env *env = mipenv(top);
  NodeFileEntry *e = s->fileheap[0];
  s->fileheap[0] = s->fileheap[--s->filecount];
  siftdownfileentry(s->fileheap, 0, s->filecount);
  s->nfilenodes -= e->nnodes;
  refreshfilebounds(s);
  if (e->bound >= getcutoff(top)) return deletenodefile(env, e);
  char *name = nullptr;
  int rc = 0;
  if (e->fileno >= 0) {
    name = nodefilename(env, s, e->fileno);
    if (!name) rc = OOM;
    if (!rc) rc = readbytes(env, name, e, &e->data);
  }
  void *raw = rc ? nullptr : rawbatch(env, s, e, &rc);
  if (!rc) rc = restorebatch(s, e, static_cast<const unsigned char *>(raw));
  if (rc == NODEFILE) {
    if (name) seterror(env, NODEFILE, 1, "Unable to read node file %s", name);
    else seterror(env, NODEFILE, 1, "Unable to extract node data from node file");
  }
  envfree(env, raw);
  envfree(env, name);
  // A failed read removes the file as well: the search ends with the error
  // and the directory can go with its last file.
  deletenodefile(env, e);
  return rc;
}

int deletenodefile(Env *env, NodeFileEntry *e) {
  if (!e) return 0;
  if (e->fileno >= 0) {
    char *name = e->set && e->set->dir ? nodefilename(env, e->set, e->fileno) : nullptr;
    if (!name || std::remove(name) != 0) logprintf(env, "Could not delete nodefile\n");
    envfree(env, name);
  }
  envfree(env, e->data);
  envfree(env, e);
  return 0;
}

int swapoutnodes(MipWork *mip, WorkCounter *counter) {
  Env *env = mipenv(mip);
  if (env->NodefileStart >= 1e100 || env->submiplevel != 0 || env->TORV_PAR_FEASHELPER == -2 || !env->NodefileDir)
    return 0;
  NodeSet *s = mip->top->nodeset;
  if (!s || s->swapstopped) return 0;
  double limit = env->NodefileStart * 1e9;
  int rc = 0;
  while (!rc && s->openmem + s->treemem > limit && s->openmem > BATCH_BYTES) {
    double share = BATCH_BYTES / s->openmem * static_cast<double>(s->heapcount);
    uint64_t k = static_cast<uint64_t>(share);
    if (s->heapcount < k + 10 || k < 2) break;
    selectworst(s->heap, s->heapcount, k);
    NodeHandle **list = envalloc<NodeHandle *>(env, static_cast<size_t>(k));
    if (!list) return OOM;
    for (uint64_t i = 0; i < k; i++) {
      NodeHandle *h = s->heap[s->heapcount - 1 - i];
      list[i] = h;
      s->openmem -= static_cast<double>(getnodesize(h));
    }
    s->heapcount -= k;
    heapifyopennodes(s);
    s->heapbound = s->heapcount > 0 ? bound(s->heap[0]) : 1e100;
    uint64_t total = 0;
    for (uint64_t i = 0; i < k && !rc; i++) {
      rc = flattennode(&list[i], counter);
      if (!rc) total += flatnodesize(list[i]);
    }
    void *buffer = rc ? nullptr : envcalloc(env, 1, static_cast<size_t>(total));
    if (!rc && !buffer) rc = OOM;
    if (rc) {
      putback(mip, list, 0, k);
      envfree(env, list);
      return rc;
    }
    uint64_t at = 0, done = 0;
    double best = 1e100;
    for (; done < k; done++) {
      NodeHandle *h = list[done];
      if ((rc = writeflatnode(h, static_cast<unsigned char *>(buffer) + at))) break;
      at += flatnodesize(h);
      if (bound(h) < best) best = bound(h);
      releasenode(env, h, s, 0);
    }
    // A batch cut short by a failed packing keeps the nodes written so far;
    // the others go back to the set.
    if (rc) putback(mip, list, done, k);
    envfree(env, list);
    int wrc = done > 0 ? writenodefile(mip, static_cast<int>(done), at, &buffer, best) : 0;
    envfree(env, buffer);
    if (!rc) rc = wrc;
    if (s->swapstopped) break;
  }
  return rc;
}

}  // namespace tvk
