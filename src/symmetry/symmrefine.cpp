// Colour refinement of the detection graph.
//
// An element's edge signature sums a 32-bit hash of (neighbour cell, edge
// class) over its neighbours; cells that hold queued elements are split by
// that sum. New cell ids are positions, so two partitions refined by the same
// steps get the same ids whatever the order of elements inside their cells.
#include <algorithm>
#include <cassert>

#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "symmetry/symmgraph.h"

namespace tvk {

uint32_t symmedgehash(int32_t c, int32_t k) {
  // Two steps of a 64-bit linear congruential generator mix class and cell;
  // the Mersenne Twister's tempering spreads the high half over 32 bits.
  constexpr uint64_t A = 6364136223846793005ULL;
  constexpr uint64_t B = 1442695040888963407ULL;
  uint64_t s = static_cast<uint64_t>(static_cast<int64_t>(c));
  s = s * A + (static_cast<uint64_t>(static_cast<int64_t>(k)) + B);
  s = s * A + B;
  uint32_t y = static_cast<uint32_t>(s >> 32);
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

namespace {

int32_t signature(int32_t e, const int32_t *othercell, const int64_t *adjbeg, const int32_t *adjlen,
                  const int32_t *adj, const int32_t *adjcls, double *work) {
  uint32_t sum = 0;
  const int64_t beg = adjbeg[e];
  const int32_t len = adjlen[e];
  for (int32_t t = 0; t < len; t++) sum += symmedgehash(othercell[adj[beg + t]], adjcls[beg + t]);
  *work += 3.0 * len;
  return static_cast<int32_t>(sum);
}

// Writes element e at position q, recording a change of content.
inline void place(SymmPart *p, int32_t q, int32_t e) {
  if (p->order[q] == e) return;
  p->order[q] = e;
  if (p->touched && !(p->flags[q] & SYMMF_TOUCHED)) {
    p->flags[q] |= SYMMF_TOUCHED;
    p->touched[p->ntouched++] = q;
  }
}

// Gives element e the cell id id, recording the change.
inline void setcell(SymmPart *p, SymmScratch *s, int32_t e, int32_t id, int *nchg) {
  if (p->cell[e] == id) return;
  if (!(p->flags[e] & SYMMF_CHANGED)) p->saved[e] = p->cell[e];
  p->cell[e] = id;
  s->changed[(*nchg)++] = e;
}

}  // namespace

int symmrefineside(SymmPart *p, const int32_t *queued, int nqueued, const int32_t *othercell, const int64_t *adjbeg,
                   const int32_t *adjlen, const int32_t *adj, const int32_t *adjcls, SymmScratch *s,
                   WorkCounter *counter) {
  if (nqueued <= 0) return 0;
  double work = 0.0;
  int32_t *grp = s->sortbuf;
  int32_t *sig = s->hash;
  const int32_t *cell = p->cell;
  std::copy(queued, queued + nqueued, grp);
  std::sort(grp, grp + nqueued,
            [cell](int32_t a, int32_t b) { return cell[a] != cell[b] ? cell[a] < cell[b] : a < b; });
  work += 2.0 * (nqueued - 1);

  int nchg = 0;
  for (int g0 = 0; g0 < nqueued;) {
    const int32_t k = p->cell[grp[g0]];
    int g1 = g0 + 1;
    while (g1 < nqueued && p->cell[grp[g1]] == k) g1++;
    const int gsize = g1 - g0;
    if (gsize > 1) {
      for (int t = g0; t < g1; t++) sig[grp[t]] = signature(grp[t], othercell, adjbeg, adjlen, adj, adjcls, &work);
      std::sort(grp + g0, grp + g1,
                [sig](int32_t a, int32_t b) { return sig[a] != sig[b] ? sig[a] < sig[b] : a < b; });
      work += 2.0 * (gsize - 1);
    }
    // Move the elements that are not queued to the front of the cell, in
    // their order; they keep the id k.
    int32_t w = k, q = k;
    for (; q < p->n && p->cell[p->order[q]] == k; q++) {
      const int32_t e = p->order[q];
      if (!(p->flags[e] & SYMMF_QUEUED)) place(p, w++, e);
    }
    work += 6.0 * (q - k);
    // Every flagged element of the cell is in the group, once.
    assert(w + gsize == q);
    // The queued ones follow in signature order; equal signatures share the
    // id of the first of their run.
    int32_t id = w;
    for (int t = g0; t < g1; t++) {
      const int32_t e = grp[t];
      const int32_t pos = w + (t - g0);
      if (t > g0 && sig[e] != sig[grp[t - 1]]) {
        id = pos;
        p->ncells++;
      }
      place(p, pos, e);
      setcell(p, s, e, id, &nchg);
    }
    if (w > k) p->ncells++;
    work += 8.0 * (gsize - 1);
    g0 = g1;
  }
  workcounteradd(counter, work);
  return nchg;
}

namespace {

// Clears SYMMF_QUEUED on the elements of list.
void unqueue(SymmPart *p, const int32_t *list, int n, double *work) {
  for (int t = 0; t < n; t++) p->flags[list[t]] &= ~SYMMF_QUEUED;
  *work += 2.0 * n;
}

// Flags the elements of list as queued and copies each once into out
// (which may be list itself). Returns the number copied.
int queueonce(SymmPart *p, const int32_t *list, int n, int32_t *out, double *work) {
  int nq = 0;
  for (int t = 0; t < n; t++) {
    const int32_t e = list[t];
    if (p->flags[e] & SYMMF_QUEUED) continue;
    p->flags[e] |= SYMMF_QUEUED;
    out[nq++] = e;
  }
  *work += 2.0 * n;
  return nq;
}

// Records the elements changed in the latest side refinement once in p's
// changed list.
void recordchanged(SymmPart *p, int nchg, const SymmScratch *s, double *work) {
  for (int t = 0; t < nchg; t++) {
    const int32_t e = s->changed[t];
    if (!(p->flags[e] & SYMMF_CHANGED)) {
      p->flags[e] |= SYMMF_CHANGED;
      p->changed[p->nchanged++] = e;
    }
  }
  *work += 4.0 * nchg;
}

// Queues the neighbours on the other side of the elements changed in the
// latest side refinement into s->queue. Returns the number queued.
int queueneighbours(SymmPart *other, int nchg, const int64_t *adjbeg, const int32_t *adjlen, const int32_t *adj,
                    SymmScratch *s, double *work) {
  int nq = 0;
  for (int t = 0; t < nchg; t++) {
    const int32_t e = s->changed[t];
    const int64_t beg = adjbeg[e];
    const int32_t len = adjlen[e];
    for (int32_t a = 0; a < len; a++) {
      const int32_t w = adj[beg + a];
      if (!(other->flags[w] & SYMMF_QUEUED)) {
        other->flags[w] |= SYMMF_QUEUED;
        s->queue[nq++] = w;
      }
    }
    *work += 3.0 * len;
  }
  *work += 2.0 * nq;
  return nq;
}

bool budgetspent(const WorkTimer *timer, const WorkCounter *counter) {
  return timer && worktimerbudgetspent(timer, counter);
}

}  // namespace

int symmrefine(const SymmGraph *g, int startside, const int32_t *worklist, int nwork, SymmPart *rows, SymmPart *cols,
               SymmScratch *s, WorkTimer *timer, int *nrowchg, int *ncolchg, WorkCounter *counter) {
  const int32_t rowstart = rows->nchanged, colstart = cols->nchanged;
  double work = 0.0;
  // The queue of the side refined next, in s->queue: the worklist (each
  // element once; the worklist may be s->queue itself), then the
  // neighbours of what changed.
  const int32_t *rq = nullptr, *cq = nullptr;
  int nrq = 0, ncq = 0;
  if (startside == 2) {
    ncq = queueonce(cols, worklist, nwork, s->queue, &work);
    cq = s->queue;
  } else {
    nrq = queueonce(rows, worklist, nwork, s->queue, &work);
    rq = s->queue;
  }
  bool first = true;
  for (;;) {
    if (!(first && startside == 2)) {
      workcounteradd(counter, work);
      work = 0.0;
      const int nr = symmrefineside(rows, rq, nrq, cols->cell, g->rowbeg, g->rowlen, g->rowcol, g->rowcls, s, counter);
      unqueue(rows, rq, nrq, &work);
      if (nr == 0) break;
      recordchanged(rows, nr, s, &work);
      workcounteradd(counter, work);
      work = 0.0;
      if (budgetspent(timer, counter)) break;
      ncq = queueneighbours(cols, nr, g->rowbeg, g->rowlen, g->rowcol, s, &work);
      cq = s->queue;
    }
    first = false;
    workcounteradd(counter, work);
    work = 0.0;
    const int nc = symmrefineside(cols, cq, ncq, rows->cell, g->colbeg, g->collen, g->colrow, g->colcls, s, counter);
    unqueue(cols, cq, ncq, &work);
    if (nc == 0) break;
    recordchanged(cols, nc, s, &work);
    workcounteradd(counter, work);
    work = 0.0;
    if (budgetspent(timer, counter)) break;
    nrq = queueneighbours(rows, nc, g->colbeg, g->collen, g->colrow, s, &work);
    rq = s->queue;
    if (nrq == 0) break;
  }
  for (int32_t t = rowstart; t < rows->nchanged; t++) rows->flags[rows->changed[t]] &= ~SYMMF_CHANGED;
  for (int32_t t = colstart; t < cols->nchanged; t++) cols->flags[cols->changed[t]] &= ~SYMMF_CHANGED;
  work += 2.0 * ((rows->nchanged - rowstart) + (cols->nchanged - colstart));
  workcounteradd(counter, work);
  if (nrowchg) *nrowchg = rows->nchanged - rowstart;
  if (ncolchg) *ncolchg = cols->nchanged - colstart;
  return 0;
}

void symmmarksingletons(SymmPart *cols, SymmPart *rows, WorkCounter *counter) {
  for (SymmPart *p : {cols, rows}) {
    std::fill(p->flags, p->flags + p->n, 0);
    int32_t ncells = 0;
    for (int32_t q = 0; q < p->n; q++) {
      const int32_t e = p->order[q];
      if (p->cell[e] != q) continue;
      ncells++;
      if (q + 1 == p->n || p->cell[p->order[q + 1]] == q + 1) p->flags[e] = SYMMF_SINGLE;
    }
    p->ncells = ncells;
    p->ntouched = 0;
    workcounteradd(counter, 3.0 * p->n);
  }
}

int symmfirstrefine(const SymmGraph *g, SymmPart *cols, SymmPart *rows, SymmScratch *s, WorkTimer *timer,
                    int *nosymmetry, WorkCounter *counter) {
  *nosymmetry = 0;
  symmmarksingletons(cols, rows, counter);
  // Split every column cell of two or more columns once by the signatures of
  // all its columns over the initial row cells.
  int nq = 0;
  for (int32_t j = 0; j < g->n; j++) {
    if (!(cols->flags[j] & SYMMF_SINGLE)) {
      cols->flags[j] |= SYMMF_QUEUED;
      s->queue[nq++] = j;
    }
  }
  symmrefineside(cols, s->queue, nq, rows->cell, g->colbeg, g->collen, g->colrow, g->colcls, s, counter);
  for (int t = 0; t < nq; t++) cols->flags[s->queue[t]] &= ~SYMMF_QUEUED;
  workcounteradd(counter, 2.0 * (g->n + nq));
  if (cols->ncells == g->n) {
    *nosymmetry = 1;
    return 0;
  }
  // The budget before the refinement leaves out what the split cost.
  const double splitwork = 8.0 * static_cast<double>(g->nz) + 2.0 * g->m + g->n;
  if (timer && symmgraphbudget(g, cols, rows, std::max(0.0, g->remaining - splitwork), timer, counter)) return 0;
  // The rows that share their initial cell start the equitable refinement.
  int nw = 0;
  for (int32_t i = 0; i < g->m; i++)
    if (!(rows->flags[i] & SYMMF_SINGLE)) s->queue[nw++] = i;
  workcounteradd(counter, g->m);
  int nr = 0, nc = 0;
  symmrefine(g, 1, s->queue, nw, rows, cols, s, timer, &nr, &nc, counter);
  if (cols->ncells == g->n) {
    *nosymmetry = 1;
    return 0;
  }
  symmmarksingletons(cols, rows, counter);
  cols->nchanged = rows->nchanged = 0;
  return 0;
}

}  // namespace tvk
