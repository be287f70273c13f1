// Dependent rows and columns by an incomplete sparse LU with Markowitz
// pivoting, on a private copy of the selected entries. The factors are
// never kept: only which items were pivoted and which turned out to be
// combinations of the pivoted ones. Row mode removes equality rows that
// combine others when their sides agree (infeasible when they clearly
// disagree); free-column mode fixes at zero the free columns that combine
// others when their costs agree (unbounded when they clearly disagree);
// start-basis mode installs a nonsingular subset of candidate columns,
// completed by slacks, as the basis of an LP working record.
//
// The active matrix is a set of PresolveNz nodes chained by row and by
// column. A deleted node stays chained (column field -1) until the chain
// is compacted; its row field then tells which chains still hold it, so
// that it goes back to the free list only once it has left both.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "barrier/ordering.h"
#include "env/log.h"
#include "factor/lufactor.h"
#include "lp/lpwork.h"
#include "lp/simplexlog.h"
#include "model/callback.h"
#include "model/pdata.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/prepstruct.h"
#include "presolve/presolverec.h"
#include "runtime/malloc.h"
#include "torvek_c.h"
#include "runtime/blaslock.h"

extern "C" void dgetrf_(const int *m, const int *n, double *a, const int *lda, int *ipiv, int *info);

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr int GIVEUP = -1;  // a presolve limit was met: nothing is applied

// Row field of a deleted node.
constexpr int32_t DEAD_BOTH = -1;  // still in its row chain and in its column chain
constexpr int32_t DEAD_INCOL = -2;  // only in its column chain
constexpr int32_t DEAD_INROW = -3;  // only in its row chain

// Items of one count, per count, as rings with a front: a new item goes to
// the front, and a walk that stops inside a ring turns it so that the
// item after the last one examined comes first.
struct Buckets {
  int32_t *head = nullptr;  // per count - 1; -1 empty
  int32_t *next = nullptr, *prev = nullptr;
  int maxcount = 0;
  int lowest = 0;  // no bucket below this index holds an item

  void insert(int i, int cnt) {
    lowest = std::min(lowest, cnt - 1);
    place(i, cnt);
  }
  // Item i, out of its bucket, lost one entry (cnt holds the counts): to
  // the front of its new count, or one more in dep at count 0. The lower
  // limit goes to low, which the caller stores once for a batch of such
  // moves (nothing reads it in between).
  void lose(int i, int32_t *cnt, int &dep, int &low) {
    int left = --cnt[i];
    if (left == 0) {
      dep++;
      return;
    }
    low = std::min(low, left - 1);
    place(i, left);
  }
  // insert without the lower limit.
  void place(int i, int cnt) {
    int &h = head[cnt - 1];
    if (h < 0) {
      next[i] = prev[i] = i;
    } else {
      int t = prev[h];
      next[t] = i;
      prev[i] = t;
      next[i] = h;
      prev[h] = i;
    }
    h = i;
  }
  void remove(int i, int cnt) {
    int &h = head[cnt - 1];
    if (next[i] == i) {
      h = -1;
      return;
    }
    next[prev[i]] = next[i];
    prev[next[i]] = prev[i];
    if (h == i) h = next[i];
  }
  // The smallest count with an item, or 0 when there is none.
  int smallest() {
    for (; lowest < maxcount; lowest++)
      if (head[lowest] >= 0) return lowest + 1;
    return 0;
  }
};

struct NodeBlock {
  PresolveNz *nodes;
  NodeBlock *next;
};

// The elimination shared by the three modes.
struct Elim {
  Env *env = nullptr;
  int mode = 0;
  bool recrows = false, reccols = false;
  int R = 0, C = 0;
  PresolveNz **rowhead = nullptr, **colhead = nullptr;
  int32_t *rcnt = nullptr, *ccnt = nullptr;  // live entries; -1 pivoted; 0 dependent
  uint8_t *rflag = nullptr, *cflag = nullptr;  // the chain holds deleted nodes
  Buckets rb, cb;
  double *side = nullptr;  // per row (mode 1) or per column (mode 2)
  // Scratch of the Schur update, allocated at its first use: many
  // eliminations pivot on singletons only.
  PresolveNz **scatter = nullptr;  // per row or column, null between uses
  int64_t *stamp = nullptr;        // per row or column: last walk that met it
  int64_t stampnow = 0;
  size_t scratchdim = 0;
  int32_t *list = nullptr;         // per row or column: items of one step
  int32_t *list2 = nullptr;        // the same, for the second side of a pivot
  double tau = 1e-6, u = 0.01, eps0 = 1e-13, rho = 1e-5;
  int64_t Z = 0;
  int npiv = 0, ndeprows = 0, ndepcols = 0;
  WorkCounter *counter = nullptr;
  double ws = 1.0;
  // Node pool.
  PresolveNz *freelist = nullptr;
  PresolveNz *fresh = nullptr, *freshend = nullptr;  // never used nodes of the newest block
  int64_t nfree = 0;
  NodeBlock *blocks = nullptr;
  int64_t extra = 0;    // size of the initial extra pool, the least block added
  int64_t grown = 0;    // nodes of the blocks added during the run
  bool limits = false;  // the presolve fill and growth limits apply
  double fillmax = 0, growmax = 0;
  double gavg = 20.0;
  LpWork *lp = nullptr;  // start-basis mode

  void charge(double k) {
    if (counter) counter->work += k * ws;
  }
  int alloc(int nr, int nc, int64_t nnz);
  void fitpool(int64_t nnz);
  int64_t extrafor(int64_t nnz) const {
    return std::max<int64_t>(std::max<int64_t>(5 * static_cast<int64_t>(std::max(R, C)), nnz / 5), 16);
  }
  void release();
  bool addblock(int64_t n);
  void freenode(PresolveNz *z) {
    z->col = -1;
    z->nextincol = freelist;
    freelist = z;
    nfree++;
  }
  // Freed nodes first, then the untouched tail of the newest block: the
  // pool never writes a node before it is used.
  PresolveNz *takenode() {
    PresolveNz *z;
    if (freelist) {
      z = freelist;
      freelist = z->nextincol;
    } else {
      z = fresh++;
    }
    nfree--;
    return z;
  }
  static void linkinto(PresolveNz **rows, PresolveNz **cols, PresolveNz *z, int i, int j, double v) {
    z->value = v;
    z->row = i;
    z->col = j;
    z->nextinrow = rows[i];
    rows[i] = z;
    z->nextincol = cols[j];
    cols[j] = z;
  }
  void link(PresolveNz *z, int i, int j, double v) { linkinto(rowhead, colhead, z, i, j, v); }
  int compactrow(int i);
  int compactcol(int j);
  void abandonrow(int i);
  void abandoncol(int j);
  void rowloses(int i);
  void colloses(int j);
  void elimrow(int i, double big);
  void elimcol(int j, double big);
  int pivot(int p, int q, double a);
  void pivotcolsingleton(int p, int q, double a);
  void pivotrowsingleton(int p, int q, double a);
  void singletons();
  int markowitz();
  int gc();
  double rowmax(int i) {
    double m = 0.0;
    for (PresolveNz *z = rowhead[i]; z; z = z->nextinrow)
      if (z->col >= 0) m = std::max(m, std::fabs(z->value));
    return m;
  }
  double colmax(int j) {
    double m = 0.0;
    for (PresolveNz *z = colhead[j]; z; z = z->nextincol)
      if (z->col >= 0) m = std::max(m, std::fabs(z->value));
    return m;
  }
  int activerows() const { return R - ndeprows - npiv; }
  int activecols() const { return C - ndepcols - npiv; }
};

int Elim::alloc(int nr, int nc, int64_t nnz) {
  R = nr;
  C = nc;
  size_t r1 = static_cast<size_t>(nr) + 1, c1 = static_cast<size_t>(nc) + 1;
  rowhead = envzalloc<PresolveNz *>(env, r1);
  colhead = envzalloc<PresolveNz *>(env, c1);
  rcnt = envzalloc<int32_t>(env, r1);
  ccnt = envzalloc<int32_t>(env, c1);
  rflag = envzalloc<uint8_t>(env, r1);
  cflag = envzalloc<uint8_t>(env, c1);
  rb.head = envalloc<int32_t>(env, c1);
  rb.next = envalloc<int32_t>(env, r1);
  rb.prev = envalloc<int32_t>(env, r1);
  cb.head = envalloc<int32_t>(env, r1);
  cb.next = envalloc<int32_t>(env, c1);
  cb.prev = envalloc<int32_t>(env, c1);
  scratchdim = std::max(r1, c1);
  list = envalloc<int32_t>(env, std::max(r1, c1));
  list2 = envalloc<int32_t>(env, std::max(r1, c1));
  if (!rowhead || !colhead || !rcnt || !ccnt || !rflag || !cflag || !rb.head || !rb.next || !rb.prev ||
      !cb.head || !cb.next || !cb.prev || !list || !list2)
    return OOM;
  rb.maxcount = nc;
  cb.maxcount = nr;
  for (int k = 0; k < nc + 1; k++) rb.head[k] = -1;
  for (int k = 0; k < nr + 1; k++) cb.head[k] = -1;
  extra = extrafor(nnz);
  // The initial block holds the entries and the extra pool behind them.
  if (!addblock(nnz + extra)) return OOM;
  grown = 0;
  return 0;
}

// The initial block was sized for at most the entries given to alloc; with
// fewer linked, and their number nnz known, the pool becomes what alloc
// would have made for nnz (no node was freed yet, and only the first
// block exists).
void Elim::fitpool(int64_t nnz) {
  extra = extrafor(nnz);
  freshend = blocks->nodes + nnz + extra;
  nfree = freshend - fresh;
}

bool Elim::addblock(int64_t n) {
  NodeBlock *b = envalloc<NodeBlock>(env, 1);
  PresolveNz *z = envalloc<PresolveNz>(env, static_cast<size_t>(n));
  if (!b || !z) {
    envfree(env, b);
    envfree(env, z);
    return false;
  }
  b->nodes = z;
  b->next = blocks;
  blocks = b;
  // What is left of the previous block joins the free list (already
  // counted in nfree); the new block is handed out in order.
  for (PresolveNz *y = fresh; y < freshend; y++) {
    y->col = -1;
    y->nextincol = freelist;
    freelist = y;
  }
  fresh = z;
  freshend = z + n;
  nfree += n;
  grown += n;
  return true;
}

void Elim::release() {
  envfree(env, rowhead);
  envfree(env, colhead);
  envfree(env, rcnt);
  envfree(env, ccnt);
  envfree(env, rflag);
  envfree(env, cflag);
  envfree(env, rb.head);
  envfree(env, rb.next);
  envfree(env, rb.prev);
  envfree(env, cb.head);
  envfree(env, cb.next);
  envfree(env, cb.prev);
  envfree(env, scatter);
  envfree(env, stamp);
  envfree(env, list);
  envfree(env, list2);
  envfree(env, side);
  while (blocks) {
    NodeBlock *b = blocks;
    blocks = b->next;
    envfree(env, b->nodes);
    envfree(env, b);
  }
}

// Unlinks the deleted nodes of row i's chain; returns the nodes visited.
int Elim::compactrow(int i) {
  int visited = 0;
  PresolveNz **at = &rowhead[i];
  while (PresolveNz *z = *at) {
    visited++;
    if (z->col >= 0) {
      at = &z->nextinrow;
      continue;
    }
    *at = z->nextinrow;
    if (z->row == DEAD_INROW) freenode(z);
    else z->row = DEAD_INCOL;
  }
  rflag[i] = 0;
  return visited;
}

int Elim::compactcol(int j) {
  int visited = 0;
  PresolveNz **at = &colhead[j];
  while (PresolveNz *z = *at) {
    visited++;
    if (z->col >= 0) {
      at = &z->nextincol;
      continue;
    }
    *at = z->nextincol;
    if (z->row == DEAD_INCOL) freenode(z);
    else z->row = DEAD_INROW;
  }
  cflag[j] = 0;
  return visited;
}

// Row i leaves the active matrix: its chain is never walked again, so
// every node in it is deleted and counts as out of the row chain. The
// columns of its live nodes are flagged; their counts are the caller's.
void Elim::abandonrow(int i) {
  PresolveNz *z = rowhead[i];
  while (z) {
    PresolveNz *nx = z->nextinrow;
    if (z->col >= 0) {
      cflag[z->col] = 1;
      z->col = -1;
      z->row = DEAD_INCOL;
    } else if (z->row == DEAD_INROW) {
      freenode(z);
    } else {
      z->row = DEAD_INCOL;
    }
    z = nx;
  }
  rowhead[i] = nullptr;
}

void Elim::abandoncol(int j) {
  PresolveNz *z = colhead[j];
  while (z) {
    PresolveNz *nx = z->nextincol;
    if (z->col >= 0) {
      rflag[z->row] = 1;
      z->col = -1;
      z->row = DEAD_INROW;
    } else if (z->row == DEAD_INCOL) {
      freenode(z);
    } else {
      z->row = DEAD_INROW;
    }
    z = nx;
  }
  colhead[j] = nullptr;
}

// Row i lost one entry: to the front of its new count, or dependent at 0.
void Elim::rowloses(int i) {
  rflag[i] = 1;
  if (--rcnt[i] == 0) {
    ndeprows++;
    return;
  }
  rb.insert(i, rcnt[i]);
}

void Elim::colloses(int j) {
  cflag[j] = 1;
  if (--ccnt[j] == 0) {
    ndepcols++;
    return;
  }
  cb.insert(j, ccnt[j]);
}

// Row i is dependent without a pivot; big its largest entry. A row whose
// entries are small but not negligible keeps its side out of reach of the
// removal test.
void Elim::elimrow(int i, double big) {
  rb.remove(i, rcnt[i]);
  int nlive = 0;
  for (PresolveNz *z = rowhead[i]; z; z = z->nextinrow)
    if (z->col >= 0) {
      cb.remove(z->col, ccnt[z->col]);
      list[nlive++] = z->col;
      Z--;
    }
  abandonrow(i);
  for (int t = 0; t < nlive; t++) colloses(list[t]);
  rcnt[i] = 0;
  ndeprows++;
  if (side && mode == 1 && big > 1e-10 && big < tau) side[i] = 100.0 * rho;
}

void Elim::elimcol(int j, double big) {
  cb.remove(j, ccnt[j]);
  int nlive = 0;
  for (PresolveNz *z = colhead[j]; z; z = z->nextincol)
    if (z->col >= 0) {
      rb.remove(z->row, rcnt[z->row]);
      list[nlive++] = z->row;
      Z--;
    }
  abandoncol(j);
  for (int t = 0; t < nlive; t++) rowloses(list[t]);
  ccnt[j] = 0;
  ndepcols++;
  if (side && mode == 2 && big > 1e-10 && big < tau) side[j] = 100.0 * rho;
}

// Compacts every flagged chain: afterwards every deleted node that left
// the active chains is free. Returns the nodes visited.
int Elim::gc() {
  int visited = 0;
  for (int j = 0; j < C; j++)
    if (cflag[j] && ccnt[j] > 0) visited += compactcol(j);
  for (int i = 0; i < R; i++)
    if (rflag[i] && rcnt[i] > 0) visited += compactrow(i);
  charge(visited);
  return visited;
}

// One Markowitz elimination step on the entry (p, q) of value a, both of
// count 2 or more (singletons have their own walks below). The rows of the
// pivot column and the columns of the pivot row leave their buckets, the
// Schur complement is updated (walking whichever side is shorter), and
// they come back with their new counts.
int Elim::pivot(int p, int q, double a) {
  int r = rcnt[p], c = ccnt[q];
  double f = static_cast<double>(r - 1) * (c - 1);
  if (limits && f > fillmax) return GIVEUP;
  if (f >= nfree) {
    gc();
    if (f >= nfree) {
      int64_t add = std::max<int64_t>(static_cast<int64_t>(2 * f), extra);
      if (limits && static_cast<double>(grown + add) > growmax) return GIVEUP;
      if (!addblock(add)) return OOM;
    }
  }
  charge(20.0 * r * c);
  gavg = 0.98 * gavg + 0.02 * r * c;
  if (lp) {
    lp->runiters = npiv;
    if (gavg > 100000 && lp->markowitztol < 0.5) u = lp->markowitztol = 0.5;
  }
  if (r > 1 && c > 1 && !scatter) {
    scatter = envzalloc<PresolveNz *>(env, scratchdim);
    stamp = envzalloc<int64_t>(env, scratchdim);
    if (!scatter || !stamp) return OOM;
  }
  rb.remove(p, r);
  cb.remove(q, c);
  // Rows of the pivot column and columns of the pivot row, out of their
  // buckets; the sides follow the elimination. The update below changes
  // neither the pivot row nor the pivot column, so the two lists hold
  // what is left of them afterwards too.
  int64_t T = 0, S = 0;
  int nrows = 0, ncols = 0;
  for (PresolveNz *z = colhead[q]; z; z = z->nextincol) {
    if (z->col < 0 || z->row == p) continue;
    int i = z->row;
    list[nrows++] = i;
    rb.remove(i, rcnt[i]);
    T += rcnt[i];
    if (mode == 1 && side) side[i] -= side[p] * z->value / a;
  }
  for (PresolveNz *z = rowhead[p]; z; z = z->nextinrow) {
    if (z->col < 0 || z->col == q) continue;
    int j = z->col;
    list2[ncols++] = j;
    cb.remove(j, ccnt[j]);
    S += ccnt[j];
    if (mode == 2 && side) side[j] -= side[q] * z->value / a;
  }
  // The Schur complement a_ij -= a_pj a_iq / a_pq.
  auto update = [&](PresolveNz *z, int i, int j, double delta) {
    if (z) {
      z->value += delta;
      if (std::fabs(z->value) < eps0) {
        z->col = -1;
        z->row = DEAD_BOTH;
        rflag[i] = cflag[j] = 1;
        rcnt[i]--;
        ccnt[j]--;
        Z--;
      }
    } else if (std::fabs(delta) >= eps0) {
      link(takenode(), i, j, delta);
      rcnt[i]++;
      ccnt[j]++;
      Z++;
    }
  };
  // The pivot row (or column) is scattered once; each row of the pivot
  // column (or column of the pivot row) is then walked once for the
  // entries it has, and the pivot row (column) once more for the fill,
  // created in the order of the pivot row (column) as entries it lacks.
  if (r > 1 && c > 1) {
    if (T < S) {
      for (PresolveNz *zp = rowhead[p]; zp; zp = zp->nextinrow)
        if (zp->col >= 0 && zp->col != q) scatter[zp->col] = zp;
      for (PresolveNz *zi = colhead[q]; zi; zi = zi->nextincol) {
        if (zi->col < 0 || zi->row == p) continue;
        int i = zi->row;
        double mult = zi->value / a;
        int64_t mark = ++stampnow;
        int met = 0;  // distinct columns of the pivot row met in row i
        for (PresolveNz *z = rowhead[i]; z; z = z->nextinrow) {
          int j = z->col;
          if (j < 0 || !scatter[j]) continue;
          met += stamp[j] != mark;
          stamp[j] = mark;
          update(z, i, j, -scatter[j]->value * mult);
        }
        if (met == ncols) continue;  // row i holds them all: no fill
        for (PresolveNz *zp = rowhead[p]; zp; zp = zp->nextinrow) {
          int j = zp->col;
          if (j < 0 || j == q || stamp[j] == mark) continue;
          update(nullptr, i, j, -zp->value * mult);
        }
      }
      for (PresolveNz *zp = rowhead[p]; zp; zp = zp->nextinrow)
        if (zp->col >= 0) scatter[zp->col] = nullptr;
    } else {
      for (PresolveNz *zq = colhead[q]; zq; zq = zq->nextincol)
        if (zq->col >= 0 && zq->row != p) scatter[zq->row] = zq;
      for (PresolveNz *zj = rowhead[p]; zj; zj = zj->nextinrow) {
        if (zj->col < 0 || zj->col == q) continue;
        int j = zj->col;
        double apj = zj->value;
        int64_t mark = ++stampnow;
        int met = 0;  // distinct rows of the pivot column met in column j
        for (PresolveNz *z = colhead[j]; z; z = z->nextincol) {
          if (z->col < 0) continue;
          int i = z->row;
          if (!scatter[i]) continue;
          met += stamp[i] != mark;
          stamp[i] = mark;
          update(z, i, j, -apj * scatter[i]->value / a);
        }
        if (met == nrows) continue;  // column j holds them all: no fill
        for (PresolveNz *zq = colhead[q]; zq; zq = zq->nextincol) {
          if (zq->col < 0) continue;
          int i = zq->row;
          if (i == p || stamp[i] == mark) continue;
          update(nullptr, i, j, -apj * zq->value / a);
        }
      }
      for (PresolveNz *zq = colhead[q]; zq; zq = zq->nextincol)
        if (zq->col >= 0) scatter[zq->row] = nullptr;
    }
  }
  // The pivot row and column leave; their other items lose one entry.
  abandoncol(q);
  for (int t = 0; t < nrows; t++) rowloses(list[t]);
  abandonrow(p);
  for (int t = 0; t < ncols; t++) colloses(list2[t]);
  rcnt[p] = ccnt[q] = -1;
  npiv++;
  Z -= r + c - 1;
  if (lp) lp->runiters = npiv;
  return 0;
}

// The pivot on the only entry of column q, in row p: what pivot() does
// when the column has one entry, in one walk of the row. Each other column
// of the row leaves its bucket and returns to the front of the bucket of
// its new count at once; a removal and an insertion of two different items
// commute, so the buckets end as they would after all removals and then
// all insertions in row order.
void Elim::pivotcolsingleton(int p, int q, double a) {
  int r = rcnt[p];
  charge(10.0 * r);
  rb.remove(p, r);
  cb.remove(q, 1);
  abandoncol(q);
  double sq = mode == 2 && side ? side[q] : 0.0;
  int dep = 0, low = cb.lowest;
  for (PresolveNz *z = rowhead[p], *nx; z; z = nx) {
    nx = z->nextinrow;
    int j = z->col;
    if (j < 0) {
      if (z->row == DEAD_INROW) freenode(z);
      else z->row = DEAD_INCOL;
      continue;
    }
    cb.remove(j, ccnt[j]);
    if (mode == 2 && side) side[j] -= sq * z->value / a;
    z->col = -1;
    z->row = DEAD_INCOL;
    cflag[j] = 1;
    cb.lose(j, ccnt, dep, low);
  }
  ndepcols += dep;
  cb.lowest = low;
  rowhead[p] = nullptr;
  rcnt[p] = ccnt[q] = -1;
  npiv++;
  Z -= r;
  if (lp) lp->runiters = npiv;
}

// The pivot on the only entry of row p, in column q: the mirror of
// pivotcolsingleton over the rows of the column.
void Elim::pivotrowsingleton(int p, int q, double a) {
  int c = ccnt[q];
  charge(10.0 * c);
  rb.remove(p, 1);
  cb.remove(q, c);
  double sp = mode == 1 && side ? side[p] : 0.0;
  int dep = 0, low = rb.lowest;
  for (PresolveNz *z = colhead[q], *nx; z; z = nx) {
    nx = z->nextincol;
    if (z->col < 0) {
      if (z->row == DEAD_INCOL) freenode(z);
      else z->row = DEAD_INROW;
      continue;
    }
    int i = z->row;
    z->col = -1;
    z->row = DEAD_INROW;
    rflag[i] = 1;
    if (i == p) continue;
    rb.remove(i, rcnt[i]);
    if (mode == 1 && side) side[i] -= sp * z->value / a;
    rb.lose(i, rcnt, dep, low);
  }
  ndeprows += dep;
  rb.lowest = low;
  colhead[q] = nullptr;
  abandonrow(p);
  rcnt[p] = ccnt[q] = -1;
  npiv++;
  Z -= c;
  if (lp) lp->runiters = npiv;
}

// Singleton columns first, then one singleton row at a time.
void Elim::singletons() {
  for (;;) {
    int q = cb.head[0];
    if (q >= 0) {
      if (cflag[q]) compactcol(q);
      PresolveNz *z = colhead[q];
      while (z && z->col < 0) z = z->nextincol;
      double a = std::fabs(z->value);
      if (a < tau && reccols) {
        charge(10.0 * rcnt[z->row]);
        elimcol(q, a);
      } else {
        pivotcolsingleton(z->row, q, z->value);
      }
      continue;
    }
    int p = R > 0 ? rb.head[0] : -1;
    if (p < 0) return;
    if (rflag[p]) compactrow(p);
    PresolveNz *z = rowhead[p];
    while (z && z->col < 0) z = z->nextinrow;
    double a = std::fabs(z->value);
    if (a < tau && recrows) {
      charge(10.0 * ccnt[z->col]);
      elimrow(p, a);
    } else {
      pivotrowsingleton(p, z->col, z->value);
    }
  }
}

// One Markowitz step: a pivot of small cost among a few short items, or a
// dependent item found on the way. 1 when nothing was left to do.
int Elim::markowitz() {
  int bc = cb.smallest(), br = rb.smallest();
  if (bc == 0 || br == 0) return 1;
  int m = std::min(activerows(), activecols());
  double L = static_cast<double>(bc - 1) * (br - 1);
  int K = std::min(m, std::max(8, std::min(bc - 1, br - 1) / 2));
  int k = std::min(bc - 1, br - 1);
  int bi = -1, bj = -1;
  double bestcost = 1e300, bestratio = 0.0, bestval = 0.0;
  int examined = 0;
  int deprow = -1, depcol = -1;
  double depbig = 0.0;
  bool stop = false;
  auto consider = [&](int i, int j, double cost, double v, double M) {
    double ratio = std::fabs(v) / M;
    if ((cost < bestcost && std::fabs(v) > u * M) || (cost == bestcost && ratio > bestratio)) {
      bi = i;
      bj = j;
      bestval = v;
      bestcost = cost;
      bestratio = ratio;
    }
  };
  for (; k < m && !stop; k++) {
    // Columns of count k + 1.
    if (k + 1 <= cb.maxcount && cb.head[k] >= 0) {
      int first = cb.head[k], q = first;
      do {
        int nx = cb.next[q];
        compactcol(q);
        double M = colmax(q);
        if (M < tau && reccols) {
          depcol = q;
          depbig = M;
          stop = true;
          break;
        }
        if (M >= eps0) {
          for (PresolveNz *z = colhead[q]; z; z = z->nextincol)
            if (z->col >= 0) consider(z->row, q, static_cast<double>(rcnt[z->row] - 1) * k, z->value, M);
          examined++;
        }
        if ((examined >= K && bi >= 0) || bestcost <= L) {
          cb.head[k] = nx;
          stop = true;
          break;
        }
        q = nx;
      } while (q != first);
    }
    if (stop) break;
    if (k + 1 <= rb.maxcount && rb.head[k] >= 0) {
      int first = rb.head[k], p = first;
      do {
        int nx = rb.next[p];
        compactrow(p);
        double M = rowmax(p);
        if (M < tau && recrows) {
          deprow = p;
          depbig = M;
          stop = true;
          break;
        }
        for (PresolveNz *z = rowhead[p]; z; z = z->nextinrow)
          if (z->col >= 0) consider(p, z->col, static_cast<double>(ccnt[z->col] - 1) * k, z->value, M);
        examined++;
        if ((examined >= K && bi >= 0) || bestcost <= L) {
          rb.head[k] = nx;
          stop = true;
          break;
        }
        p = nx;
      } while (p != first);
    }
    if (stop) break;
  }
  charge(10.0 * k * examined);
  if (depcol >= 0) {
    elimcol(depcol, depbig);
    return 0;
  }
  if (deprow >= 0) {
    elimrow(deprow, depbig);
    return 0;
  }
  if (bi < 0) return 1;
  return pivot(bi, bj, bestval);
}

// ---- The presolve modes ---------------------------------------------------------

bool livecol(const PresolveModel *pm, int j) { return pm->colcnt[j] >= 0; }
bool liverow(const PresolveModel *pm, int r) { return pm->rowcnt[r] >= 0; }

// Calls f(column, value) for every live entry of row r, in either form.
// The compressed row is read through locals: f stores through pointers the
// compiler cannot tell apart from the model's.
template <class F> void eachrowentry(const PresolveModel *pm, int r, F f) {
  if (pm->compressed) {
    const int32_t *ind = pm->rowind, *cnt = pm->colcnt;
    const double *val = pm->rowval;
    for (int64_t e = pm->rowbeg[r], end = e + pm->rowlen[r]; e < end; e++) {
      int j = ind[e];
      if (j != -1 && cnt[j] >= 0) f(j, val[e]);
    }
  } else {
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
      if (z->col >= 0 && livecol(pm, z->col)) f(z->col, z->value);
  }
}

struct PresolveRun {
  PresolveModel *pm;
  Env *env;
  Elim el;
  int32_t *local = nullptr;  // model item of each local row (mode 1) or column (mode 2)
  bool dense = false;        // S1 instead of S2 as the stop test
  bool light = false;
  double startwork = 0;
  int stopped = 0;

  int build(int mode);
  int finish(int mode);
  int run(int mode, WorkTimer *timer);
  int setaside();
  bool lightabort(int iter);
};

// The active matrix: equality rows against every column (mode 1), or every
// row against the free continuous columns (mode 2); nodes of a row lie
// next to each other.
int PresolveRun::build(int mode) {
  int m = pm->nrows, n = pm->ncols;
  int32_t *num = envalloc<int32_t>(env, static_cast<size_t>(mode == 1 ? m : n) + 1);
  if (!num) return OOM;
  EnvGuard g(env, num);
  int q = 0;
  if (mode == 1) {
    for (int r = 0; r < m; r++) num[r] = pm->sense[r] == '=' && pm->rowcnt[r] > 0 ? q++ : -1;
  } else {
    // The bounds first: most columns have one.
    for (int j = 0; j < n; j++) {
      bool free = pm->lb[j] <= -1e30 && pm->ub[j] >= 1e30 && pm->colcnt[j] >= 1 && pm->colflags[j] == 0;
      num[j] = free && (!pm->coltype || pm->coltype[j] == 'C') ? q++ : -1;
    }
  }
  el.charge(3.0 * static_cast<double>(pm->nnz));
  if (q == 0) return 0;
  int nr = mode == 1 ? q : m, nc = mode == 1 ? n : q;
  // The free columns mark the rows they meet; the other rows hold no entry
  // of theirs, so the two walks over the rows pass them by.
  uint8_t *meets = nullptr;
  if (mode == 2 && pm->compressed) {
    meets = envzalloc<uint8_t>(env, static_cast<size_t>(m) + 1);
    if (!meets) return OOM;
    for (int j = 0; j < n; j++) {
      if (num[j] < 0) continue;
      for (int64_t e = pm->colbeg[j], end = e + pm->collen[j]; e < end; e++) {
        int r = pm->colind[e];
        if (r != -1 && liverow(pm, r)) meets[r] = 1;
      }
    }
  }
  EnvGuard gm(env, meets);
  auto skiprow = [&](int r) { return !liverow(pm, r) || (mode == 1 && num[r] < 0) || (meets && !meets[r]); };
  // The pool is first sized by the slots of the compressed rows (the walk
  // below meets no more entries), then fitted to the entries counted while
  // they are linked; linked rows are counted first.
  int64_t upper = 0;
  for (int r = 0; r < m; r++) {
    if (skiprow(r)) continue;
    if (pm->compressed) {
      upper += pm->rowlen[r];
      continue;
    }
    eachrowentry(pm, r, [&](int j, double) {
      if (mode == 1 || num[j] >= 0) upper++;
    });
  }
  if (int rc = el.alloc(nr, nc, upper)) return rc;
  local = envalloc<int32_t>(env, static_cast<size_t>(q) + 1);
  el.side = envalloc<double>(env, static_cast<size_t>(q) + 1);
  if (!local || !el.side) return OOM;
  if (mode == 1) {
    for (int r = 0; r < m; r++)
      if (num[r] >= 0) {
        local[num[r]] = r;
        el.side[num[r]] = pm->rhs[r];
      }
  } else {
    for (int j = 0; j < n; j++)
      if (num[j] >= 0) {
        local[num[j]] = j;
        el.side[num[j]] = pm->obj[j];
      }
  }
  // Rows in reverse so that each chain lists its entries in index order.
  // Entries below the drop tolerance are counted but not linked.
  // No node was freed yet: they come from the block in order, as
  // takenode would hand them out; the arrays and the next node are held in
  // locals, which the stores into the nodes and chains cannot change.
  int64_t nnz = 0;
  PresolveNz *next = el.fresh, **rowhead = el.rowhead, **colhead = el.colhead;
  int32_t *rcnt = el.rcnt, *ccnt = el.ccnt;
  const double eps0 = el.eps0;
  for (int r = m - 1; r >= 0; r--) {
    if (skiprow(r)) continue;
    int i = mode == 1 ? num[r] : r;
    eachrowentry(pm, r, [&](int j, double v) {
      int lj = mode == 1 ? j : num[j];
      if (lj < 0) return;
      nnz++;
      if (std::fabs(v) < eps0) return;
      Elim::linkinto(rowhead, colhead, next++, i, lj, v);
      rcnt[i]++;
      ccnt[lj]++;
    });
  }
  int64_t linked = next - el.fresh;
  el.fresh = next;
  el.nfree -= linked;
  el.Z += linked;
  el.fitpool(nnz);
  for (int i = 0; i < nr; i++) {
    if (el.rcnt[i] == 0) el.ndeprows++;
    else el.rb.insert(i, el.rcnt[i]);
  }
  for (int j = 0; j < nc; j++) {
    if (el.ccnt[j] == 0) el.ndepcols++;
    else el.cb.insert(j, el.ccnt[j]);
  }
  return 0;
}

// Rows that meet a very dense column stay in the model untouched.
int PresolveRun::setaside() {
  int marked = 0;
  for (int i = 0; i < el.R; i++) {
    if (el.rcnt[i] <= 0) continue;
    bool touches = false;
    for (PresolveNz *z = el.rowhead[i]; z && !touches; z = z->nextinrow)
      if (z->col >= 0 && el.ccnt[z->col] > 3000) touches = true;
    if (!touches) continue;
    el.elimrow(i, 0.0);
    el.side[i] = 100.0 * el.rho;
    marked++;
  }
  return marked;
}

bool PresolveRun::lightabort(int iter) {
  if (!light) return false;
  double work = el.counter ? el.counter->work : 0.0;
  if (work - startwork <= 0.1 * pm->worklimit || iter >= el.R / 2) return false;
  pm->nmadeeq = pm->nrowsdel = pm->ncolsdel = 0;
  return true;
}

// Acts on what the elimination found.
int PresolveRun::finish(int mode) {
  double rho = el.rho;
  if (mode == 1) {
    int removed = 0;
    for (int i = 0; i < el.R; i++) {
      if (el.rcnt[i] != 0) continue;
      double s = std::fabs(el.side[i]);
      int r = local[i];
      if (s <= rho) {
        if (pm->compressed) {
          prepremoverowarr(pm, r);
          removed++;
        } else {
          prepremoverow(pm, r);
          pm->rowcnt[r] = -2;
        }
      } else if (s >= 1000.0 * rho) {
        pm->verdict[0] = r;
        pm->verdict[2] = r;
        pm->nrowsdel += removed;
        return 3;
      }
    }
    pm->nrowsdel += removed;
    return 0;
  }
  double inf = env->TORV_PAR_INFBOUND;
  for (int j = 0; j < el.C; j++) {
    if (el.ccnt[j] != 0) continue;
    double s = std::fabs(el.side[j]);
    int col = local[j];
    if (s <= rho) {
      int rc = pm->compressed ? prepfixcolarr(env, pm, col, 1, 0.0, inf) : prepfixcol(env, pm, col, 1, 0.0, inf);
      if (rc) return rc;
    } else if (s >= 1000.0 * rho) {
      pm->verdict[0] = col;
      return 5;
    }
  }
  return 0;
}

int PresolveRun::run(int mode, WorkTimer *timer) {
  if (int rc = build(mode)) return rc;
  if (el.R == 0 || el.C == 0) return 0;
  double big = std::max(2.0 * pm->ncols, static_cast<double>(pm->nnz));
  el.limits = true;
  el.fillmax = 2.0 * big;
  el.growmax = (pm->nnz > 1e8 ? 5.0 : 10.0) * big;
  dense = env->PreDepRow == -1;
  light = pm->mode == 0 && pm->matclass == PMC_NETWORK && (env->Presolve == 1 || env->Presolve == -1);
  if (light) {
    double ranges = prepkeepsplitrows(env, pm) ? pm->nsplit : 0;
    light = pm->ncolsdel <= std::min(5.0, 1e-4 * pm->ncols) &&
            pm->nrowsdel + ranges <= std::min(5.0, 1e-4 * pm->nrows);
  }
  startwork = el.counter ? el.counter->work : 0.0;
  bool first = true;
  for (int iter = 0;; iter++) {
    if (timer && worktimerbudgetspent(timer, el.counter)) break;
    if (iter % 100 == 0) {
      if (int rc = presolveprogress(env, pm)) return rc;
      if (int rc = presolvecheck(env, pm, nullptr)) return rc;
      if (pm->steplimit < 0) break;
      if (lightabort(iter)) return PREP_BYPASS;
    }
    el.singletons();
    int Rp = el.activerows(), Cp = el.activecols(), m = std::min(Rp, Cp);
    if (m <= 0) break;
    double Z = static_cast<double>(el.Z);
    auto s1 = [&] { return std::max(100, el.ndeprows) < Rp && (Z > 8.0 * Rp * Rp || Z > 0.3 * Rp * Cp); };
    auto s2 = [&] { return Z > 0.3 * Rp * Cp; };
    if (first) {
      first = false;
      if (mode == 1 && env->PreDepRow == -1 && m > 3000 && setaside() > 0) {
        if (std::min(el.activerows(), el.activecols()) <= 0) break;
        continue;
      }
    }
    if (m > 50 && (dense ? s1() : s2())) break;
    int rc = el.markowitz();
    if (rc == GIVEUP) return 0;
    if (rc == 1) break;
    if (rc) return rc;
  }
  return finish(mode);
}

// ---- Start-basis mode -----------------------------------------------------------

constexpr bool ORDERED_PHASE = true;

struct BasisRun {
  InitBasisRequest *req;
  Env *env;
  Elim el;
  LpWork *lp;
  int n = 0, m = 0;
  bool densefinish = false;

  int build();
  int poll(int *stop);
  int dense(int *stop);
  int ordered();
  int install();
  int run();
};

int BasisRun::build() {
  const ProblemData *pd = req->matrix;
  m = pd->numconstrs;
  n = pd->numvars;
  int64_t nnz = 0;
  for (int k = 0; k < req->ncand; k++) {
    int v = req->cand[k];
    nnz += v < n ? pd->vlen[v] : 1;
  }
  el.charge(3.0 * static_cast<double>(nnz));
  if (int rc = el.alloc(m, req->ncand, nnz)) return rc;
  // Column-major candidates; chains of each column come out in row order.
  for (int k = req->ncand - 1; k >= 0; k--) {
    int v = req->cand[k];
    if (v >= n) {
      el.link(el.takenode(), v - n, k, 1.0);
      el.rcnt[v - n]++;
      el.ccnt[k]++;
      el.Z++;
      continue;
    }
    for (int64_t e = pd->vbeg[v] + pd->vlen[v] - 1; e >= pd->vbeg[v]; e--) {
      double a = pd->vval[e];
      if (std::fabs(a) < el.eps0) continue;
      int i = pd->vind[e];
      el.link(el.takenode(), i, k, a);
      el.rcnt[i]++;
      el.ccnt[k]++;
      el.Z++;
    }
  }
  for (int i = 0; i < m; i++) {
    if (el.rcnt[i] == 0) el.ndeprows++;
    else el.rb.insert(i, el.rcnt[i]);
  }
  for (int k = 0; k < req->ncand; k++) {
    if (el.ccnt[k] == 0) el.ndepcols++;
    else el.cb.insert(k, el.ccnt[k]);
  }
  return 0;
}

// The user callback, the limits and the progress line; *stop is set when
// a limit ended the search (its code is the record's status).
int BasisRun::poll(int *stop) {
  *stop = 0;
  if (hasactivecallback(env)) {
    int rc = invokecb(env, nullptr, CB_SIMPLEX, nullptr, 0, el.counter ? &el.counter->work : nullptr);
    if (rc) return rc;
  }
  double work = el.counter ? el.counter->work : 0.0;
  if (int code = checklimits(env, el.counter)) {
    lp->status = code;
    *stop = 1;
    return 0;
  }
  if (work > env->TORV_PAR_VTIMELIMIT) {
    lp->status = STATUS_TIME_LIMIT;
    *stop = 1;
    return 0;
  }
  logsimplexline(lp, LOG_ITERATION, 0, el.counter, lp->itercount + lp->runiters, lp->objval, lp->primalinf,
                 lp->dualinf);
  return 0;
}

// The remainder the elimination found dense, factorised as a dense block:
// by LAPACK with appended unit columns scaled by the pivot tolerance when
// it is large and allowed, else by elimination with full row search.
int BasisRun::dense(int *stop) {
  *stop = 0;
  int nc = 0, nr = 0;
  for (int k = 0; k < el.C; k++) {
    if (el.ccnt[k] <= 0) continue;
    el.compactcol(k);
    if (el.colmax(k) <= el.tau) el.elimcol(k, 0.0);
  }
  int32_t *cols = envalloc<int32_t>(env, static_cast<size_t>(el.C) + 1);
  int32_t *rows = envalloc<int32_t>(env, static_cast<size_t>(el.R) + 1);
  int32_t *rowpos = envalloc<int32_t>(env, static_cast<size_t>(el.R) + 1);
  EnvGuard g1(env, cols), g2(env, rows), g3(env, rowpos);
  if (!cols || !rows || !rowpos) return OOM;
  for (int k = 0; k < el.C; k++)
    if (el.ccnt[k] > 0) cols[nc++] = k;
  for (int i = 0; i < el.R; i++) {
    rowpos[i] = -1;
    if (el.rcnt[i] > 0) {
      rowpos[i] = nr;
      rows[nr++] = i;
    }
  }
  if (nc == 0 || nr == 0) return 0;
  if (std::max(nr, nc) > 1000 && lp->markowitztol < 0.5) el.u = lp->markowitztol = 0.5;
  if (req->augment && el.tau <= 0.1 && std::min(nr, nc) > 1000) {
    int M = nc + nr, N = nr;
    double *A = envzalloc<double>(env, static_cast<size_t>(M) * N);
    int *piv = envalloc<int>(env, static_cast<size_t>(N));
    int32_t *map = envalloc<int32_t>(env, static_cast<size_t>(M));
    EnvGuard h1(env, A), h2(env, piv), h3(env, map);
    if (!A || !piv || !map) return OOM;
    for (int t = 0; t < nc; t++)
      for (PresolveNz *z = el.colhead[cols[t]]; z; z = z->nextincol)
        if (z->col >= 0) A[t + static_cast<size_t>(rowpos[z->row]) * M] = z->value;
    for (int k = 0; k < nr; k++) A[nc + k + static_cast<size_t>(k) * M] = el.tau;
    int info = 0;
    {
      BlasLock lock;
      dgetrf_(&M, &N, A, &M, piv, &info);
    }
    if (el.counter) el.counter->work += static_cast<double>(M) * N * N;
    for (int i = 0; i < M; i++) map[i] = i;
    for (int k = 0; k < N; k++) std::swap(map[k], map[piv[k] - 1]);
    for (int k = 0; k < nr; k++) {
      if (map[k] >= nc) continue;
      el.ccnt[cols[map[k]]] = -1;
      el.rcnt[rows[k]] = -1;
      el.npiv++;
    }
    lp->runiters = el.npiv;
    return 0;
  }
  // Row-major in-place elimination.
  double *A = envzalloc<double>(env, static_cast<size_t>(nr) * nc);
  EnvGuard h(env, A);
  if (!A) return OOM;
  for (int t = 0; t < nc; t++)
    for (PresolveNz *z = el.colhead[cols[t]]; z; z = z->nextincol)
      if (z->col >= 0) A[static_cast<size_t>(rowpos[z->row]) * nc + t] = z->value;
  int32_t *rp = rowpos;  // dense row order: rp[s] is the dense row at position s
  int32_t *cp = envalloc<int32_t>(env, static_cast<size_t>(nc));
  EnvGuard h4(env, cp);
  if (!cp) return OOM;
  for (int i = 0; i < nr; i++) rp[i] = i;
  for (int t = 0; t < nc; t++) cp[t] = t;
  auto at = [&](int di, int dt) -> double & { return A[static_cast<size_t>(di) * nc + dt]; };
  int sr = 0, sc = 0;
  for (int step = 0; sr < nr && sc < nc; step++) {
    if (step % 10 == 0) {
      if (int rc = poll(stop)) return rc;
      if (*stop) return 0;
    }
    if (el.counter) el.counter->work += static_cast<double>(nr - sr) * (nc - sc);
    int best = -1;
    double bestmax = 0.0;
    for (int s = sr; s < nr; s++) {
      double mx = 0.0;
      for (int t = sc; t < nc; t++) mx = std::max(mx, std::fabs(at(rp[s], cp[t])));
      if (mx < el.tau) {
        std::swap(rp[s], rp[sr]);
        if (best == sr) best = s;
        sr++;
        continue;
      }
      if (mx > bestmax) {
        bestmax = mx;
        best = s;
      }
    }
    if (best < 0) break;
    int pc = -1;
    for (int t = sc; t < nc; t++)
      if (std::fabs(at(rp[best], cp[t])) > 0.9999999999 * bestmax) {
        pc = t;
        break;
      }
    std::swap(rp[best], rp[sr]);
    std::swap(cp[pc], cp[sc]);
    int prow = rp[sr], pcol = cp[sc];
    el.rcnt[rows[prow]] = -1;
    el.ccnt[cols[pcol]] = -1;
    el.npiv++;
    lp->runiters = el.npiv;
    double a = at(prow, pcol);
    for (int s = sr + 1; s < nr; s++) {
      double v = at(rp[s], pcol);
      if (std::fabs(v) < 1e-13) continue;
      double f = v / a;
      for (int t = sc; t < nc; t++) at(rp[s], cp[t]) -= f * at(prow, cp[t]);
    }
    sr++;
    sc++;
  }
  return 0;
}

// The ordered second phase: the sparse remainder, without its very dense
// rows and its rows and columns that hold no usable entry, is eliminated
// item by item (columns when the block is wider than tall, else rows) in a
// minimum-degree order of the items' intersection graph. Each item is
// brought up to date left-looking through the multipliers of the earlier
// pivots that its pattern reaches, then pivots on its sparsest index among
// the entries close to its largest one.
int BasisRun::ordered() {
  lp->runiters = el.npiv;
  const int R = el.R, C = el.C;
  // 1. Dense rows and rows or columns without a usable entry leave.
  const int dense = std::max(16, static_cast<int>(10.0 * std::sqrt(static_cast<double>(R))));
  for (int i = 0; i < R; i++) {
    if (el.rcnt[i] <= 0) continue;
    if (el.rcnt[i] > dense) el.rcnt[i] = 0;
  }
  for (int k = 0; k < C; k++) {
    if (el.ccnt[k] <= 0) continue;
    bool usable = false;
    for (PresolveNz *z = el.colhead[k]; z && !usable; z = z->nextincol)
      if (z->col >= 0 && el.rcnt[z->row] > 0 && std::fabs(z->value) > el.tau) usable = true;
    if (!usable) el.ccnt[k] = 0;
  }
  for (int i = 0; i < R; i++) {
    if (el.rcnt[i] <= 0) continue;
    bool usable = false;
    for (PresolveNz *z = el.rowhead[i]; z && !usable; z = z->nextinrow)
      if (z->col >= 0 && el.ccnt[z->col] > 0 && std::fabs(z->value) > el.tau) usable = true;
    if (!usable) el.rcnt[i] = 0;
  }
  // 2. Local numbering of the block.
  size_t ur = static_cast<size_t>(R), uc = static_cast<size_t>(C);
  int32_t *rloc = envalloc<int32_t>(env, ur + 1), *cloc = envalloc<int32_t>(env, uc + 1);
  int32_t *rglob = envalloc<int32_t>(env, ur + 1), *cglob = envalloc<int32_t>(env, uc + 1);
  EnvGuard g1(env, rloc), g2(env, cloc), g3(env, rglob), g4(env, cglob);
  if (!rloc || !cloc || !rglob || !cglob) return OOM;
  int nr = 0, nc = 0;
  for (int i = 0; i < R; i++) {
    rloc[i] = el.rcnt[i] > 0 ? nr : -1;
    if (el.rcnt[i] > 0) rglob[nr++] = i;
  }
  for (int k = 0; k < C; k++) {
    cloc[k] = el.ccnt[k] > 0 ? nc : -1;
    if (el.ccnt[k] > 0) cglob[nc++] = k;
  }
  if (nr == 0 || nc == 0) return install();
  // The block column-wise (items = columns) or row-wise (items = rows).
  const bool colitems = nr < nc;
  const int ni = colitems ? nc : nr, n2 = colitems ? nr : nc;
  int64_t Z = 0;
  for (int t = 0; t < nc; t++)
    for (PresolveNz *z = el.colhead[cglob[t]]; z; z = z->nextincol)
      if (z->col >= 0 && rloc[z->row] >= 0) Z++;
  size_t un = static_cast<size_t>(ni), u2 = static_cast<size_t>(n2);
  int64_t *ibeg = envalloc<int64_t>(env, un + 1);
  int32_t *iind = envalloc<int32_t>(env, static_cast<size_t>(Z) + 1);
  double *ival = envalloc<double>(env, static_cast<size_t>(Z) + 1);
  int64_t *xbeg = envzalloc<int64_t>(env, u2 + 1);  // transposed pattern
  int32_t *xind = envalloc<int32_t>(env, static_cast<size_t>(Z) + 1);
  EnvGuard h1(env, ibeg), h2(env, iind), h3(env, ival), h4(env, xbeg), h5(env, xind);
  if (!ibeg || !iind || !ival || !xbeg || !xind) return OOM;
  {
    // Fill by columns of the block, then transpose when the items are rows.
    int64_t *cb = colitems ? ibeg : xbeg;
    int32_t *ci = colitems ? iind : xind;
    int64_t e = 0;
    double *cv = colitems ? ival : nullptr;
    double *tmp = nullptr;
    if (!colitems) {
      tmp = envalloc<double>(env, static_cast<size_t>(Z) + 1);
      if (!tmp) return OOM;
      cv = tmp;
    }
    EnvGuard h6(env, tmp);
    for (int t = 0; t < nc; t++) {
      cb[t] = e;
      for (PresolveNz *z = el.colhead[cglob[t]]; z; z = z->nextincol)
        if (z->col >= 0 && rloc[z->row] >= 0) {
          ci[e] = rloc[z->row];
          cv[e++] = z->value;
        }
    }
    cb[nc] = e;
    // The other orientation: counts, starts, scatter.
    int64_t *ob = colitems ? xbeg : ibeg;
    int32_t *oi = colitems ? xind : iind;
    int no = nr;
    for (int v = 0; v <= no; v++) ob[v] = 0;
    for (int64_t q = 0; q < e; q++) ob[ci[q] + 1]++;
    for (int v = 0; v < no; v++) ob[v + 1] += ob[v];
    int32_t *fill = envalloc<int32_t>(env, static_cast<size_t>(no) + 1);
    EnvGuard h7(env, fill);
    if (!fill) return OOM;
    for (int v = 0; v < no; v++) fill[v] = 0;
    for (int t = 0; t < nc; t++)
      for (int64_t q = cb[t]; q < cb[t + 1]; q++) {
        int v = ci[q];
        int64_t pos = ob[v] + fill[v]++;
        oi[pos] = t;
        if (!colitems) ival[pos] = cv[q];
      }
  }
  el.charge(4.0 * static_cast<double>(Z + nr + nc));
  // 3. The items' intersection graph and its minimum-degree order.
  int32_t *mark = envalloc<int32_t>(env, un + 1);
  int64_t *gbeg = envalloc<int64_t>(env, un + 1);
  EnvGuard k1(env, mark), k2(env, gbeg);
  if (!mark || !gbeg) return OOM;
  for (int v = 0; v < ni; v++) mark[v] = -1;
  double gwork = 0.0;
  gbeg[0] = 0;
  for (int v = 0; v < ni; v++) {
    int64_t deg = 0;
    mark[v] = v;
    for (int64_t q = ibeg[v]; q < ibeg[v + 1]; q++)
      for (int64_t r = xbeg[iind[q]]; r < xbeg[iind[q] + 1]; r++)
        if (mark[xind[r]] != v) {
          mark[xind[r]] = v;
          deg++;
        }
    double len = static_cast<double>(ibeg[v + 1] - ibeg[v]);
    gwork += 4.0 * len * len;
    gbeg[v + 1] = gbeg[v] + deg;
  }
  if (el.counter) el.counter->work += gwork;
  int *gadj = envalloc<int>(env, static_cast<size_t>(gbeg[ni]) + 1);
  int *order = envalloc<int>(env, un + 1);
  EnvGuard k3(env, gadj), k4(env, order);
  if (!gadj || !order) return OOM;
  for (int v = 0; v < ni; v++) mark[v] = -1;
  for (int v = 0; v < ni; v++) {
    int64_t pos = gbeg[v];
    mark[v] = v;
    for (int64_t q = ibeg[v]; q < ibeg[v + 1]; q++)
      for (int64_t r = xbeg[iind[q]]; r < xbeg[iind[q] + 1]; r++)
        if (mark[xind[r]] != v) {
          mark[xind[r]] = v;
          gadj[pos++] = xind[r];
        }
    order[v] = ORDER_CLASS_NORMAL;
  }
  {
    int64_t onz = 0;
    double ops = 0.0, last = 1e100;
    if (int rc = mindegreeorder(env, nullptr, ni, gbeg, gadj, nullptr, order, &onz, 1e300, &ops, nullptr, 1,
                                nullptr, &last, el.counter))
      return rc;
  }
  int32_t *seq = mark;  // items in elimination order
  for (int v = 0; v < ni; v++) seq[order[v]] = v;
  // 4. Left-looking elimination in that order.
  double *w = envzalloc<double>(env, u2 + 1);
  int32_t *pivseq = envalloc<int32_t>(env, u2 + 1);   // pivot number of an index, or -1
  int32_t *pivat = envalloc<int32_t>(env, un + 1);    // pivot index of an item, or -1
  int32_t *pivitem = envalloc<int32_t>(env, un + 1);  // item of pivot number s
  int32_t *touched = envalloc<int32_t>(env, u2 + 1);
  int32_t *inmark = envalloc<int32_t>(env, u2 + 1);
  int32_t *stack = envalloc<int32_t>(env, u2 + 1);
  int32_t *vmark = envalloc<int32_t>(env, u2 + 1);    // search mark of a pivoted index
  int32_t *reached = envalloc<int32_t>(env, u2 + 1);  // pivot numbers the search reached
  int64_t *mbeg = envalloc<int64_t>(env, un + 2);
  EnvGuard l1(env, w), l2(env, pivseq), l3(env, pivat), l4(env, pivitem), l5(env, touched), l6(env, inmark),
      l7(env, stack), l8(env, mbeg), l11(env, vmark), l12(env, reached);
  if (!w || !pivseq || !pivat || !pivitem || !touched || !inmark || !stack || !mbeg || !vmark || !reached)
    return OOM;
  for (int v = 0; v < n2; v++) {
    pivseq[v] = -1;
    inmark[v] = -1;
    vmark[v] = -1;
  }
  for (int v = 0; v < ni; v++) pivat[v] = -1;
  // The multiplier store, sized from the block's density and grown by 1.2.
  double zn = static_cast<double>(Z) / std::max(n2, 1);
  double want = static_cast<double>(Z) * std::min(static_cast<double>(ni), zn * std::min(3.0, zn));
  if (want > 9.2e18) return TVK_ERROR_EXCEED_2B_NONZEROS;
  int64_t mcap = std::max<int64_t>(static_cast<int64_t>(want), 16);
  int32_t *midx = envalloc<int32_t>(env, static_cast<size_t>(mcap));
  double *mval = envalloc<double>(env, static_cast<size_t>(mcap));
  EnvGuard l9(env, midx), l10(env, mval);
  if (!midx || !mval) return OOM;
  int npv = 0;
  int64_t mused = 0;
  mbeg[0] = 0;
  const double drop = 100.0 * el.eps0;
  const double t = lp->markowitztol <= 0.1 ? 0.5 : 0.99;
  double ops = 0.0;
  for (int s = 0; s < ni; s++) {
    if (s % 30 == 0) {
      if (el.counter) el.counter->work += ops;
      ops = 0.0;
      int stop = 0;
      if (int rc = poll(&stop)) return rc;
      if (stop) return 0;
    }
    int v = seq[s];
    int nt = 0;
    for (int64_t q = ibeg[v]; q < ibeg[v + 1]; q++) {
      int k = iind[q];
      w[k] = ival[q];
      inmark[k] = s;
      touched[nt++] = k;
    }
    // The earlier pivots the item's pattern reaches (a depth-first search
    // over pivoted indices), applied in pivot order.
    int top = 0, nreach = 0;
    for (int a = 0; a < nt; a++) {
      int k = touched[a];
      if (pivseq[k] >= 0 && vmark[k] != s) {
        vmark[k] = s;
        stack[top++] = k;
      }
    }
    while (top > 0) {
      int k = stack[--top];
      int ps = pivseq[k];
      reached[nreach++] = ps;
      for (int64_t q = mbeg[ps]; q < mbeg[ps + 1]; q++) {
        int j = midx[q];
        if (pivseq[j] >= 0 && vmark[j] != s) {
          vmark[j] = s;
          stack[top++] = j;
        }
      }
      ops += static_cast<double>(mbeg[ps + 1] - mbeg[ps]);
    }
    std::sort(reached, reached + nreach);
    for (int r = 0; r < nreach; r++) {
      int ps = reached[r];
      int k = pivat[pivitem[ps]];
      if (inmark[k] != s) continue;  // nothing reached this pivot's index yet
      double a = w[k];
      if (a == 0.0) continue;
      for (int64_t q = mbeg[ps]; q < mbeg[ps + 1]; q++) {
        int j = midx[q];
        if (inmark[j] != s) {
          inmark[j] = s;
          w[j] = 0.0;
          touched[nt++] = j;
        }
        w[j] += a * mval[q];
      }
      ops += static_cast<double>(mbeg[ps + 1] - mbeg[ps]);
    }
    // The pivot among the entries at indices not pivoted yet.
    double M = 0.0;
    for (int a = 0; a < nt; a++) {
      int k = touched[a];
      if (pivseq[k] >= 0 || std::fabs(w[k]) <= drop) continue;
      M = std::max(M, std::fabs(w[k]));
    }
    if (M > lp->pivottol) {
      int best = -1;
      int64_t bestcnt = 0;
      double bestabs = 0.0;
      for (int a = 0; a < nt; a++) {
        int k = touched[a];
        double ak = std::fabs(w[k]);
        if (pivseq[k] >= 0 || ak <= drop || ak <= t * M) continue;
        int64_t cnt = xbeg[k + 1] - xbeg[k];
        if (best < 0 || cnt < bestcnt || (cnt == bestcnt && ak > bestabs)) {
          best = k;
          bestcnt = cnt;
          bestabs = ak;
        }
      }
      int64_t need = mused + nt;
      if (need > mcap) {
        double grow = std::max(static_cast<double>(need), 1.2 * static_cast<double>(mcap));
        if (grow > 9.2e18) return TVK_ERROR_EXCEED_2B_NONZEROS;
        int64_t ncap = static_cast<int64_t>(grow);
        int32_t *ni2 = static_cast<int32_t *>(envrealloc(env, midx, sizeof(int32_t) * static_cast<size_t>(ncap)));
        if (!ni2) return OOM;
        midx = ni2;
        l9.block = midx;
        double *nv2 = static_cast<double *>(envrealloc(env, mval, sizeof(double) * static_cast<size_t>(ncap)));
        if (!nv2) return OOM;
        mval = nv2;
        l10.block = mval;
        mcap = ncap;
      }
      double piv = w[best];
      for (int a = 0; a < nt; a++) {
        int k = touched[a];
        if (k == best || pivseq[k] >= 0 || std::fabs(w[k]) <= drop) continue;
        midx[mused] = k;
        mval[mused++] = -w[k] / piv;
      }
      pivseq[best] = npv;
      pivat[v] = best;
      pivitem[npv++] = v;
      mbeg[npv] = mused;
      lp->runiters++;
    }
    for (int a = 0; a < nt; a++) w[touched[a]] = 0.0;
  }
  if (el.counter) el.counter->work += ops;
  if (lp->status != 1) return 0;
  // 5. The pivoted items and indices join the basis.
  for (int v = 0; v < ni; v++) {
    if (pivat[v] < 0) continue;
    int row = colitems ? rglob[pivat[v]] : rglob[v];
    int col = colitems ? cglob[v] : cglob[pivat[v]];
    el.rcnt[row] = -1;
    el.ccnt[col] = -1;
    el.npiv++;
  }
  return install();
}

// The pivoted candidates in list order, then the slacks of the rows they
// leave uncovered, become the basis.
int BasisRun::install() {
  int32_t *head = lp->precision ? (lp->lufactorquad ? lp->lufactorquad->basishead : nullptr)
                                : (lp->lufactor ? lp->lufactor->basishead : nullptr);
  if (!head) return TVK_ERROR_DATA_NOT_AVAILABLE;
  int pos = 0, dropped = 0;
  for (int k = 0; k < req->ncand; k++) {
    int v = req->cand[k];
    if (el.ccnt[k] != -1) {
      dropped++;
      continue;
    }
    lp->vstat[v] = pos;
    head[pos++] = v;
  }
  bool entered = pos > 0;
  for (int i = 0; i < m && pos < m; i++) {
    if (el.rcnt[i] == -1) continue;
    lp->vstat[n + i] = pos;
    head[pos++] = n + i;
  }
  if (entered) {
    if (lp->precision) lp->lufactorquad->fresh = 0;
    else lp->lufactor->fresh = 0;
  }
  debugprintf(env, "%d Columns dropped for crossover initial basis\n", dropped);
  return 0;
}

int BasisRun::run() {
  lp = req->lpwork;
  el.lp = lp;
  el.recrows = el.reccols = true;
  el.tau = lp->pivottol;
  el.u = lp->markowitztol;
  el.eps0 = env->TORV_PAR_ZERO;
  if (int rc = build()) return rc;
  int lumode = req->lumode;
  bool first = true;
  for (int iter = 0;; iter++) {
    if (iter % 30 == 0) {
      int stop = 0;
      if (int rc = poll(&stop)) return rc;
      if (stop) return 0;
    }
    el.singletons();
    int Rp = el.activerows(), Cp = el.activecols(), mm = std::min(Rp, Cp);
    if (mm <= 0) break;
    double Z = static_cast<double>(el.Z);
    bool s2 = Z > 0.3 * Rp * Cp;
    if (first) {
      first = false;
      if (ORDERED_PHASE && (lumode == 1 || lumode == 2)) return ordered();
      if (lumode == -1 && mm >= 1000) {
        if (ORDERED_PHASE && Z <= 0.2 * Rp * Cp) return ordered();
        if (s2) {
          densefinish = true;
          break;
        }
      } else if (mm > 50 && s2) {
        densefinish = true;
        break;
      }
    } else if (mm > 50 && s2) {
      densefinish = true;
      break;
    }
    int rc = el.markowitz();
    if (rc == 1) break;
    if (rc) return rc;
  }
  req->lumode = 0;
  if (densefinish) {
    int stop = 0;
    if (int rc = dense(&stop)) return rc;
    if (stop) return 0;
  }
  return install();
}

}  // namespace

int finddeprows(PresolveModel *pm, InitBasisRequest *request, Env *env, WorkTimer *timer, int mode,
                WorkCounter *counter, double workscale) {
  if (mode == 0) {
    if (!request || !request->lpwork || !request->matrix) return TVK_ERROR_NULL_ARGUMENT;
    BasisRun b{request, env, {}, nullptr};
    b.el.env = env;
    b.el.mode = 0;
    b.el.counter = counter;
    b.el.ws = workscale;
    int rc = b.run();
    b.el.release();
    return rc;
  }
  if (!pm || (mode != 1 && mode != 2)) return 0;
  PresolveRun p{pm, env, {}};
  p.el.env = env;
  p.el.mode = mode;
  p.el.recrows = mode == 1;
  p.el.reccols = mode == 2;
  p.el.counter = counter;
  p.el.ws = workscale;
  p.el.eps0 = env->TORV_PAR_ZERO;
  p.el.u = std::max(env->MarkowitzTol, 0.01);
  p.el.tau = 1e-6;
  p.el.rho = 10.0 * env->FeasibilityTol;
  int rc = p.run(mode, timer);
  p.el.release();
  envfree(env, p.local);
  return rc;
}

}  // namespace tvk
