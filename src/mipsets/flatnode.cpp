// Flat node records: flattening a node's path into its own changes,
// writing the record and rebuilding a node from one.
#include "mipsets/flatnode.h"

#include <cmath>
#include <cstring>

#include "env/env.h"
#include "mip/mipwork.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr int BAD = TVK_ERROR_INVALID_ARGUMENT;
constexpr uint64_t CHG_BYTES = 13;

template <class T> void put(unsigned char *dst, uint64_t at, T v) { std::memcpy(dst + at, &v, sizeof(T)); }
template <class T> T get(const unsigned char *src, uint64_t at) {
  T v;
  std::memcpy(&v, src + at, sizeof(T));
  return v;
}

// Rows of the node's stored basis (0 when it keeps none).
int32_t storedrows(const NodeHandle *h) {
  const NodeData *d = h->data;
  return d && (d->colstat || d->packedbasis) ? d->basisrows : 0;
}

uint64_t basisbytes(int64_t ncols, int32_t rows) {
  return rows > 0 ? 4 * static_cast<uint64_t>(basiswords(ncols, rows)) : 0;
}

uint64_t recordlength(uint64_t P, uint64_t nchg, uint64_t nfix) {
  return (FLAT_NODE_HEAD + P + CHG_BYTES * nchg + 4 * nfix + 3) & ~uint64_t{3};
}

// The counts of the flattened lists, or the lists themselves when chg is
// given: the entries of the path that still decide the final bounds.
void keptentries(NodeHandle *const *chain, int len, const double *lb, const double *ub, const double *glb,
                 const double *gub, int64_t *nchg, int64_t *nfix0, int64_t *nfix1, BoundChange *chg,
                 int32_t *fix0, int32_t *fix1) {
  *nchg = *nfix0 = *nfix1 = 0;
  for (int k = 0; k < len; k++) {
    const NodeHandle *h = chain[k];
    const BoundChange *c = nodechgs(h);
    for (int e = 0; e < h->nchg; e++) {
      int j = c[e].col;
      double v = c[e].value;
      char s = c[e].sense;
      if ((s == '<' || s == '=') && ub[j] < gub[j] && ub[j] == v) {
        if (chg) chg[*nchg] = c[e];
        ++*nchg;
      }
      if ((s == '>' || s == '=') && lb[j] > glb[j] && lb[j] == v) {
        if (chg) chg[*nchg] = c[e];
        ++*nchg;
      }
    }
    const int32_t *f0 = nodefix0(h), *f1 = nodefix1(h);
    for (int e = 0; e < h->nfix0; e++)
      if (gub[f0[e]] > ub[f0[e]]) {
        if (fix0) fix0[*nfix0] = f0[e];
        ++*nfix0;
      }
    for (int e = 0; e < h->nfix1; e++)
      if (glb[f1[e]] < lb[f1[e]]) {
        if (fix1) fix1[*nfix1] = f1[e];
        ++*nfix1;
      }
  }
}

}  // namespace

int flattennode(NodeHandle **pnode, WorkCounter *counter) {
  NodeHandle *node = *pnode;
  MipWork *mip = node->data->mip;
  Env *env = mipenv(mip);
  // Children would keep pointing at the handle this replaces.
  if (node->refs > 0) return BAD;
  int n = nodecols(node);
  int len = 0;
  for (NodeHandle *a = node; a; a = a->parent) len++;
  double *lb = envalloc<double>(env, 2 * static_cast<size_t>(n) + 1);
  NodeHandle **chain = envalloc<NodeHandle *>(env, static_cast<size_t>(len));
  EnvGuard g1(env, lb), g2(env, chain);
  if (!lb || !chain) return OOM;
  double *ub = lb + n;
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  std::memcpy(lb, glb, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(ub, gub, sizeof(double) * static_cast<size_t>(n));
  int k = 0;
  for (NodeHandle *a = node; a; a = a->parent) chain[k++] = a;
  for (k = len; k-- > 0;) applynodeboundchgs(chain[k], lb, ub, counter);
  int64_t nchg, nfix0, nfix1;
  keptentries(chain, len, lb, ub, glb, gub, &nchg, &nfix0, &nfix1, nullptr, nullptr, nullptr);
  if (nchg > INT32_MAX || nfix0 + nfix1 > INT32_MAX) return OOM;
  auto *h = static_cast<NodeHandle *>(envcalloc(env, 1, nodeblocksize(nchg, nfix0 + nfix1)));
  if (!h) return OOM;
  h->number = node->number;
  h->sequence = node->sequence;
  h->parent = node->parent;
  h->data = node->data;
  h->worker = node->worker;
  h->refs = node->refs;
  h->nchg = static_cast<int32_t>(nchg);
  h->nfix0 = static_cast<int32_t>(nfix0);
  h->nfix1 = static_cast<int32_t>(nfix1);
  keptentries(chain, len, lb, ub, glb, gub, &nchg, &nfix0, &nfix1, nodechgs(h), nodefix0(h), nodefix1(h));
  if (mip->root == node) mip->root = h;
  envfree(env, node);
  *pnode = h;
  return 0;
}

uint64_t flatnodesize(const NodeHandle *node) {
  uint64_t P = node->data ? basisbytes(nodecols(node), storedrows(node)) : 0;
  return recordlength(P, static_cast<uint64_t>(node->nchg),
                      static_cast<uint64_t>(node->nfix0) + static_cast<uint64_t>(node->nfix1));
}

void serialisenode(const NodeHandle *node, unsigned char *dst) {
  const NodeData *d = node->data;
  int32_t r = d ? storedrows(node) : 0;
  uint64_t P = d ? basisbytes(nodecols(node), r) : 0;
  put<uint64_t>(dst, 0, flatnodesize(node));
  put<int32_t>(dst, 8, d && d->mip ? d->mip->childindex : -1);
  put<int32_t>(dst, 12, node->nfix0);
  put<int32_t>(dst, 16, node->nfix1);
  put<int32_t>(dst, 20, node->nchg);
  put<double>(dst, 24, node->sequence);
  put<int16_t>(dst, 32, node->worker);
  put<int16_t>(dst, 34, node->refs);
  if (d) {
    put<int32_t>(dst, 36, d->branchcol);
    put<double>(dst, 40, d->branchval);
    put<char>(dst, 48, d->branchdir);
    put<double>(dst, 49, d->selkey);
    put<int32_t>(dst, 57, d->depth);
    put<int32_t>(dst, 61, d->status);
    put<double>(dst, 65, d->lpobj);
    put<double>(dst, 73, d->bound);
    put<double>(dst, 81, d->estimate);
  }
  put<int32_t>(dst, 89, r);
  uint64_t at = FLAT_NODE_HEAD;
  if (P > 0 && d->packedbasis) std::memcpy(dst + at, d->packedbasis, P);
  at += P;
  const BoundChange *c = nodechgs(node);
  for (int k = 0; k < node->nchg; k++, at += CHG_BYTES) {
    put<char>(dst, at, c[k].sense);
    put<int32_t>(dst, at + 1, c[k].col);
    put<double>(dst, at + 5, c[k].value);
  }
  int64_t nfix = static_cast<int64_t>(node->nfix0) + node->nfix1;
  if (nfix > 0) std::memcpy(dst + at, nodefix0(node), 4 * static_cast<size_t>(nfix));
}

int writeflatnode(NodeHandle *node, unsigned char *dst) {
  if (int rc = packnodebasis(node)) return rc;
  serialisenode(node, dst);
  return 0;
}

int rebuildnode(MipWork *mip, const unsigned char *src, uint64_t left, int anyowner, NodeHandle **out,
                const unsigned char **end) {
  *out = nullptr;
  if (end) *end = src;
  if (left < FLAT_NODE_HEAD) return BAD;
  uint64_t L = get<uint64_t>(src, 0);
  int32_t index = anyowner ? -1 : get<int32_t>(src, 8);
  int32_t nfix0 = get<int32_t>(src, 12), nfix1 = get<int32_t>(src, 16), nchg = get<int32_t>(src, 20);
  int32_t r = get<int32_t>(src, 89), status = get<int32_t>(src, 61), depth = get<int32_t>(src, 57);
  double bound = get<double>(src, 73), selkey = get<double>(src, 49);
  MipWork *top = mip->top ? mip->top : mip;
  MipWork *owner = nullptr;
  if (anyowner) owner = top->current ? top->current : top;
  else if (index == -1) owner = top;
  else if (index >= 0 && index < top->childcount) owner = top->children[index];
  if (!owner || nfix0 < 0 || nfix1 < 0 || nchg < 0 || r < 0 || depth < 0 || status < NODE_OPEN ||
      status > NODE_UNBOUNDED || std::isnan(bound) || std::isnan(selkey))
    return BAD;
  int n = owner->model->pdata->numvars;
  uint64_t P = basisbytes(n, r);
  uint64_t nfix = static_cast<uint64_t>(nfix0) + static_cast<uint64_t>(nfix1);
  uint64_t used = FLAT_NODE_HEAD + P + CHG_BYTES * static_cast<uint64_t>(nchg) + 4 * nfix;
  if (L != recordlength(P, static_cast<uint64_t>(nchg), nfix) || L > left) return BAD;
  for (uint64_t at = used; at < L; at++)
    if (src[at] != 0) return BAD;
  const unsigned char *chg = src + FLAT_NODE_HEAD + P;
  for (int32_t k = 0; k < nchg; k++) {
    char s = get<char>(chg, CHG_BYTES * static_cast<uint64_t>(k));
    int32_t j = get<int32_t>(chg, CHG_BYTES * static_cast<uint64_t>(k) + 1);
    if ((s != '<' && s != '>' && s != '=') || j < 0 || j >= n ||
        std::isnan(get<double>(chg, CHG_BYTES * static_cast<uint64_t>(k) + 5)))
      return BAD;
  }
  const unsigned char *fix = chg + CHG_BYTES * static_cast<uint64_t>(nchg);
  for (uint64_t k = 0; k < nfix; k++) {
    int32_t j = get<int32_t>(fix, 4 * k);
    if (j < 0 || j >= n) return BAD;
  }

  Env *env = mipenv(owner);
  NodeHandle *h = nullptr;
  if (int rc = createnode(nullptr, owner, &h)) return rc;
  size_t bytes = nodeblocksize(nchg, static_cast<int64_t>(nfix));
  if (bytes > nodeblocksize(1, 0)) {
    void *grown = envrealloc(env, h, bytes);
    if (!grown) {
      releasenode(env, h, nullptr, 0);
      return OOM;
    }
    h = static_cast<NodeHandle *>(grown);
  }
  h->nchg = nchg;
  h->nfix0 = nfix0;
  h->nfix1 = nfix1;
  NodeData *d = h->data;
  h->sequence = get<double>(src, 24);
  h->worker = get<int16_t>(src, 32);
  h->refs = get<int16_t>(src, 34);
  d->branchcol = get<int32_t>(src, 36);
  d->branchval = get<double>(src, 40);
  d->branchdir = get<char>(src, 48);
  d->selkey = selkey;
  d->depth = depth;
  d->status = status;
  d->lpobj = get<double>(src, 65);
  d->bound = bound;
  d->estimate = get<double>(src, 81);
  d->basisrows = r;
  if (P > 0) {
    d->packedbasis = envalloc<uint32_t>(env, P / 4);
    if (!d->packedbasis) {
      releasenode(env, h, nullptr, 0);
      return OOM;
    }
    std::memcpy(d->packedbasis, src + FLAT_NODE_HEAD, P);
  }
  BoundChange *c = nodechgs(h);
  for (int32_t k = 0; k < nchg; k++) {
    uint64_t at = CHG_BYTES * static_cast<uint64_t>(k);
    c[k].sense = get<char>(chg, at);
    c[k].col = get<int32_t>(chg, at + 1);
    c[k].value = get<double>(chg, at + 5);
  }
  if (nfix > 0) std::memcpy(nodefix0(h), fix, 4 * nfix);
  *out = h;
  if (end) *end = fix + 4 * nfix;
  return 0;
}

}  // namespace tvk
