// Automorphism search over the refined detection graph: twin columns, the
// re-check of stored generators, and the two-partition search cell by cell.
#include "symmetry/symmsearch.h"

#include <algorithm>
#include <cmath>

#include "mip/mipwork.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/orbitfix.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "symmetry/symmgens.h"
#include "symmetry/symmrec.h"

namespace tvk {

namespace {

// End (one past the last position) of the cell with id c.
int32_t cellend(const SymmPart *p, int32_t c) {
  int32_t e = c + 1;
  while (e < p->n && p->cell[p->order[e]] == c) e++;
  return e;
}

bool trailpush(Env *env, SymmTrail *t, int32_t e, int32_t old) {
  if (t->len == t->cap) {
    int64_t cap = t->cap ? 2 * t->cap : 64;
    if (!envresize(env, &t->elem, static_cast<size_t>(cap)) || !envresize(env, &t->old, static_cast<size_t>(cap)))
      return false;
    t->cap = cap;
  }
  t->elem[t->len] = e;
  t->old[t->len] = old;
  t->len++;
  return true;
}

void trailfree(Env *env, SymmTrail *t) {
  envfreep(env, &t->elem);
  envfreep(env, &t->old);
  t->len = t->cap = 0;
}

// Moves e to the last position of its cell and gives it a cell of its own.
// Returns false when memory for the trail runs out.
bool individualizeone(Env *env, SymmPart *p, int32_t e, SymmTrail *t, double *work) {
  const int32_t c = p->cell[e];
  const int32_t end = cellend(p, c);
  *work += 2.0 * (end - c);
  if (end - c <= 1) return true;
  int32_t pos = c;
  while (p->order[pos] != e) pos++;
  std::swap(p->order[pos], p->order[end - 1]);
  if (!trailpush(env, t, e, c)) return false;
  p->cell[e] = end - 1;
  return true;
}

}  // namespace

int symmcheckautomorphism(const SymmGraph *g, const double *lb, const double *ub, const SymmPerm *perm,
                          double *dense, int *ncols, int *nrows, WorkCounter *counter) {
  const ProblemData *pd = g->work->pdata;
  const int32_t *cm = perm->colmap, *rm = perm->rowmap;
  double work = 0.0;
  bool colinv = true, rowinv = true;
  for (int t = 0; t < perm->nmovedcols; t++) {
    int32_t j = perm->movedcols[t];
    if (cm[cm[j]] != j) colinv = false;
  }
  for (int t = 0; t < perm->nmovedrows; t++) {
    int32_t i = perm->movedrows[t];
    if (rm[rm[i]] != i) rowinv = false;
  }
  const bool pairsonce = colinv && rowinv;
  // The maps must be permutations of their moved elements.
  for (int side = 0; side < 2; side++) {
    const int32_t *map = side == 0 ? cm : rm;
    const int32_t *list = side == 0 ? perm->movedcols : perm->movedrows;
    const int cnt = side == 0 ? perm->nmovedcols : perm->nmovedrows;
    for (int t = 0; t < cnt; t++) dense[map[list[t]]] += 1.0;
    bool bijective = true;
    for (int t = 0; t < cnt; t++) bijective = bijective && dense[list[t]] == 1.0 && map[list[t]] != list[t];
    for (int t = 0; t < cnt; t++) dense[map[list[t]]] = 0.0;
    work += 3.0 * cnt;
    if (!bijective) {
      workcounteradd(counter, work);
      return 0;
    }
  }
  auto differ = [](double a, double b, double tol) { return std::fabs(a - b) > tol; };
  int result = colinv ? 1 : 2;
  for (int t = 0; t < perm->nmovedcols && result; t++) {
    const int32_t j = perm->movedcols[t], k = cm[j];
    if (pairsonce && k < j) continue;
    work += 17.0;
    if (pd->vtype[j] != pd->vtype[k] || pd->vlen[j] != pd->vlen[k] || differ(pd->obj[j], pd->obj[k], 1e-9) ||
        differ(lb[j], lb[k], 1e-9) || differ(ub[j], ub[k], 1e-9)) {
      result = 0;
      break;
    }
    const int64_t bj = pd->vbeg[j], bk = pd->vbeg[k];
    const int32_t len = pd->vlen[j];
    for (int64_t p = bj; p < bj + len; p++) dense[rm[pd->vind[p]]] = pd->vval[p];
    work += 4.0 * len;
    for (int64_t p = bk; p < bk + len; p++) {
      const int32_t r = pd->vind[p];
      work += 3.0;
      if (dense[r] == 0.0 || differ(dense[r], pd->vval[p], 1e-6)) {
        result = 0;
        break;
      }
      dense[r] = 0.0;
    }
    if (!result)
      for (int64_t p = bj; p < bj + len; p++) dense[rm[pd->vind[p]]] = 0.0;
  }
  // Rows: the entries of i at the images of their columns must be those of
  // its image (edge classes stand for the coefficients).
  for (int t = 0; t < perm->nmovedrows && result; t++) {
    const int32_t i = perm->movedrows[t], r = rm[i];
    if (pairsonce && r < i) continue;
    work += 13.0;
    if (pd->sense[i] != pd->sense[r] || g->rowsize[i] != g->rowsize[r] || differ(pd->rhs[i], pd->rhs[r], 1e-9)) {
      result = 0;
      break;
    }
    const int64_t bi = g->rowbeg[i], br = g->rowbeg[r];
    const int32_t len = g->rowsize[i];
    for (int64_t p = bi; p < bi + len; p++) dense[cm[g->rowcol[p]]] = g->rowcls[p];
    work += 4.0 * len;
    for (int64_t p = br; p < br + len; p++) {
      const int32_t c = g->rowcol[p];
      work += 3.0;
      if (dense[c] != g->rowcls[p]) {
        result = 0;
        break;
      }
      dense[c] = 0.0;
    }
    if (!result)
      for (int64_t p = bi; p < bi + len; p++) dense[cm[g->rowcol[p]]] = 0.0;
  }
  workcounteradd(counter, work);
  if (ncols) *ncols = result == 1 ? perm->nmovedcols / 2 : perm->nmovedcols;
  if (nrows) *nrows = perm->nmovedrows;
  return result;
}

int symmindividualize(Env *env, SymmPart *left, SymmPart *right, int32_t lelem, int32_t relt, SymmTrail *ltrail,
                      SymmTrail *rtrail, WorkCounter *counter) {
  double work = 0.0;
  bool ok = individualizeone(env, left, lelem, ltrail, &work) && individualizeone(env, right, relt, rtrail, &work);
  workcounteradd(counter, work);
  return ok ? 0 : 10001;
}

void symmundorefine(SymmPart *p, SymmTrail *trail, int64_t mark, WorkCounter *counter) {
  workcounteradd(counter, 3.0 * static_cast<double>(trail->len - mark));
  while (trail->len > mark) {
    trail->len--;
    p->cell[trail->elem[trail->len]] = trail->old[trail->len];
  }
}

void symmrestorelevel(SymmPart *parts[4], SymmTrail *trails[4], const SymmSearchLevel *lev, WorkCounter *counter) {
  for (int s = 0; s < 4; s++) symmundorefine(parts[s], trails[s], lev->counts[s], counter);
}

void symmnextcandidate(SymmPart *, int32_t *cur, int ncand, const int32_t *cand, int index, SymmTrail *,
                       WorkCounter *counter) {
  *cur = ncand < 0 ? cand[0] : cand[index];
  workcounteradd(counter, 2.0);
}

void symmresyncpartition(const SymmPart *left, SymmPart *right, WorkCounter *counter) {
  copysymmpart(left, right);
  workcounteradd(counter, 2.0 * left->n);
}

void symmmergeorbits(const SymmPart *cols, int32_t *labels, int32_t a, int32_t b, WorkCounter *counter) {
  const int32_t la = labels[a], lb = labels[b];
  if (la == lb) return;
  const int32_t lo = std::min(la, lb), hi = std::max(la, lb);
  double work = 0.0;
  for (int32_t e : {a, b}) {
    const int32_t c = cols->cell[e];
    if (e == b && cols->cell[a] == c) break;
    const int32_t end = cellend(cols, c);
    for (int32_t p = c; p < end; p++)
      if (labels[cols->order[p]] == hi) labels[cols->order[p]] = lo;
    work += 2.0 * (end - c);
  }
  workcounteradd(counter, work);
}

namespace {

// The state of one search run.
struct Search {
  MipWork *mip;
  Env *env;
  SymmGraph *g;
  SymmPart *L[2];   // left columns, rows: the graph's partitions
  SymmPart R[2];    // right columns, rows
  SymmScratch *s;
  WorkTimer *timer;
  WorkCounter *counter;
  double abortwork;
  int store;
  int32_t *labels;
  int n, m;
  SymmTrail trails[4]{};  // left cols, left rows, right cols, right rows
  SymmPerm perm{};
  double *dense = nullptr;      // max(n, m) zeros
  int32_t *cnt = nullptr;       // per element of either side, zero between uses
  int32_t *stamp = nullptr;     // per position of either side
  int32_t stampval = 0;
  int32_t *work1 = nullptr, *work2 = nullptr;  // lists of max(n, m)
  int32_t *sortl = nullptr, *sortr = nullptr;  // changed cell ids
  int32_t *cands = nullptr;
  // Generator processing.
  int32_t *gmap = nullptr, *gflags = nullptr, *gmoved = nullptr, *gscratch = nullptr;
  SymmGenerator *genhead = nullptr, *gentail = nullptr;
  SymmGenerator *rawhead = nullptr, *rawtail = nullptr;
  // Levels of the current candidate.
  SymmSearchLevel **levels = nullptr;
  int nlevels = 0, levelcap = 0;
  SymmSearchResult res{};

  SymmPart *part(int t) { return t < 2 ? L[t] : &R[t - 2]; }
  void add(double w) { workcounteradd(counter, w); }
};

void freelevel(Env *env, SymmSearchLevel **lev) {
  if (!*lev) return;
  envfreep(env, &(*lev)->block);
  envfree(env, *lev);
  *lev = nullptr;
}

void poplevels(Search &S, int keep) {
  while (S.nlevels > keep) freelevel(S.env, &S.levels[--S.nlevels]);
}

void undoall(Search &S, const int64_t marks[4]) {
  for (int t = 0; t < 4; t++) symmundorefine(S.part(t), &S.trails[t], marks[t], S.counter);
}

void trailmarks(const Search &S, int64_t marks[4]) {
  for (int t = 0; t < 4; t++) marks[t] = S.trails[t].len;
}

// Refines one partition from a worklist and puts its changes on the trails.
int refineone(Search &S, int sideoff, int startside, const int32_t *work, int nwork, int *nr, int *nc) {
  SymmPart *cols = S.part(sideoff), *rows = S.part(sideoff + 1);
  cols->nchanged = rows->nchanged = 0;
  *nr = *nc = 0;
  if (nwork > 0) symmrefine(S.g, startside, work, nwork, rows, cols, S.s, nullptr, nr, nc, S.counter);
  for (int k = 0; k < *nc; k++) {
    int32_t e = cols->changed[k];
    if (!trailpush(S.env, &S.trails[sideoff], e, cols->saved[e])) return 10001;
  }
  for (int k = 0; k < *nr; k++) {
    int32_t e = rows->changed[k];
    if (!trailpush(S.env, &S.trails[sideoff + 1], e, rows->saved[e])) return 10001;
  }
  return 0;
}

// Adjacency of element e of a side (0 columns, 1 rows) as a worklist of the
// other side.
int neighbours(const Search &S, int side, int32_t e, int32_t *out) {
  const SymmGraph *g = S.g;
  int k = 0;
  if (side == 0)
    for (int64_t p = g->colbeg[e]; p < g->colbeg[e] + g->collen[e]; p++) out[k++] = g->colrow[p];
  else
    for (int64_t p = g->rowbeg[e]; p < g->rowbeg[e] + g->rowlen[e]; p++) out[k++] = g->rowcol[p];
  return k;
}

// The changed elements of both partitions must land in the same cells.
bool samechanges(Search &S, int side, int nl, int nr) {
  if (nl != nr) return false;
  SymmPart *lp = S.part(side), *rp = S.part(side + 2);
  for (int k = 0; k < nl; k++) {
    S.sortl[k] = lp->cell[lp->changed[k]];
    S.sortr[k] = rp->cell[rp->changed[k]];
  }
  std::sort(S.sortl, S.sortl + nl);
  std::sort(S.sortr, S.sortr + nl);
  S.add(4.0 * nl);
  return std::equal(S.sortl, S.sortl + nl, S.sortr);
}

// What a comparison of the two partitions found.
struct Diff {
  bool mismatch = false;
  int side = -1;  // branching cell side (0 columns, 1 rows), -1 none
  int32_t cell = -1;
  int ncand = 0;
};

// Compares the cells touched since the candidate began (trail marks in
// start): cells of different extent are a mismatch; the first cell,
// columns before rows, whose contents differ in more than one element is
// the branching cell, its differing elements left in work1 and right in
// work2. When there is none and leaf is set, the permutation is read into
// S.perm.
Diff comparecells(Search &S, const int64_t start[4], bool leaf) {
  Diff d;
  for (int side = 0; side < 2 && d.side < 0 && !d.mismatch; side++) {
    SymmPart *lp = S.part(side), *rp = S.part(side + 2);
    // Touched cells: the current cells of every element on either trail.
    S.stampval++;
    int ncells = 0;
    int32_t *cells = S.sortl;
    for (int t : {side, side + 2}) {
      const SymmTrail &tr = S.trails[t];
      SymmPart *p = S.part(t);
      // The cell an element left keeps its id (its first part does), and
      // what stayed there may differ between the sides as well.
      for (int64_t k = start[t]; k < tr.len; k++) {
        for (int32_t c : {p->cell[tr.elem[k]], tr.old[k]}) {
          if (S.stamp[c] == S.stampval) continue;
          S.stamp[c] = S.stampval;
          cells[ncells++] = c;
        }
      }
    }
    std::sort(cells, cells + ncells);
    S.add(3.0 * ncells);
    for (int q = 0; q < ncells && d.side < 0; q++) {
      const int32_t c = cells[q];
      const int32_t el = cellend(lp, c), er = cellend(rp, c);
      S.add(2.0 * (el - c));
      if (el != er) {
        d.mismatch = true;
        break;
      }
      if (el - c == 1) {
        if (leaf && lp->order[c] != rp->order[c]) {
          int32_t a = lp->order[c], b = rp->order[c];
          int32_t *map = side == 0 ? S.perm.colmap : S.perm.rowmap;
          map[a] = b;
          if (side == 0) S.perm.movedcols[S.perm.nmovedcols++] = a;
          else S.perm.movedrows[S.perm.nmovedrows++] = a;
        }
        continue;
      }
      for (int32_t p = c; p < el; p++) {
        S.cnt[lp->order[p]]++;
        S.cnt[rp->order[p]]--;
      }
      int nd = 0, nd2 = 0;
      for (int32_t p = c; p < el; p++)
        if (S.cnt[lp->order[p]] > 0) S.work1[nd++] = lp->order[p];
      for (int32_t p = c; p < el; p++)
        if (S.cnt[rp->order[p]] < 0) S.work2[nd2++] = rp->order[p];
      for (int32_t p = c; p < el; p++) S.cnt[lp->order[p]] = S.cnt[rp->order[p]] = 0;
      S.add(6.0 * (el - c));
      if (nd >= 2) {
        d.side = side;
        d.cell = c;
        d.ncand = nd;
      } else if (nd == 1 && leaf) {
        int32_t *map = side == 0 ? S.perm.colmap : S.perm.rowmap;
        map[S.work1[0]] = S.work2[0];
        if (side == 0) S.perm.movedcols[S.perm.nmovedcols++] = S.work1[0];
        else S.perm.movedrows[S.perm.nmovedrows++] = S.work1[0];
      }
    }
  }
  return d;
}

void clearperm(Search &S) {
  for (int t = 0; t < S.perm.nmovedcols; t++) S.perm.colmap[S.perm.movedcols[t]] = S.perm.movedcols[t];
  for (int t = 0; t < S.perm.nmovedrows; t++) S.perm.rowmap[S.perm.movedrows[t]] = S.perm.movedrows[t];
  S.perm.nmovedcols = S.perm.nmovedrows = 0;
}

// Adds the raw generator (with rows) of the candidate permutation to the
// new raw chain.
int storeraw(Search &S, bool involution) {
  const SymmPerm &P = S.perm;
  int nc = 0, nr = 0;
  for (int t = 0; t < P.nmovedcols; t++)
    if (!involution || P.movedcols[t] < P.colmap[P.movedcols[t]]) nc++;
  for (int t = 0; t < P.nmovedrows; t++)
    if (!involution || P.movedrows[t] < P.rowmap[P.movedrows[t]]) nr++;
  SymmGenerator *gen = newsymmgenerator(S.env, nc, nr);
  if (!gen) return 10001;
  gen->kind = involution ? SYMM_INVOLUTION : SYMM_CYCLES;
  int k = 0;
  for (int t = 0; t < P.nmovedcols; t++) {
    int32_t j = P.movedcols[t];
    if (involution && j > P.colmap[j]) continue;
    gen->colfrom[k] = j;
    gen->colto[k++] = P.colmap[j];
  }
  k = 0;
  for (int t = 0; t < P.nmovedrows; t++) {
    int32_t i = P.movedrows[t];
    if (involution && i > P.rowmap[i]) continue;
    gen->rowfrom[k] = i;
    gen->rowto[k++] = P.rowmap[i];
  }
  S.add(6.0 * (nc + nr));
  if (S.rawtail) S.rawtail->next = gen;
  else S.rawhead = gen;
  S.rawtail = gen;
  return 0;
}

// An accepted permutation (in S.perm; check result kind 1 or 2): merges
// orbits over the current left column partition and stores the generator
// in the compact chain after support reduction and splitting.
int acceptperm(Search &S, int kind) {
  const SymmPerm &P = S.perm;
  int nm = 0;
  for (int t = 0; t < P.nmovedcols; t++) {
    int32_t j = P.movedcols[t], k = P.colmap[j];
    if (S.labels[j] != S.labels[k]) symmmergeorbits(S.L[0], S.labels, j, k, S.counter);
    S.gmap[j] = k;
    S.gflags[j] |= SYMMF_MOVED;
    S.gmoved[nm++] = j;
  }
  S.add(4.0 * nm);
  if (nm == 0) return 0;
  S.res.ngens++;
  int count = kind == 1 ? nm / 2 : nm;
  int rc = 0;
  if (S.genhead)
    symmreducesupport(S.n, S.genhead, kind, &count, S.gmap, S.gflags, S.gmoved, &nm, S.gscratch, S.counter);
  if (kind == 2)
    rc = splitsymmgenerator(S.env, &S.genhead, &S.gentail, count, S.gmap, S.gflags, nm, S.gmoved, S.gscratch,
                            S.counter);
  else
    rc = storesymmgenerator(S.env, &S.genhead, &S.gentail, SYMM_INVOLUTION, count, S.gmap, nm, S.gmoved,
                            S.counter);
  for (int t = 0; t < nm; t++) {
    S.gmap[S.gmoved[t]] = S.gmoved[t];
    S.gflags[S.gmoved[t]] = 0;
  }
  return rc;
}

// Twin columns: in a cell whose columns have pairwise disjoint rows, every
// column c whose rows are those of the first column b with b and c
// exchanged is interchangeable with b.
int twincolumns(Search &S) {
  const SymmGraph *g = S.g;
  SymmPart *cols = S.L[0], *rows = S.L[1];
  int32_t *rowowner = S.cnt;  // per row: 1 + the column of the cell that holds it (0 none)
  int32_t *rowofcell = S.work1;  // per row cell id: the row of b in it
  for (int32_t c = 0; c < S.n;) {
    const int32_t end = cellend(cols, c);
    if (end - c < 2) {
      c = end;
      continue;
    }
    const int32_t b = cols->order[c];
    bool ok = true;
    S.stampval++;
    for (int64_t p = g->colbeg[b]; p < g->colbeg[b] + g->collen[b] && ok; p++) {
      int32_t rc = rows->cell[g->colrow[p]];
      if (S.stamp[rc] == S.stampval) ok = false;
      S.stamp[rc] = S.stampval;
      rowofcell[rc] = g->colrow[p];
    }
    for (int32_t q = c; q < end && ok; q++) {
      int32_t j = cols->order[q];
      for (int64_t p = g->colbeg[j]; p < g->colbeg[j] + g->collen[j] && ok; p++) {
        if (rowowner[g->colrow[p]]) ok = false;
        rowowner[g->colrow[p]] = j + 1;
      }
      S.add(3.0 * g->collen[j]);
    }
    for (int32_t q = c; q < end; q++) {
      int32_t j = cols->order[q];
      for (int64_t p = g->colbeg[j]; p < g->colbeg[j] + g->collen[j]; p++) rowowner[g->colrow[p]] = 0;
    }
    // Each other column: rows in b's row cells, each cell once, equal to
    // b's row there with b and c exchanged.
    const int32_t bstamp = S.stampval;
    for (int32_t q = c + 1; q < end && ok; q++) {
      const int32_t cc = cols->order[q];
      S.stampval++;
      for (int64_t p = g->colbeg[cc]; p < g->colbeg[cc] + g->collen[cc] && ok; p++) {
        const int32_t r = g->colrow[p];
        const int32_t rc = rows->cell[r];
        if (S.stamp[rc] != bstamp) {
          ok = false;  // not one of b's row cells, or hit twice
          break;
        }
        S.stamp[rc] = S.stampval;
        const int32_t r2 = rowofcell[rc];
        if (g->rowsize[r] != g->rowsize[r2]) {
          ok = false;
          break;
        }
        for (int64_t e = g->rowbeg[r2]; e < g->rowbeg[r2] + g->rowsize[r2]; e++) {
          int32_t col = g->rowcol[e] == b ? cc : g->rowcol[e];
          S.dense[col] = g->rowcls[e];
        }
        for (int64_t e = g->rowbeg[r]; e < g->rowbeg[r] + g->rowsize[r]; e++) {
          if (S.dense[g->rowcol[e]] != g->rowcls[e]) ok = false;
          S.dense[g->rowcol[e]] = 0.0;
        }
        for (int64_t e = g->rowbeg[r2]; e < g->rowbeg[r2] + g->rowsize[r2]; e++)
          S.dense[g->rowcol[e] == b ? cc : g->rowcol[e]] = 0.0;
        S.add(7.0 * g->rowsize[r]);
      }
      // Every row cell of b is hit once every row of c found a distinct one
      // (the column lengths agree); mark them as b's again for the next c.
      for (int64_t p = g->colbeg[b]; p < g->colbeg[b] + g->collen[b]; p++) S.stamp[rows->cell[g->colrow[p]]] = bstamp;
    }
    if (ok) {
      for (int32_t q = c + 1; q < end; q++) {
        const int32_t cc = cols->order[q];
        S.gmap[b] = cc;
        S.gmap[cc] = b;
        const int32_t pair[2] = {std::min(b, cc), std::max(b, cc)};
        int rc = storesymmgenerator(S.env, &S.genhead, &S.gentail, SYMM_INVOLUTION, 1, S.gmap, 2, pair, S.counter);
        S.gmap[b] = b;
        S.gmap[cc] = cc;
        if (rc) return rc;
        S.res.ngens++;
      }
      for (int32_t q = c; q < end; q++) S.labels[cols->order[q]] = c;
    }
    S.stampval++;
    c = end;
  }
  return 0;
}

// Singletons leave the adjacency lists of the other side (moved behind the
// kept entries, so that the full lists stay for the automorphism test).
void compact(Search &S) {
  SymmGraph *g = S.g;
  for (int side = 0; side < 2; side++) {
    SymmPart *other = S.part(1 - side);
    const int cnt = side == 0 ? S.n : S.m;
    const int ocnt = side == 0 ? S.m : S.n;
    // Mark singletons of the other side.
    for (int32_t p = 0; p < ocnt; p++) {
      int32_t e = other->order[p];
      bool single = other->cell[e] == p && (p + 1 == ocnt || other->cell[other->order[p + 1]] != p);
      S.cnt[e] = single ? 1 : 0;
    }
    for (int e = 0; e < cnt; e++) {
      int64_t b = side == 0 ? g->colbeg[e] : g->rowbeg[e];
      int32_t &len = side == 0 ? g->collen[e] : g->rowlen[e];
      int32_t *adj = side == 0 ? g->colrow : g->rowcol;
      int32_t *cls = side == 0 ? g->colcls : g->rowcls;
      int32_t k = 0;
      for (int32_t t = 0; t < len; t++) {
        if (S.cnt[adj[b + t]]) continue;
        std::swap(adj[b + k], adj[b + t]);
        std::swap(cls[b + k], cls[b + t]);
        k++;
      }
      S.add(2.0 * len);
      len = k;
    }
    for (int e = 0; e < ocnt; e++) S.cnt[e] = 0;
  }
}

// Re-checks the raw chain on mip under the current bounds.
int recheckchain(Search &S) {
  SymmGenerator *old = S.mip->symmchain;
  if (S.store) S.mip->symmchain = nullptr;
  SymmGenerator *next = nullptr;
  for (SymmGenerator *gen = old; gen; gen = next) {
    next = gen->next;
    bool valid = true;
    const bool inv = gen->kind == SYMM_INVOLUTION;
    S.add(8.0 * (gen->ncols + gen->nrows));
    for (int t = 0; t < gen->ncols && valid; t++) {
      int32_t a = gen->colfrom[t], b = gen->colto[t];
      if (a < 0 || a >= S.n || b < 0 || b >= S.n || a == b || S.perm.colmark[a] || (inv && S.perm.colmark[b])) {
        valid = false;
        break;
      }
      S.perm.colmark[a] = 1;
      S.perm.colmap[a] = b;
      S.perm.movedcols[S.perm.nmovedcols++] = a;
      if (inv) {
        S.perm.colmark[b] = 1;
        S.perm.colmap[b] = a;
        S.perm.movedcols[S.perm.nmovedcols++] = b;
      }
    }
    for (int t = 0; t < gen->nrows && valid; t++) {
      int32_t a = gen->rowfrom[t], b = gen->rowto[t];
      if (a < 0 || a >= S.m || b < 0 || b >= S.m || a == b || S.perm.rowmark[a] || (inv && S.perm.rowmark[b])) {
        valid = false;
        break;
      }
      S.perm.rowmark[a] = 1;
      S.perm.rowmap[a] = b;
      S.perm.movedrows[S.perm.nmovedrows++] = a;
      if (inv) {
        S.perm.rowmark[b] = 1;
        S.perm.rowmap[b] = a;
        S.perm.movedrows[S.perm.nmovedrows++] = b;
      }
    }
    // A kind-2 generator must be a permutation of its moved columns.
    if (valid && !inv)
      for (int t = 0; t < S.perm.nmovedcols && valid; t++) valid = S.perm.colmark[S.perm.colmap[S.perm.movedcols[t]]];
    if (valid && !inv)
      for (int t = 0; t < S.perm.nmovedrows && valid; t++) valid = S.perm.rowmark[S.perm.rowmap[S.perm.movedrows[t]]];
    int kind = valid ? symmcheckautomorphism(S.g, S.g->lb, S.g->ub, &S.perm, S.dense, nullptr, nullptr, S.counter) : 0;
    int rc = kind ? acceptperm(S, kind) : 0;
    for (int t = 0; t < S.perm.nmovedcols; t++) S.perm.colmark[S.perm.movedcols[t]] = 0;
    for (int t = 0; t < S.perm.nmovedrows; t++) S.perm.rowmark[S.perm.movedrows[t]] = 0;
    clearperm(S);
    if (S.store) {
      gen->next = nullptr;
      if (kind) {
        if (S.rawtail) S.rawtail->next = gen;
        else S.rawhead = gen;
        S.rawtail = gen;
      } else {
        SymmGenerator *dead = gen;
        freesymmchain(S.env, &dead);
      }
    }
    if (rc) {
      if (S.store) {
        SymmGenerator *rest = next;
        freesymmchain(S.env, &rest);
      }
      return rc;
    }
  }
  return 0;
}

bool pushlevel(Search &S, const Diff &d) {
  if (S.nlevels == S.levelcap) {
    int cap = S.levelcap ? 2 * S.levelcap : 16;
    if (!envresize(S.env, &S.levels, static_cast<size_t>(cap))) return false;
    S.levelcap = cap;
  }
  SymmSearchLevel *lev = envzalloc<SymmSearchLevel>(S.env, 1);
  if (!lev) return false;
  lev->block = envalloc<int32_t>(S.env, 2 * static_cast<size_t>(d.ncand));
  if (!lev->block) {
    envfree(S.env, lev);
    return false;
  }
  lev->ncand = d.ncand;
  lev->side = d.side + 1;
  lev->cell = d.cell;
  lev->leftcand = lev->block;
  lev->rightcand = lev->block + d.ncand;
  std::copy(S.work1, S.work1 + d.ncand, lev->leftcand);
  std::copy(S.work2, S.work2 + d.ncand, lev->rightcand);
  trailmarks(S, lev->counts);
  lev->li = lev->ri = 0;
  lev->left = lev->leftcand[0];
  lev->right = lev->rightcand[0];
  S.levels[S.nlevels++] = lev;
  S.add(4.0 * d.ncand);
  return true;
}

// Individualises the level's current pair and builds the two worklists.
// Returns false when memory runs out.
bool enterlevel(Search &S, const SymmSearchLevel *lev, int *startside, int *nl, int *nr) {
  const int side = lev->side - 1;
  if (symmindividualize(S.env, S.part(side), S.part(side + 2), lev->left, lev->right, &S.trails[side],
                        &S.trails[side + 2], S.counter))
    return false;
  *nl = neighbours(S, side, lev->left, S.work1);
  *nr = neighbours(S, side, lev->right, S.work2);
  *startside = side == 0 ? 1 : 2;
  return true;
}

// Outcome of one candidate.
enum { CAND_FAILED = 0, CAND_FOUND = 1, CAND_DEPTH = 2 };

// Searches for an automorphism that maps base onto cand. On success the
// permutation is in S.perm and the kind in *kind; the partitions are back in
// their state before the call in every case.
int trycandidate(Search &S, int32_t base, int32_t cand, int *outcome, int *kind) {
  *outcome = CAND_FAILED;
  int64_t start[4];
  trailmarks(S, start);
  if (symmindividualize(S.env, S.L[0], &S.R[0], base, cand, &S.trails[0], &S.trails[2], S.counter)) return 10001;
  int startside = 1;
  int nl = neighbours(S, 0, base, S.work1);
  int nr = neighbours(S, 0, cand, S.work2);
  bool backtracked = false;
  const int maxdepth = std::max(S.n, S.m);
  int rc = 0;
  for (;;) {
    // Refine both partitions and compare them.
    int lr, lc, rr, rcc;
    // The right worklist must survive the left refinement: copy it first.
    std::copy(S.work2, S.work2 + nr, S.gscratch);
    if ((rc = refineone(S, 0, startside, S.work1, nl, &lr, &lc))) break;
    if ((rc = refineone(S, 2, startside, S.gscratch, nr, &rr, &rcc))) break;
    bool ok = samechanges(S, 0, lc, rcc) && samechanges(S, 1, lr, rr);
    Diff d;
    if (ok) {
      d = comparecells(S, start, false);
      ok = !d.mismatch;
    }
    if (ok && d.side >= 0) {
      if (S.nlevels >= maxdepth) {
        *outcome = CAND_DEPTH;
        break;
      }
      if (!pushlevel(S, d)) {
        rc = 10001;
        break;
      }
      if (!enterlevel(S, S.levels[S.nlevels - 1], &startside, &nl, &nr)) {
        rc = 10001;
        break;
      }
      continue;
    }
    if (ok) {
      comparecells(S, start, true);
      int k = symmcheckautomorphism(S.g, S.g->lb, S.g->ub, &S.perm, S.dense, nullptr, nullptr, S.counter);
      if (k) {
        *outcome = CAND_FOUND;
        *kind = k;
        break;
      }
      clearperm(S);
      S.res.failedleaves++;
    }
    // Failure: one backtrack into the deepest level with an untried pair.
    int lv = S.nlevels - 1;
    auto untried = [](const SymmSearchLevel *l) { return l->ri + 1 < l->ncand || l->li + 1 < l->ncand; };
    if (!backtracked) {
      while (lv >= 0 && !untried(S.levels[lv])) lv--;
    } else {
      for (int q = 0; q < S.nlevels; q++)
        if (untried(S.levels[q])) S.res.abandons++;
      lv = -1;
    }
    if (lv < 0) break;
    backtracked = true;
    SymmSearchLevel *lev = S.levels[lv];
    SymmPart *parts[4] = {S.part(0), S.part(1), S.part(2), S.part(3)};
    SymmTrail *trails[4] = {&S.trails[0], &S.trails[1], &S.trails[2], &S.trails[3]};
    poplevels(S, lv + 1);
    symmrestorelevel(parts, trails, lev, S.counter);
    if (lev->ri + 1 < lev->ncand) {
      lev->ri++;
    } else {
      lev->li++;
      lev->ri = 0;
      symmnextcandidate(S.part(lev->side - 1), &lev->left, lev->ncand, lev->leftcand, lev->li, nullptr, S.counter);
    }
    symmnextcandidate(S.part(lev->side + 1), &lev->right, lev->ncand, lev->rightcand, lev->ri, nullptr, S.counter);
    if (!enterlevel(S, lev, &startside, &nl, &nr)) {
      rc = 10001;
      break;
    }
  }
  poplevels(S, 0);
  undoall(S, start);
  return rc;
}

// Splits the base's orbit off the end of its cell [c, end) and refines the
// left partition from its rows; the right one follows.
void splitorbit(Search &S, int32_t c, int32_t end, int32_t baselabel) {
  SymmPart *cols = S.L[0];
  int32_t *tmp = S.work1;
  int k = 0, o = 0;
  for (int32_t p = c; p < end; p++)
    if (S.labels[cols->order[p]] != baselabel) tmp[k++] = cols->order[p];
  const int32_t newcell = c + k;
  for (int32_t p = c; p < end; p++)
    if (S.labels[cols->order[p]] == baselabel) tmp[k + o++] = cols->order[p];
  for (int32_t p = c; p < end; p++) cols->order[p] = tmp[p - c];
  S.add(4.0 * (end - c));
  if (o == end - c) return;
  for (int32_t p = newcell; p < end; p++) cols->cell[cols->order[p]] = newcell;
  // Worklist: the rows of the new cell, each once.
  S.stampval++;
  int nw = 0;
  for (int32_t p = newcell; p < end; p++) {
    int32_t j = cols->order[p];
    for (int64_t q = S.g->colbeg[j]; q < S.g->colbeg[j] + S.g->collen[j]; q++) {
      int32_t r = S.g->colrow[q];
      if (S.stamp[r] == S.stampval) continue;
      S.stamp[r] = S.stampval;
      S.work2[nw++] = r;
    }
  }
  int nr = 0, nc = 0;
  S.L[0]->nchanged = S.L[1]->nchanged = 0;
  if (nw > 0) symmrefine(S.g, 1, S.work2, nw, S.L[1], S.L[0], S.s, S.timer, &nr, &nc, S.counter);
  symmresyncpartition(S.L[0], &S.R[0], S.counter);
  symmresyncpartition(S.L[1], &S.R[1], S.counter);
}

// The candidate loop over every target cell.
int searchcells(Search &S) {
  SymmPart *cols = S.L[0];
  int32_t *cands = S.cands;  // columns of the current target cell but its base
  int32_t from = 0;
  for (;;) {
    // Target: the first cell (from 'from' on) holding two labels.
    int32_t c = from, end = 0;
    bool found = false;
    while (c < S.n) {
      end = cellend(cols, c);
      S.add(2.0 * (end - c));
      int32_t l0 = S.labels[cols->order[c]];
      for (int32_t p = c + 1; p < end && !found; p++) found = S.labels[cols->order[p]] != l0;
      if (found) break;
      c = end;
    }
    if (!found) return 0;
    const int32_t base = cols->order[end - 1];
    const int ncand = end - 1 - c;
    std::copy(cols->order + c, cols->order + end - 1, cands);
    for (int q = 0; q < ncand; q++) {
      const int32_t cand = cands[q];
      if (S.labels[cand] == S.labels[base]) continue;
      if (checklimitspoll(S.mip, nullptr, S.counter)) {
        S.res.limithit = 1;
        return 0;
      }
      if (S.timer && worktimerbudgetspent(S.timer, S.counter)) {
        S.res.incomplete = 1;
        return 0;
      }
      if (S.res.failedleaves > 99 && S.timer && worktimerwork(S.timer, S.counter) > S.abortwork) return 0;
      int outcome = 0, kind = 0;
      if (int rc = trycandidate(S, base, cand, &outcome, &kind)) return rc;
      if (outcome == CAND_DEPTH) {
        S.res.depthabort = 1;
        return 0;
      }
      if (outcome == CAND_FOUND) {
        int rc = 0;
        if (S.store) rc = storeraw(S, kind == 1);
        if (!rc) rc = acceptperm(S, kind);
        clearperm(S);
        if (rc) return rc;
      }
    }
    splitorbit(S, c, end, S.labels[base]);
    if (S.timer && worktimerbudgetspent(S.timer, S.counter)) {
      S.res.incomplete = 1;
      return 0;
    }
    from = c;
  }
}

int setup(Search &S) {
  Env *env = S.env;
  const size_t big = static_cast<size_t>(std::max(S.n, S.m)) + 1;
  const size_t n = static_cast<size_t>(S.n) + 1, m = static_cast<size_t>(S.m) + 1;
  S.perm.colmap = envalloc<int32_t>(env, n);
  S.perm.rowmap = envalloc<int32_t>(env, m);
  S.perm.movedcols = envalloc<int32_t>(env, n);
  S.perm.movedrows = envalloc<int32_t>(env, m);
  S.perm.colmark = envzalloc<uint8_t>(env, n);
  S.perm.rowmark = envzalloc<uint8_t>(env, m);
  S.dense = envzalloc<double>(env, big);
  S.cnt = envzalloc<int32_t>(env, big);
  S.stamp = envzalloc<int32_t>(env, big);
  S.work1 = envalloc<int32_t>(env, big);
  S.work2 = envalloc<int32_t>(env, big);
  S.sortl = envalloc<int32_t>(env, big);
  S.sortr = envalloc<int32_t>(env, big);
  S.cands = envalloc<int32_t>(env, n);
  S.gmap = envalloc<int32_t>(env, n);
  S.gflags = envzalloc<int32_t>(env, n);
  S.gmoved = envalloc<int32_t>(env, n);
  S.gscratch = envalloc<int32_t>(env, 3 * big + 2);
  if (!S.perm.colmap || !S.perm.rowmap || !S.perm.movedcols || !S.perm.movedrows || !S.perm.colmark ||
      !S.perm.rowmark || !S.dense || !S.cnt || !S.stamp || !S.work1 || !S.work2 || !S.sortl || !S.sortr || !S.cands || !S.gmap ||
      !S.gflags || !S.gmoved || !S.gscratch)
    return 10001;
  for (int j = 0; j < S.n; j++) S.perm.colmap[j] = S.gmap[j] = j;
  for (int i = 0; i < S.m; i++) S.perm.rowmap[i] = i;
  if (newsymmpart(env, S.n, false, &S.R[0]) || newsymmpart(env, S.m, false, &S.R[1])) return 10001;
  copysymmpart(S.L[0], &S.R[0]);
  copysymmpart(S.L[1], &S.R[1]);
  S.add(2.0 * (S.n + S.m));
  return 0;
}

void teardown(Search &S) {
  Env *env = S.env;
  poplevels(S, 0);
  envfreep(env, &S.levels);
  for (SymmTrail &t : S.trails) trailfree(env, &t);
  freesymmpart(env, &S.R[0]);
  freesymmpart(env, &S.R[1]);
  envfreep(env, &S.perm.colmap);
  envfreep(env, &S.perm.rowmap);
  envfreep(env, &S.perm.movedcols);
  envfreep(env, &S.perm.movedrows);
  envfreep(env, &S.perm.colmark);
  envfreep(env, &S.perm.rowmark);
  envfreep(env, &S.dense);
  envfreep(env, &S.cnt);
  envfreep(env, &S.stamp);
  envfreep(env, &S.work1);
  envfreep(env, &S.work2);
  envfreep(env, &S.sortl);
  envfreep(env, &S.sortr);
  envfreep(env, &S.cands);
  envfreep(env, &S.gmap);
  envfreep(env, &S.gflags);
  envfreep(env, &S.gmoved);
  envfreep(env, &S.gscratch);
}

}  // namespace

int symmsearchorbits(MipWork *mip, SymmGraph *g, SymmPart *cols, SymmPart *rows, SymmScratch *scratch,
                     int32_t *labels, int store, int twins, WorkTimer *timer, double abortwork,
                     SymmGenerator **genhead, SymmGenerator **rawhead, SymmSearchResult *res, WorkCounter *counter) {
  Search S;
  S.mip = mip;
  S.env = g->env;
  S.g = g;
  S.L[0] = cols;
  S.L[1] = rows;
  S.s = scratch;
  S.timer = timer;
  S.counter = counter;
  S.abortwork = abortwork;
  S.store = store;
  S.labels = labels;
  S.n = g->n;
  S.m = g->m;
  int rc = setup(S);
  if (!rc && twins) rc = twincolumns(S);
  if (!rc) compact(S);
  if (!rc && mip->symmchain) rc = recheckchain(S);
  if (!rc) rc = searchcells(S);
  teardown(S);
  *res = S.res;
  if (rc) {
    freesymmchain(S.env, &S.genhead);
    if (store) mip->symmchain = S.rawhead;  // generators that hold stay for the next run
    else freesymmchain(S.env, &S.rawhead);
    *genhead = *rawhead = nullptr;
    return rc;
  }
  *genhead = S.genhead;
  *rawhead = S.rawhead;
  return 0;
}

}  // namespace tvk
