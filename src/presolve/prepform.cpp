// Conversions of the working model between its linked and compressed
// forms, and the sparse subsystems (live equality rows, live free columns)
// handed to the dependent-row finder.
//
// In the compressed form an entry is dead when its index is -1 or the row
// or column it names has a negative live count. Neither conversion changes
// the nonzero count of the working model or its form flag; the callers set
// the flag.
#include <algorithm>

#include "presolve/prepmodel.h"
#include "presolve/presolve.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

template <class T> bool resize(Env *env, T **p, int64_t n) {
  if (n <= 0) {
    envfreep(env, p);
    return true;
  }
  return envresize(env, p, static_cast<size_t>(n));
}

template <class T> bool take(Env *env, T **p, int64_t n, bool zero = false) {
  *p = nullptr;
  if (n <= 0) return true;
  *p = zero ? envzalloc<T>(env, static_cast<size_t>(n)) : envalloc<T>(env, static_cast<size_t>(n));
  return *p != nullptr;
}

// Lays out count[i] nodes per block i: offsets of q + 1 slots.
void blockoffsets(int q, const int32_t *count, int64_t *off) {
  off[0] = 0;
  for (int i = 0; i < q; i++) off[i + 1] = off[i] + count[i];
}

// Chains the nodes of every block in order; heads[i] the first (null for
// an empty block). inrow chains through nextinrow, else nextincol.
int64_t chainblocks(int q, const int64_t *off, PresolveNz *nodes, PresolveNz **heads, bool inrow) {
  int64_t links = 0;
  for (int i = 0; i < q; i++) {
    int64_t s = off[i], e = off[i + 1];
    heads[i] = s < e ? &nodes[s] : nullptr;
    for (int64_t p = s; p < e; p++) {
      PresolveNz *next = p + 1 < e ? &nodes[p + 1] : nullptr;
      if (inrow) nodes[p].nextinrow = next;
      else nodes[p].nextincol = next;
    }
    links += e - s;
  }
  return links;
}

bool liverow(const PresolveModel *pm, int r) { return r >= 0 && pm->rowcnt[r] >= 0; }

bool livecol(const PresolveModel *pm, int j) { return j >= 0 && pm->colcnt[j] >= 0; }

// Large enough that handing freed heap pages back to the system pays.
bool largeworking(const PresolveModel *pm) {
  return largeforrelease(static_cast<double>(pm->nnz), pm->ncols, pm->nrows);
}

// The list heads of a linked form and its int scratch per column, when the
// compressed form had none.
bool takeheads(Env *env, PresolveModel *pm) {
  if (!pm->colint && pm->colcap > 0 && !(pm->colint = envalloc<int32_t>(env, static_cast<size_t>(pm->colcap))))
    return false;
  if (!pm->rowhead && pm->rowcap > 0) {
    if (!(pm->rowhead = envalloc<PresolveNz *>(env, static_cast<size_t>(pm->rowcap)))) return false;
    std::fill(pm->rowhead, pm->rowhead + pm->rowcap, nullptr);
  }
  if (!pm->colhead && pm->colcap > 0) {
    if (!(pm->colhead = envalloc<PresolveNz *>(env, static_cast<size_t>(pm->colcap)))) return false;
    std::fill(pm->colhead + pm->ncols, pm->colhead + pm->colcap, nullptr);
  }
  return true;
}

}  // namespace

namespace {

// Room for cap entries in each of the four entry arrays.
bool growentries(Env *env, PresolveModel *pm, int64_t cap) {
  if (!resize(env, &pm->rowind, cap) || !resize(env, &pm->rowval, cap) || !resize(env, &pm->colind, cap) ||
      !resize(env, &pm->colval, cap))
    return false;
  pm->entrycap = cap;
  return true;
}

// Room for more column-wise entries than the rows gave.
bool growcolarrays(Env *env, PresolveModel *pm) {
  return growentries(env, pm, pm->entrycap + pm->entrycap / 2 + 16);
}

// Live nodes from z to the end of its row and in every row after r.
int64_t livefrom(const PresolveModel *pm, const PresolveNz *z, int r) {
  int64_t k = 0;
  for (; z; z = z->nextinrow) k += z->col >= 0;
  for (int t = r + 1; t < pm->nrows; t++)
    for (z = pm->rowhead[t]; z; z = z->nextinrow) k += z->col >= 0;
  return k;
}

}  // namespace

int prepcompress(Env *env, PresolveModel *pm) {
  int m = pm->nrows, n = pm->ncols;
  int64_t need = 0;
  for (int j = 0; j < n; j++) need += std::max(pm->colcnt[j], 0);
  prepcharge(pm, 2.0 * n);
  // Sized for what the counts say the chains hold, so that no walk counts
  // them first; should the rows hold more (a removed column whose nodes
  // are still live), the rest is counted where the room runs out and the
  // arrays take exactly the live nodes.
  bool reuse = pm->rowind && pm->entrycap >= need;
  if (!resize(env, &pm->rowbeg, int64_t{pm->rowcap} + 1) || !resize(env, &pm->rowlen, pm->rowcap) ||
      !resize(env, &pm->colbeg, int64_t{pm->colcap} + 1) || !resize(env, &pm->collen, pm->colcap))
    return 10001;
  if (!reuse) {
    if (!resize(env, &pm->rowind, need) || !resize(env, &pm->rowval, need) || !resize(env, &pm->colind, need) ||
        !resize(env, &pm->colval, need))
      return 10001;
    pm->entrycap = need;
  }
  // The arrays in locals, taken again only after a growth.
  int64_t pos = 0, cap = pm->entrycap;
  int32_t *ind = pm->rowind;
  double *val = pm->rowval;
  int64_t *beg = pm->rowbeg;
  int32_t *len = pm->rowlen;
  auto retake = [&](bool byrow) {
    cap = pm->entrycap;
    ind = byrow ? pm->rowind : pm->colind;
    val = byrow ? pm->rowval : pm->colval;
  };
  for (int r = 0; r < m; r++) {
    beg[r] = pos;
    for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      if (z->col < 0) continue;
      if (pos >= cap) {
        if (!growentries(env, pm, pos + livefrom(pm, z, r))) return 10001;
        retake(true);
      }
      ind[pos] = z->col;
      val[pos++] = z->value;
    }
    len[r] = static_cast<int32_t>(pos - beg[r]);
  }
  beg[m] = pos;
  prepcharge(pm, 3.0 * static_cast<double>(pos) + 4.0 * m);
  pos = 0;
  ind = pm->colind;
  val = pm->colval;
  beg = pm->colbeg;
  len = pm->collen;
  for (int j = 0; j < n; j++) {
    beg[j] = pos;
    for (const PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
      if (z->col < 0) continue;
      if (pos >= cap) {
        if (!growcolarrays(env, pm)) return 10001;
        retake(false);
      }
      ind[pos] = z->row;
      val[pos++] = z->value;
    }
    len[j] = static_cast<int32_t>(pos - beg[j]);
  }
  beg[n] = pos;
  prepcharge(pm, 3.0 * static_cast<double>(pos) + 4.0 * n);
  return 0;
}

void prepdropnodes(Env *env, PresolveModel *pm) {
  if (!prepleanform(pm)) return;
  // A pool that had to grow is laid out afresh at the size the next link
  // asks for, as it would be with the blocks still there.
  if (pm->nzblocks) pm->nodecap = 0;
  prepfreenzblocks(env, pm);
  envfreep(env, &pm->nodes);
  // The list heads and the int scratch per column go with the nodes, and
  // the substitution factors while they are all 1.0: the next link makes
  // them again.
  envfreep(env, &pm->rowhead);
  envfreep(env, &pm->colhead);
  envfreep(env, &pm->colint);
  prepmultdrop(env, pm);
  pm->freelist = pm->deadlist = nullptr;
  pm->freshnext = pm->freshend = nullptr;
  if (largeworking(pm)) envreleasefree(env);
}

int preplink(PresolveModel *pm, Env *env) {
  int m = pm->nrows, n = pm->ncols;
  int64_t *off = envzalloc<int64_t>(env, static_cast<size_t>(m) + 2);
  if (!off) return 10001;
  // Live entries per row, counted over the entries the placing below takes.
  // The arrays in locals and each column's range read once: the counts
  // and nodes written below are separate arrays of their own.
  const int32_t *ccnt = pm->colcnt, *rcnt = pm->rowcnt, *cind = pm->colind, *clen = pm->collen;
  const int64_t *cbeg = pm->colbeg;
  const double *cval = pm->colval;
  for (int j = 0; j < n; j++) {
    if (ccnt[j] < 0) continue;
    const int64_t b = cbeg[j], e = b + clen[j];
    for (int64_t p = b; p < e; p++) {
      int r = cind[p];
      if (r >= 0 && rcnt[r] >= 0) off[r + 2]++;
    }
  }
  for (int r = 0; r < m; r++) off[r + 2] += off[r + 1];
  prepcharge(pm, 3.0 * m);
  int64_t used = off[m + 1];
  int64_t want = used + pm->freecount;
  // What earlier reductions freed goes back before the nodes are taken.
  if (largeworking(pm)) envreleasefree(env);
  if (!takeheads(env, pm) || prepmultready(env, pm)) {
    envfree(env, off);
    return 10001;
  }
  bool grow = pm->nzblocks || pm->nodecap < want;
  if (grow || !pm->nodes) {
    prepfreenzblocks(env, pm);
    // Every node is written afresh below: a new array, not a copy. A
    // compressed form that holds no nodes gets back the capacity it had.
    envfreep(env, &pm->nodes);
    int64_t cap = grow ? want : pm->nodecap;
    if (cap > 0 && !(pm->nodes = envalloc<PresolveNz>(env, static_cast<size_t>(cap)))) {
      envfree(env, off);
      return 10001;
    }
    pm->nodecap = cap;
  }
  PresolveNz *nodes = pm->nodes;
  PresolveNz **colhead = pm->colhead;
  // Each node is linked to the next one of its row's block as it is
  // placed; the last of each block is closed after.
  for (int j = 0; j < n; j++) {
    colhead[j] = nullptr;
    if (ccnt[j] < 0) continue;
    PresolveNz **tail = &colhead[j];
    const int64_t b = cbeg[j], e = b + clen[j];
    for (int64_t p = b; p < e; p++) {
      int r = cind[p];
      if (!(r >= 0 && rcnt[r] >= 0)) continue;
      PresolveNz *z = &nodes[off[r + 1]++];
      z->value = cval[p];
      z->row = r;
      z->col = j;
      z->nextinrow = z + 1;
      *tail = z;
      tail = &z->nextincol;
    }
    *tail = nullptr;
    prepcharge(pm, 7.0 * clen[j]);
  }
  prepcharge(pm, 4.0 * n);
  // Block r now spans [off[r], off[r + 1]).
  for (int r = 0; r < m; r++) {
    int64_t s = off[r], e = off[r + 1];
    pm->rowhead[r] = s < e ? &nodes[s] : nullptr;
    if (s < e) nodes[e - 1].nextinrow = nullptr;
  }
  prepcharge(pm, 4.0 * static_cast<double>(used) + 6.0 * m);
  // The nodes behind the live ones are free, handed out untouched.
  pm->freecount = pm->nodecap - used;
  pm->freelist = nullptr;
  pm->freshnext = pm->freecount > 0 ? nodes + used : nullptr;
  pm->freshend = pm->freecount > 0 ? nodes + pm->nodecap : nullptr;
  pm->deadcount = 0;
  pm->deadlist = nullptr;
  envfree(env, off);
  return 0;
}

int prepeqrowsystem(Env *env, PresolveModel *pm, int *q, int64_t *nnz, int32_t **colcount, int32_t **rowlen,
                    PresolveNz ***rowheads, PresolveNz ***colheads, double **rhs, PresolveNz **nodes) {
  *q = 0;
  *nnz = 0;
  *colcount = *rowlen = nullptr;
  *rowheads = *colheads = nullptr;
  *rhs = nullptr;
  *nodes = nullptr;
  int m = pm->nrows, n = pm->ncols;
  int32_t *num = pm->rowint;
  int k = 0;
  for (int r = 0; r < m; r++) num[r] = pm->sense[r] == '=' && pm->rowcnt[r] > 0 ? k++ : -1;
  prepcharge(pm, 4.0 * m);
  if (k == 0) return 0;
  int32_t *len = nullptr, *ccount = nullptr;
  int64_t *off = nullptr;
  PresolveNz **rh = nullptr, **ch = nullptr, *z = nullptr;
  double *b = nullptr;
  bool ok = take(env, &len, k, true) && take(env, &ccount, n, true) && take(env, &off, int64_t{k} + 2) &&
            take(env, &rh, k) && take(env, &ch, n, true) && take(env, &b, k);
  int64_t total = 0;
  if (ok) {
    for (int j = 0; j < n; j++) {
      if (pm->colcnt[j] < 0) continue;
      for (int64_t p = pm->colbeg[j]; p < pm->colbeg[j] + pm->collen[j]; p++) {
        int r = pm->colind[p];
        if (liverow(pm, r) && num[r] >= 0) len[num[r]]++;
      }
    }
    blockoffsets(k, len, off);
    total = off[k];
    ok = take(env, &z, total);
  }
  if (!ok) {
    envfree(env, len);
    envfree(env, ccount);
    envfree(env, off);
    envfree(env, rh);
    envfree(env, ch);
    envfree(env, b);
    return 10001;
  }
  for (int r = 0; r < m; r++)
    if (num[r] >= 0) b[num[r]] = pm->rhs[r];
  prepcharge(pm, 5.0 * m);
  int64_t *fill = off + 1;  // off[i + 1] walks through block i, ending at its end
  for (int i = k; i >= 1; i--) off[i + 1] = off[i];
  off[1] = 0;
  for (int j = 0; j < n; j++) {
    if (pm->colcnt[j] < 0) continue;
    PresolveNz **tail = &ch[j];
    for (int64_t p = pm->colbeg[j]; p < pm->colbeg[j] + pm->collen[j]; p++) {
      int r = pm->colind[p];
      if (!liverow(pm, r) || num[r] < 0) continue;
      PresolveNz *nd = &z[fill[num[r]]++];
      nd->value = pm->colval[p];
      nd->row = num[r];
      nd->col = j;
      *tail = nd;
      tail = &nd->nextincol;
      ccount[j]++;
    }
    *tail = nullptr;
    prepcharge(pm, 9.0 * pm->collen[j]);
  }
  prepcharge(pm, 3.0 * n + k);
  int64_t links = chainblocks(k, off, z, rh, true);
  prepcharge(pm, static_cast<double>(links) + 8.0 * k);
  for (int i = 0; i < k; i++) len[i] = static_cast<int32_t>(off[i + 1] - off[i]);
  prepcharge(pm, 3.0 * k);
  envfree(env, off);
  *q = k;
  *nnz = total;
  *colcount = ccount;
  *rowlen = len;
  *rowheads = rh;
  *colheads = ch;
  *rhs = b;
  *nodes = z;
  return 0;
}

int prepfreecolsystem(Env *env, PresolveModel *pm, int *q, int64_t *nnz, int32_t **freecols, int32_t **collen,
                      int32_t **rowcount, PresolveNz ***rowheads, PresolveNz ***colheads, double **obj,
                      PresolveNz **nodes) {
  *q = 0;
  *nnz = 0;
  *freecols = *collen = *rowcount = nullptr;
  *rowheads = *colheads = nullptr;
  *obj = nullptr;
  *nodes = nullptr;
  int m = pm->nrows, n = pm->ncols;
  // The compressed form of an LP build has no int scratch per column.
  int32_t *own = pm->colint || n <= 0 ? nullptr : envalloc<int32_t>(env, static_cast<size_t>(n));
  if (!pm->colint && n > 0 && !own) return 10001;
  EnvArrayGuard<int32_t> ownguard(env, own);
  int32_t *num = pm->colint ? pm->colint : own;
  int k = 0;
  for (int j = 0; j < n; j++)
    num[j] = pm->colcnt[j] >= 1 && pm->colflags[j] == 0 && pm->lb[j] <= -1e30 && pm->ub[j] >= 1e30 ? k++ : -1;
  prepcharge(pm, 6.0 * n);
  if (k == 0) return 0;
  int32_t *cols = nullptr, *len = nullptr, *rcount = nullptr;
  int64_t *off = nullptr;
  PresolveNz **rh = nullptr, **ch = nullptr, *z = nullptr;
  double *c = nullptr;
  bool ok = take(env, &cols, k) && take(env, &len, k, true) && take(env, &rcount, m, true) &&
            take(env, &off, int64_t{k} + 2) && take(env, &rh, m, true) && take(env, &ch, k) && take(env, &c, k);
  int64_t total = 0;
  if (ok) {
    for (int r = 0; r < m; r++) {
      if (pm->rowcnt[r] < 0) continue;
      for (int64_t p = pm->rowbeg[r]; p < pm->rowbeg[r] + pm->rowlen[r]; p++) {
        int j = pm->rowind[p];
        if (livecol(pm, j) && num[j] >= 0) len[num[j]]++;
      }
    }
    blockoffsets(k, len, off);
    total = off[k];
    ok = take(env, &z, total);
  }
  if (!ok) {
    envfree(env, cols);
    envfree(env, len);
    envfree(env, rcount);
    envfree(env, off);
    envfree(env, rh);
    envfree(env, ch);
    envfree(env, c);
    return 10001;
  }
  for (int j = 0; j < n; j++)
    if (num[j] >= 0) {
      cols[num[j]] = j;
      c[num[j]] = pm->obj[j];
    }
  prepcharge(pm, static_cast<double>(m) + k + 2);
  int64_t *fill = off + 1;
  for (int i = k; i >= 1; i--) off[i + 1] = off[i];
  off[1] = 0;
  for (int r = 0; r < m; r++) {
    if (pm->rowcnt[r] < 0) continue;
    PresolveNz **tail = &rh[r];
    for (int64_t p = pm->rowbeg[r]; p < pm->rowbeg[r] + pm->rowlen[r]; p++) {
      int j = pm->rowind[p];
      if (!livecol(pm, j) || num[j] < 0) continue;
      PresolveNz *nd = &z[fill[num[j]]++];
      nd->value = pm->rowval[p];
      nd->row = r;
      nd->col = num[j];
      *tail = nd;
      tail = &nd->nextinrow;
      rcount[r]++;
    }
    *tail = nullptr;
    prepcharge(pm, 9.0 * pm->rowlen[r]);
  }
  prepcharge(pm, 3.0 * m + k);
  int64_t links = chainblocks(k, off, z, ch, false);
  for (int i = 0; i < k; i++) len[i] = static_cast<int32_t>(off[i + 1] - off[i]);
  prepcharge(pm, static_cast<double>(links) + 4.0 * k + 3.0 * k);
  envfree(env, off);
  *q = k;
  *nnz = total;
  *freecols = cols;
  *collen = len;
  *rowcount = rcount;
  *rowheads = rh;
  *colheads = ch;
  *obj = c;
  *nodes = z;
  return 0;
}

}  // namespace tvk
