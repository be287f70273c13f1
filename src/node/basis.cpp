// Node bases: full status arrays while a node is worked on, two bits per
// column and one per row while it waits, extended to the rows the
// relaxation gained since with the new rows basic.
#include <cstring>

#include "mip/mipwork.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

// Positions count from the top bit of each word: position 0 is 0x80000000 of word 0, position 33
// is 0x40000000 of word 1. Bits are only ever set here, so the words must be zeroed first.
static inline void putbit(uint32_t *w, int64_t pos, uint32_t bit) {
  if (bit) w[pos >> 5] |= 0x80000000u >> (pos & 31);
}
static inline uint32_t getbit(const uint32_t *w, int64_t pos) { return (w[pos >> 5] >> (31 - (pos & 31))) & 1u; }

// The caller provides basiswords(n, m) words. Column statuses -1, -2 and -3 become codes 1, 2 and
// 3; anything else becomes 0, so a basic entry's nonnegative value is not kept and comes back as
// 0.
void packbasisbits(int n, int m, const int32_t *colstat, const int32_t *rowstat, uint32_t *words) {
  int64_t nw = basiswords(n, m);
  std::memset(words, 0, sizeof(uint32_t) * static_cast<size_t>(nw));
  int64_t pos = 0;
  for (int j = 0; j < n; j++, pos += 2) {
    uint32_t code = 0;
    if (colstat[j] == -1) code = 1;
    else if (colstat[j] == -2) code = 2;
    else if (colstat[j] == -3) code = 3;
    putbit(words, pos, code >> 1);
    putbit(words, pos + 1, code & 1);
  }
  for (int i = 0; i < m; i++, pos++) putbit(words, pos, rowstat[i] == -1 ? 1 : 0);
}

// Must read in the order packbasisbits writes: 2n column bits, then m row bits. With n = 3 the
// first row is at bit 6, and column bits 1 and 0 give code 2, hence status -2.
void unpackbasisbits(int n, int m, const uint32_t *words, int32_t *colstat, int32_t *rowstat) {
  int64_t pos = 0;
  for (int j = 0; j < n; j++, pos += 2) {
    uint32_t code = getbit(words, pos) << 1 | getbit(words, pos + 1);
    colstat[j] = -static_cast<int32_t>(code);
  }
  for (int i = 0; i < m; i++, pos++) rowstat[i] = getbit(words, pos) ? -1 : 0;
}

static Env *nodeenv(const NodeHandle *node) { return mipenv(node->data->mip); }

// Rows of the relaxation LP; without one, the stored count.
static int relaxrows(const MipRelax *relax, int stored) {
  return relax && relax->lpmodel ? relax->lpmodel->pdata->numconstrs : stored;
}

// Does nothing unless the node holds full status arrays. The packed copy is built before they are
// freed, so running out of memory leaves the node as it was.
int packnodebasis(NodeHandle *node) {
  NodeData *d = node->data;
  if (!d || !d->colstat) return 0;
  Env *env = nodeenv(node);
  int n = nodecols(node);
  int64_t nw = basiswords(n, d->basisrows);
  uint32_t *w = nullptr;
  if (nw > 0) {
    w = envalloc<uint32_t>(env, static_cast<size_t>(nw));
    if (!w) return TVK_ERROR_OUT_OF_MEMORY;
    packbasisbits(n, d->basisrows, d->colstat, d->rowstat, w);
  }
  // The row statuses lie in the same block as the column statuses, so this one call releases both.
  envfree(env, d->colstat);
  d->colstat = d->rowstat = nullptr;
  envfree(env, d->packedbasis);
  d->packedbasis = w;
  return 0;
}

// Resizes the row norms to m entries, new ones unknown (1e100).
static int extendnorms(Env *env, NodeData *d, int m0, int m, WorkCounter *counter) {
  if (!d->rownorms || m0 >= m) return 0;
  if (!envresize(env, &d->rownorms, static_cast<size_t>(m))) return TVK_ERROR_OUT_OF_MEMORY;
  for (int i = m0; i < m; i++) d->rownorms[i] = 1e100;
  if (counter) counter->work += m - m0;
  return 0;
}

// Decodes into a new block and attaches it to the node only after all allocations succeeded; on
// failure the packed form stays in place.
int unpacknodebasis(NodeHandle *node, MipRelax *relax, WorkCounter *counter) {
  NodeData *d = node->data;
  if (!d || d->colstat || !d->packedbasis) return 0;
  Env *env = nodeenv(node);
  int n = nodecols(node), m0 = d->basisrows, m = relaxrows(relax, m0);
  // The buffer must hold the larger row count, because every stored row is decoded even when the
  // relaxation now has fewer.
  int mm = m > m0 ? m : m0;
  int32_t *st = envalloc<int32_t>(env, static_cast<size_t>(n) + static_cast<size_t>(mm) + 1);
  if (!st) return TVK_ERROR_OUT_OF_MEMORY;
  int keep = m < m0 ? m : m0;
  // Decode all stored rows, then keep the relaxation's row count.
  int32_t *rows = st + n;
  unpackbasisbits(n, m0 < mm ? m0 : mm, d->packedbasis, st, rows);
  // With 4 stored rows and 6 in the relaxation, rows 4 and 5 become basic here; with 3 in the
  // relaxation the loop is empty and the fourth decoded row is ignored.
  for (int i = keep; i < m; i++) rows[i] = 0;
  if (counter) counter->work += 2.0 * (n + m0) + (m > m0 ? m - m0 : 0);
  if (int rc = extendnorms(env, d, m0, m, counter)) {
    envfree(env, st);
    return rc;
  }
  d->colstat = st;
  d->rowstat = rows;
  d->basisrows = m;
  envfree(env, d->packedbasis);
  d->packedbasis = nullptr;
  return 0;
}

// The child gets its own copy in whichever form the parent holds. Full arrays are fitted to the
// relaxation's rows at once, while a packed basis keeps the parent's row count and is extended
// when it is unpacked.
int copynodebasis(NodeHandle *child, MipRelax *relax, NodeHandle *parent) {
  NodeData *pd = parent->data, *cd = child->data;
  if (!pd) return 0;
  Env *env = nodeenv(child);
  int n = nodecols(child), m0 = pd->basisrows;
  if (pd->colstat) {
    int m = relaxrows(relax, m0);
    int32_t *st = envalloc<int32_t>(env, static_cast<size_t>(n) + static_cast<size_t>(m) + 1);
    if (!st) return TVK_ERROR_OUT_OF_MEMORY;
    std::memcpy(st, pd->colstat, sizeof(int32_t) * static_cast<size_t>(n));
    int keep = m < m0 ? m : m0;
    std::memcpy(st + n, pd->rowstat, sizeof(int32_t) * static_cast<size_t>(keep));
    for (int i = keep; i < m; i++) st[n + i] = 0;
    cd->colstat = st;
    cd->rowstat = st + n;
    cd->basisrows = m;
  } else if (pd->packedbasis) {
    int64_t nw = basiswords(n, m0);
    uint32_t *w = envalloc<uint32_t>(env, static_cast<size_t>(nw));
    if (!w) return TVK_ERROR_OUT_OF_MEMORY;
    std::memcpy(w, pd->packedbasis, sizeof(uint32_t) * static_cast<size_t>(nw));
    cd->packedbasis = w;
    cd->basisrows = m0;
  }
  if (pd->rownorms) {
    int mp = relaxrows(relax, m0);
    double *nr = envalloc<double>(env, static_cast<size_t>(mp) + 1);
    if (!nr) return TVK_ERROR_OUT_OF_MEMORY;
    int keep = mp < m0 ? mp : m0;
    std::memcpy(nr, pd->rownorms, sizeof(double) * static_cast<size_t>(keep));
    for (int i = keep; i < mp; i++) nr[i] = 1e100;
    cd->rownorms = nr;
  }
  return 0;
}

// Extends full arrays in place to the rows of the given model; a packed basis is left alone, since
// unpacking does the same for it.
int extendnodebasis(NodeHandle *node, Model *model) {
  NodeData *d = node->data;
  if (!d || !d->colstat) return 0;
  int m = model->pdata->numconstrs, m0 = d->basisrows;
  if (m0 >= m) return 0;
  Env *env = nodeenv(node);
  int n = nodecols(node);
  int32_t *st = d->colstat;
  if (!envresize(env, &st, static_cast<size_t>(n) + static_cast<size_t>(m))) return TVK_ERROR_OUT_OF_MEMORY;
  for (int i = m0; i < m; i++) st[n + i] = 0;
  d->colstat = st;
  // Resizing may have moved the block, so the row pointer has to be derived again.
  d->rowstat = st + n;
  d->basisrows = m;
  return extendnorms(env, d, m0, m, nullptr);
}

}  // namespace tvk
