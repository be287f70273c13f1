// Writers of the reduction log. Each record is one arena block: the header,
// the payload struct, then its arrays, every part on an 8-byte boundary.
#include "presolve/redlog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "presolve/prepmodel.h"
#include "presolve/presolverec.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Records presolve reductions on a linked list whose newest record comes first, the order in which
// they have to be undone. A writer counts the live entries it needs, carves one block of exactly
// that size, copies the data out of the working model and pushes the record. The counting and the
// filling pass must therefore apply the same tests with no change to the model in between. Some
// writers walk the linked lists of the working model and others its compressed arrays. Because
// they read current bounds, sides and entries, they must run before the reduction is applied to
// these.
constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

// Rounds up to a multiple of 8: 12 becomes 16 and 16 stays 16.
constexpr uint64_t al8(uint64_t n) { return (n + 7) & ~static_cast<uint64_t>(7); }

// Must agree with Tail::take, which moves on by this amount; three int32_t take 16 bytes, an empty
// array none.
template <class T> uint64_t arr(int64_t n) { return n > 0 ? al8(static_cast<uint64_t>(n) * sizeof(T)) : 0; }

// Hands out the arrays behind a payload.
struct Tail {
  // The next unused byte of the block. No end is kept, so the extra bytes requested from carve
  // must cover all arrays taken.
  char *p;
  template <class T> T *take(int64_t n) {
    // An empty array is null and uses no space, so readers must go by the count.
    if (n <= 0) return nullptr;
    T *r = reinterpret_cast<T *>(p);
    p += arr<T>(n);
    return r;
  }
};

// A carved record that isn't on the log yet. Until push runs, a writer can still give up without
// leaving a trace in the list.
struct Block {
  ReductionRec *rec;
  Tail tail;
};

// Carves header, payload P and extra bytes of arrays from the arena; the
// payload is zeroed. Null when the arena cannot grow.
template <class P> P *carve(Env *env, Arena *arena, int type, uint64_t extra, Block *b) {
  uint64_t head = al8(sizeof(ReductionRec)), body = al8(sizeof(P));
  char *blk = arena ? static_cast<char *>(arenaalloc(env, arena, head + body + extra)) : nullptr;
  if (!blk) return nullptr;
  b->rec = reinterpret_cast<ReductionRec *>(blk);
  P *p = reinterpret_cast<P *>(blk + head);
  // Covers the payload struct alone; the arrays behind it hold arbitrary bytes until the writer
  // fills them.
  std::memset(static_cast<void *>(p), 0, sizeof(P));
  b->rec->type = type;
  b->rec->payload = p;
  b->rec->next = nullptr;
  b->tail.p = blk + head + body;
  return p;
}

void push(ReductionRec **head, ReductionRec *rec) {
  rec->next = *head;
  *head = rec;
}

template <class P> P *carve(Env *env, PresolveModel *pm, int type, uint64_t extra, Block *b) {
  return carve<P>(env, pm->logarena, type, extra, b);
}

// Pushes a record of fixed size holding value; 0 or 10001.
template <class P> int pushfixed(Env *env, PresolveModel *pm, int type, const P &value) {
  Block b;
  P *p = carve<P>(env, pm, type, 0, &b);
  if (!p) return OOM;
  *p = value;
  push(&pm->loghead, b.rec);
  return 0;
}

// In these cases records carry just what is needed to recover column values: no objective
// coefficient, no basis status and no column entries.
bool shortform(const PresolveModel *pm) { return pm->mode == 1 || pm->primalonly != 0; }

int fixstatus(const PresolveModel *pm, int j, double v) {
  double l = pm->lb[j], u = pm->ub[j];
  // A nearly closed range is tested first, since a value there would otherwise be reported as
  // sitting at its lower bound.
  if (u - l < 1e-10) return BS_FIXED;
  if (v <= l) return BS_LOWER;
  if (v >= u) return BS_UPPER;
  return BS_BETWEEN;
}

// Live entries of the linked lists.
int livecol(const PresolveModel *pm, int j, int skiprow, int *visited) {
  // An unlinked entry stays in the list with column -1. visited counts such entries too, because
  // walking over them is work to be charged. A skiprow of -1 leaves out no row.
  int k = 0, seen = 0;
  for (const PresolveNz *z = pm->colhead ? pm->colhead[j] : nullptr; z; z = z->nextincol) {
    seen++;
    if (z->col != -1 && z->row != skiprow) k++;
  }
  if (visited) *visited = seen;
  return k;
}

int liverow(const PresolveNz *z, int skipcol, int *visited) {
  // Callers pass skipcol -2 to count the whole row, and visited may be null.
  int k = 0, seen = 0;
  for (; z; z = z->nextinrow) {
    seen++;
    if (z->col != -1 && z->col != skipcol) k++;
  }
  if (visited) *visited = seen;
  return k;
}

// Live entries of the compressed form: the index is not -1 and the row or
// column it names has a non-negative count.
bool livecolentry(const PresolveModel *pm, int64_t k) {
  int r = pm->colind[k];
  return r >= 0 && pm->rowcnt[r] >= 0;
}
bool liverowentry(const PresolveModel *pm, int64_t k) {
  int c = pm->rowind[k];
  return c >= 0 && pm->colcnt[c] >= 0;
}
// A negative length is read as an empty column, and likewise for rows below.
int64_t colend(const PresolveModel *pm, int j) { return pm->colbeg[j] + std::max(pm->collen[j], 0); }
int64_t rowend(const PresolveModel *pm, int r) { return pm->rowbeg[r] + std::max(pm->rowlen[r], 0); }

int liverowarr(const PresolveModel *pm, int r, int skipcol) {
  int k = 0;
  for (int64_t p = pm->rowbeg[r]; p < rowend(pm, r); p++)
    if (liverowentry(pm, p) && pm->rowind[p] != skipcol) k++;
  return k;
}
int livecolarr(const PresolveModel *pm, int j, int skiprow) {
  int k = 0;
  for (int64_t p = pm->colbeg[j]; p < colend(pm, j); p++)
    if (livecolentry(pm, p) && pm->colind[p] != skiprow) k++;
  return k;
}

// Live entries of row r in whichever form the working model holds.
int rowentries(const PresolveModel *pm, int r, int32_t *cols, double *vals) {
  // Called with null arrays it just counts, called again it fills, so the two results match as
  // long as the row isn't touched in between. The form is chosen by pm->compressed.
  int k = 0;
  if (pm->compressed) {
    for (int64_t p = pm->rowbeg[r]; p < rowend(pm, r); p++) {
      if (!liverowentry(pm, p)) continue;
      if (cols) {
        cols[k] = pm->rowind[p];
        vals[k] = pm->rowval[p];
      }
      k++;
    }
    return k;
  }
  for (const PresolveNz *z = pm->rowhead ? pm->rowhead[r] : nullptr; z; z = z->nextinrow) {
    if (z->col == -1) continue;
    if (cols) {
      cols[k] = z->col;
      vals[k] = z->value;
    }
    k++;
  }
  return k;
}

// Widens the multiplier range of l to take in that of j times q; callers pass q as a magnitude.
// With l at [1, 1], j at [0.5, 4] and q = 3 the range becomes [min(1, 1.5), max(1, 12)] = [1, 12].
void widenmult(PresolveModel *pm, int l, int j, double q) {
  pm->multlo[l] = std::min(pm->multlo[l], q * pm->multlo[j]);
  pm->multhi[l] = std::max(pm->multhi[l], q * pm->multhi[j]);
}

bool hasqterms(const PresolveModel *pm, int j) {
  return (pm->qdiag && pm->qdiag[j] != 0.0) || (pm->qcnt && pm->qcnt[j] > 0);
}

// Notes that a column defined through the log still carries objective terms, linear or quadratic.
void markdefobj(PresolveModel *pm, int j) {
  if (pm->obj[j] != 0.0 || hasqterms(pm, j)) pm->defobjterms = 1;
}

// Carves a short substitution x_j = c + sum(vals * cols). The caller fills the arrays, pushes the
// record and keeps the counters.
int shortsubst(Env *env, PresolveModel *pm, int j, double c, int cnt, Block *b, RedSubst **out) {
  RedSubst *p = carve<RedSubst>(env, pm, RED_SUBST, arr<int32_t>(cnt) + arr<double>(cnt), b);
  if (!p) return OOM;
  p->col = j;
  p->full = 0;
  p->row = -1;
  p->constant = c;
  p->cnt = cnt;
  p->cols = b->tail.take<int32_t>(cnt);
  p->vals = b->tail.take<double>(cnt);
  // The payload was zeroed, and 0 would name a real row, so "no row" has to be written explicitly.
  p->bndrow[0] = p->bndrow[1] = -1;
  *out = p;
  return 0;
}

}  // namespace

int redlogcount(const ReductionRec *head) {
  int k = 0;
  for (; head; head = head->next) k++;
  return k;
}

// ---- Type 1 -------------------------------------------------------------

int redlogfixcol(Env *env, PresolveModel *pm, int j, double v) {
  bool full = !shortform(pm);
  int visited = 0;
  int cnt = full ? livecol(pm, j, -1, &visited) : 0;
  Block b;
  RedFixCol *p = carve<RedFixCol>(env, pm, RED_FIXCOL, arr<int32_t>(cnt) + arr<double>(cnt), &b);
  if (!p) return OOM;
  p->col = j;
  p->val = v;
  p->full = full ? 1 : 0;
  if (full) {
    p->obj = pm->obj[j];
    p->status = fixstatus(pm, j, v);
    p->cnt = cnt;
    p->rows = b.tail.take<int32_t>(cnt);
    p->vals = b.tail.take<double>(cnt);
    int k = 0;
    for (const PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
      if (z->col == -1) continue;
      p->rows[k] = z->row;
      p->vals[k++] = z->value;
    }
    // Dead entries that were walked over count as work, copied ones cost extra.
    prepcharge(pm, visited * 2.0 + cnt * 4.0);
  }
  push(&pm->loghead, b.rec);
  pm->ncolsdel++;
  return 0;
}

// The same record taken from the compressed arrays, where an entry also counts as dead once its
// row's count is negative.
int redlogfixcolarr(Env *env, PresolveModel *pm, int j, double v) {
  bool full = !shortform(pm);
  int cnt = full ? livecolarr(pm, j, -1) : 0;
  Block b;
  RedFixCol *p = carve<RedFixCol>(env, pm, RED_FIXCOL, arr<int32_t>(cnt) + arr<double>(cnt), &b);
  if (!p) return OOM;
  p->col = j;
  p->val = v;
  p->full = full ? 1 : 0;
  if (full) {
    p->obj = pm->obj[j];
    p->status = fixstatus(pm, j, v);
    p->cnt = cnt;
    p->rows = b.tail.take<int32_t>(cnt);
    p->vals = b.tail.take<double>(cnt);
    int k = 0;
    for (int64_t q = pm->colbeg[j]; q < colend(pm, j); q++) {
      if (!livecolentry(pm, q)) continue;
      p->rows[k] = pm->colind[q];
      p->vals[k++] = pm->colval[q];
    }
    prepchargeraw(pm, 6.0 * std::max(pm->collen[j], 0));
  }
  push(&pm->loghead, b.rec);
  pm->ncolsdel++;
  return 0;
}

// ---- Type 2 -------------------------------------------------------------

int redlogsubstshort(Env *env, PresolveModel *pm, int j, const PresolveNz *rowlist, int, double c, double p) {
  // The length passed by the caller is ignored and the live entries of the list are counted
  // instead.
  int visited = 0;
  int cnt = liverow(rowlist, -2, &visited);
  Block b;
  RedSubst *s = nullptr;
  if (shortsubst(env, pm, j, c, cnt, &b, &s)) return OOM;
  int k = 0;
  for (const PresolveNz *z = rowlist; z; z = z->nextinrow) {
    if (z->col == -1) continue;
    s->cols[k] = z->col;
    // Solves the row for x_j: from 2*x + 4*y = 6 with p = 2 and c = 3 it stores -2 for y, so x = 3
    // - 2*y. p must not be zero. An entry of j itself, if still in the list, is stored as well but
    // doesn't widen its own range.
    s->vals[k++] = -z->value / p;
    if (z->col != j) widenmult(pm, z->col, j, std::fabs(z->value / p));
  }
  prepcharge(pm, visited * 5.0);
  push(&pm->loghead, b.rec);
  pm->nrowsdel++;
  pm->ncolsdel++;
  return 0;
}

int redlogsubst(Env *env, PresolveModel *pm, int side, int j, int r, const PresolveNz *rowlist, int k, double c,
                double p) {
  // The two rows are kept shifted by one so that 0 means none; here they become -1 or a row
  // number. They are consumed before the short form branches off, so the next substitution can't
  // inherit them.
  int32_t bnd[2] = {pm->substbndrow[0] - 1, pm->substbndrow[1] - 1};
  pm->substbndrow[0] = pm->substbndrow[1] = 0;
  if (shortform(pm)) return redlogsubstshort(env, pm, j, rowlist, k, c, p);
  int rvisited = 0, cvisited = 0;
  int cnt = liverow(rowlist, -2, &rvisited);
  // The entries of j outside the pivot row r, which is stored on its own.
  int nside = livecol(pm, j, r, &cvisited);
  Block b;
  uint64_t extra = arr<int32_t>(cnt) + arr<double>(cnt) + arr<int32_t>(nside) + arr<double>(nside);
  RedSubst *s = carve<RedSubst>(env, pm, RED_SUBST, extra, &b);
  if (!s) return OOM;
  s->col = j;
  s->full = 1;
  s->row = r;
  s->constant = c;
  s->pivot = p;
  s->obj = pm->obj[j];
  s->cnt = cnt;
  s->cols = b.tail.take<int32_t>(cnt);
  s->vals = b.tail.take<double>(cnt);
  // A non-zero side is stored negated in place of the count, so the sign tells the two uses apart:
  // side 1 gives -1. The true array length is in nsidestored.
  s->nside = side ? -side : nside;
  s->nsidestored = nside;
  s->siderows = b.tail.take<int32_t>(nside);
  s->sidevals = b.tail.take<double>(nside);
  s->bndrow[0] = bnd[0];
  s->bndrow[1] = bnd[1];
  int q = 0;
  for (const PresolveNz *z = rowlist; z; z = z->nextinrow) {
    if (z->col == -1) continue;
    s->cols[q] = z->col;
    s->vals[q++] = -z->value / p;
    if (z->col != j) widenmult(pm, z->col, j, std::fabs(z->value / p));
  }
  q = 0;
  for (const PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
    // Must skip exactly what livecol skipped above, or the arrays overrun.
    if (z->col == -1 || z->row == r) continue;
    s->siderows[q] = z->row;
    s->sidevals[q++] = z->value;
  }
  prepcharge(pm, rvisited * 5.0 + cvisited * 6.0);
  push(&pm->loghead, b.rec);
  pm->nrowsdel++;
  pm->ncolsdel++;
  return 0;
}

// Logs x_j = a*x_l + c without touching the deletion counters, which are left to the caller. The
// range of l is widened before the record is carved, so a caller that must undo this has to save
// the range first, as redlogpairsubst does.
int redlogsubst1(Env *env, PresolveModel *pm, int j, int l, double a, double c) {
  if (a != 1.0) widenmult(pm, l, j, std::fabs(a));
  Block b;
  RedSubst *s = nullptr;
  if (shortsubst(env, pm, j, c, 1, &b, &s)) return OOM;
  s->cols[0] = l;
  s->vals[0] = a;
  push(&pm->loghead, b.rec);
  return 0;
}

int redlogsubst1count(Env *env, PresolveModel *pm, int j, int l, double a, double c) {
  Block b;
  RedSubst *s = nullptr;
  if (shortsubst(env, pm, j, c, 1, &b, &s)) return OOM;
  s->cols[0] = l;
  s->vals[0] = a;
  push(&pm->loghead, b.rec);
  // Unlike redlogsubst1 this one counts the deleted column and leaves the multiplier ranges alone.
  pm->ncolsdel++;
  return 0;
}

// Full substitution from the compressed arrays, written without asking shortform. Here j itself is
// left out of the row's columns, the constant is computed from the row's side, and the multiplier
// ranges stay as they are.
int redlogsubstarr(Env *env, PresolveModel *pm, int side, int j, int r, double p) {
  int cnt = liverowarr(pm, r, j);
  int nside = livecolarr(pm, j, r);
  Block b;
  uint64_t extra = arr<int32_t>(cnt) + arr<double>(cnt) + arr<int32_t>(nside) + arr<double>(nside);
  RedSubst *s = carve<RedSubst>(env, pm, RED_SUBST, extra, &b);
  if (!s) return OOM;
  s->col = j;
  s->full = 1;
  s->row = r;
  // For 4*x + 2*y = 8 with p = 4 the constant is 2 and y gets -0.5.
  s->constant = pm->rhs[r] / p;
  s->pivot = p;
  s->obj = pm->obj[j];
  s->cnt = cnt;
  s->cols = b.tail.take<int32_t>(cnt);
  s->vals = b.tail.take<double>(cnt);
  s->nside = side ? -side : nside;
  s->nsidestored = nside;
  s->siderows = b.tail.take<int32_t>(nside);
  s->sidevals = b.tail.take<double>(nside);
  s->bndrow[0] = s->bndrow[1] = -1;
  int q = 0;
  for (int64_t e = pm->rowbeg[r]; e < rowend(pm, r); e++) {
    if (!liverowentry(pm, e) || pm->rowind[e] == j) continue;
    s->cols[q] = pm->rowind[e];
    s->vals[q++] = -pm->rowval[e] / p;
  }
  q = 0;
  for (int64_t e = pm->colbeg[j]; e < colend(pm, j); e++) {
    if (!livecolentry(pm, e) || pm->colind[e] == r) continue;
    s->siderows[q] = pm->colind[e];
    s->sidevals[q++] = pm->colval[e];
  }
  prepchargeraw(pm, 6.0 * std::max(pm->rowlen[r], 0) + 7.0 * std::max(pm->collen[j], 0));
  push(&pm->loghead, b.rec);
  pm->nrowsdel++;
  pm->ncolsdel++;
  return 0;
}

int redlogsubstprimalarr(Env *env, PresolveModel *pm, int j, int r, double side, double p) {
  int cnt = liverowarr(pm, r, j);
  Block b;
  RedSubst *s = nullptr;
  // The side comes from the caller instead of the row's rhs, so a row can be used at whichever
  // side is active; side 10 with p = 5 gives the constant 2. The record is short whatever the
  // mode.
  if (shortsubst(env, pm, j, side / p, cnt, &b, &s)) return OOM;
  int q = 0;
  for (int64_t e = pm->rowbeg[r]; e < rowend(pm, r); e++) {
    if (!liverowentry(pm, e) || pm->rowind[e] == j) continue;
    s->cols[q] = pm->rowind[e];
    s->vals[q++] = -pm->rowval[e] / p;
  }
  push(&pm->loghead, b.rec);
  pm->nrowsdel++;
  pm->ncolsdel++;
  return 0;
}

// ---- Types 3 and 18 -----------------------------------------------------

RedRows *redlogrowsrec(Env *env, PresolveModel *pm, int type, int j, int kind, double v, int nblocks,
                       int nentries) {
  Block b;
  // Block b covers the entries beg[b] up to beg[b + 1], hence one offset more than blocks. That
  // also keeps beg[0] valid when there are no blocks.
  uint64_t extra = arr<int32_t>(nblocks + 1) + arr<int32_t>(nblocks) + arr<int32_t>(nentries) +
                   arr<double>(nentries) + arr<double>(nblocks);
  RedRows *p = carve<RedRows>(env, pm, type, extra, &b);
  if (!p) return nullptr;
  p->col = j;
  p->kind = kind;
  p->val = v;
  p->nblocks = nblocks;
  p->nentries = nentries;
  p->beg = b.tail.take<int32_t>(nblocks + 1);
  p->rows = b.tail.take<int32_t>(nblocks);
  p->cols = b.tail.take<int32_t>(nentries);
  p->coefs = b.tail.take<double>(nentries);
  p->consts = b.tail.take<double>(nblocks);
  p->beg[0] = 0;
  // The record is on the log before its arrays are filled. Callers must complete rows, cols,
  // coefs, consts and the remaining offsets at once, with no step in between that can fail.
  push(&pm->loghead, b.rec);
  return p;
}

int redlogcolbyrows(Env *env, PresolveModel *pm, int j, int kind, double v) {
  // The first pass sizes the record: one block for each live row of j, and in each block the row's
  // live entries other than j.
  int visited = 0, nblocks = livecol(pm, j, -1, &visited), nentries = 0, rowvisits = 0;
  for (const PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
    if (z->col == -1) continue;
    int seen = 0;
    nentries += liverow(pm->rowhead[z->row], j, &seen);
    rowvisits += seen;
  }
  RedRows *p = redlogrowsrec(env, pm, RED_COLBYROWS, j, kind, v, nblocks, nentries);
  if (!p) return OOM;
  int blk = 0, e = 0;
  for (const PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
    if (z->col == -1) continue;
    int r = z->row;
    double a = z->value;
    p->rows[blk] = r;
    // Each block is the row solved for j: 2*x_j + 6*w = 10 gives the constant 5 and the
    // coefficient -3 for w.
    p->consts[blk] = pm->rhs[r] / a;
    for (const PresolveNz *w = pm->rowhead[r]; w; w = w->nextinrow) {
      if (w->col == -1 || w->col == j) continue;
      p->cols[e] = w->col;
      p->coefs[e++] = -w->value / a;
    }
    p->beg[++blk] = e;
  }
  prepcharge(pm, visited * 4.0 + rowvisits * 6.0 + visited * 9.0);
  // The rows of the column go together with it, so each block counts as a deleted row.
  pm->nrowsdel += nblocks;
  pm->ncolsdel++;
  return 0;
}

int redlogfreecolarr(Env *env, PresolveModel *pm, int j, int upper, double v) {
  int nblocks = livecolarr(pm, j, -1), nentries = 0;
  int64_t rowlens = 0;
  for (int64_t q = pm->colbeg[j]; q < colend(pm, j); q++) {
    if (!livecolentry(pm, q)) continue;
    nentries += liverowarr(pm, pm->colind[q], j);
    rowlens += std::max(pm->rowlen[pm->colind[q]], 0);
  }
  // The kind is 1 for the upper side and 0 otherwise; blocks are laid out as in redlogcolbyrows,
  // but read from the compressed arrays.
  RedRows *p = redlogrowsrec(env, pm, RED_COLBYROWS, j, upper ? 1 : 0, v, nblocks, nentries);
  if (!p) return OOM;
  int blk = 0, e = 0;
  for (int64_t q = pm->colbeg[j]; q < colend(pm, j); q++) {
    if (!livecolentry(pm, q)) continue;
    int r = pm->colind[q];
    double a = pm->colval[q];
    p->rows[blk] = r;
    p->consts[blk] = pm->rhs[r] / a;
    for (int64_t t = pm->rowbeg[r]; t < rowend(pm, r); t++) {
      if (!liverowentry(pm, t) || pm->rowind[t] == j) continue;
      p->cols[e] = pm->rowind[t];
      p->coefs[e++] = -pm->rowval[t] / a;
    }
    p->beg[++blk] = e;
  }
  double len = std::max(pm->collen[j], 0);
  prepchargeraw(pm, 3.0 * len + 6.0 * static_cast<double>(rowlens) + 7.0 * len);
  pm->nrowsdel += nblocks;
  pm->ncolsdel++;
  return 0;
}

int redlogdefvar(Env *env, PresolveModel *pm, int j, int count, const int32_t *cols, const double *coefs,
                 int function, int flags, double v) {
  // Function and flags share one number, so the function code has to stay below 8: function 1 with
  // flag 1 gives 9.
  RedRows *p = redlogrowsrec(env, pm, RED_DEFVAR, j, function + 8 * flags, v, count, count);
  if (!p) return OOM;
  for (int b = 0; b < count; b++) {
    // One block for each argument with a single entry and no source row. Without coefs the
    // arguments enter with coefficient 1.
    p->rows[b] = -1;
    p->consts[b] = 0.0;
    p->cols[b] = cols[b];
    p->coefs[b] = coefs ? coefs[b] : 1.0;
    p->beg[b + 1] = b + 1;
  }
  prepcharge(pm, 7.0 * count);
  markdefobj(pm, j);
  return 0;
}

int redlogdefexpr(Env *env, PresolveModel *pm, int j, int nodes, const int32_t *opcodes, const double *data,
                  const int32_t *parents, int flags) {
  // Function code 6 marks an expression tree, for which the arrays of RedRows change their
  // meaning: beg holds parents instead of offsets, cols the opcodes and coefs the node data. A
  // reader has to check the kind before it treats beg as offsets.
  RedRows *p = redlogrowsrec(env, pm, RED_DEFVAR, j, 6 + 8 * flags, 0.0, nodes, nodes);
  if (!p) return OOM;
  for (int b = 0; b < nodes; b++) {
    p->beg[b] = parents[b];
    p->rows[b] = 0;
    p->consts[b] = 0.0;
    p->cols[b] = opcodes[b];
    p->coefs[b] = data[b];
  }
  p->beg[nodes] = 0;
  // Tracks the longest expression logged so far.
  pm->maxexprlen = std::max(pm->maxexprlen, nodes);
  markdefobj(pm, j);
  return 0;
}

int redlogdualred(Env *env, PresolveModel *pm, int j, int r0, int side) {
  // One test shared by both passes, so the count and the fill can't drift apart. Reading the rows
  // as <=, a negative coefficient bounds x_j from below and a positive one from above, which is
  // why side 0 takes the former and side 1 the latter.
  auto takes = [&](const PresolveNz *z) {
    return z->col != -1 && z->row != r0 && pm->rowcnt[z->row] > 0 && (side == 0 ? z->value < 0.0 : z->value > 0.0);
  };
  int nblocks = 0, nentries = 0;
  for (const PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
    if (!takes(z)) continue;
    nblocks++;
    nentries += liverow(pm->rowhead[z->row], j, nullptr);
  }
  // Side 0: the maximum of the lower bound and the blocks; side 1: the
  // minimum (function 0) with flag 1.
  int kind = side == 0 ? 1 : 0 + 8;
  double v = side == 0 ? pm->lb[j] : pm->ub[j];
  RedRows *p = redlogrowsrec(env, pm, RED_DEFVAR, j, kind, v, nblocks, nentries);
  if (!p) return OOM;
  int blk = 0, e = 0;
  for (const PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
    if (!takes(z)) continue;
    int r = z->row;
    double a = z->value;
    p->rows[blk] = -1;
    // With the row -2*x_j + 4*y <= 6 the block is -3 + 2*y, a lower bound on x_j.
    p->consts[blk] = pm->rhs[r] / a;
    for (const PresolveNz *w = pm->rowhead[r]; w; w = w->nextinrow) {
      if (w->col == -1 || w->col == j) continue;
      p->cols[e] = w->col;
      p->coefs[e++] = -w->value / a;
    }
    p->beg[++blk] = e;
  }
  // Set without looking at the objective, unlike the two writers above.
  pm->defobjterms = 1;
  return 0;
}

// ---- Scalar records -----------------------------------------------------

int redlogmergecols(Env *env, PresolveModel *pm, int k, int j, int mode, double lbk, double lbj, double ubk,
                    double ubj, double alpha) {
  Block b;
  RedMergeCols *p = carve<RedMergeCols>(env, pm, RED_MERGECOLS, 0, &b);
  if (!p) return OOM;
  *p = RedMergeCols{k, j, lbk, lbj, ubk, ubj, alpha, mode};
  push(&pm->loghead, b.rec);
  // The bounds and alpha in the record are the caller's arguments, so it makes no difference
  // whether the model's bounds were already changed. Of the two columns one is counted as deleted.
  pm->ncolsdel++;
  return 0;
}

int redlogparallelineq(Env *env, PresolveModel *pm, int r0, int r1, double v) {
  return pushfixed(env, pm, RED_PARINEQ, RedParIneq{r0, r1, v});
}

int redlogboundmove(Env *env, PresolveModel *pm, int flags, int a, int bcol, int r, double side, double beta,
                    double gamma) {
  Block b;
  RedBoundMove *p = carve<RedBoundMove>(env, pm, RED_BOUNDMOVE, 0, &b);
  if (!p) return OOM;
  bool pwl = pm->colflags && (pm->colflags[bcol] & PCF_PWL);
  *p = RedBoundMove{pwl ? flags | 8 : flags, a, bcol, r, side, beta, gamma, 0.0, 0.0};
  // The bounds of bcol are kept just for a piecewise-linear column; without bit 8 in the flags the
  // two fields are plain zeros and mean nothing.
  if (pwl) {
    p->lbb = pm->lb[bcol];
    p->ubb = pm->ub[bcol];
  }
  push(&pm->loghead, b.rec);
  return 0;
}

int redlogsingletonrow(Env *env, PresolveModel *pm, int j, int r, int flags, double a, double bound) {
  Block b;
  RedSingleton *p = carve<RedSingleton>(env, pm, RED_SINGLETON, 0, &b);
  if (!p) return OOM;
  // The same bit 8 as in redlogboundmove, but no bounds are stored with it.
  bool pwl = pm->colflags && (pm->colflags[j] & PCF_PWL);
  *p = RedSingleton{j, r, pwl ? flags | 8 : flags, a, bound};
  push(&pm->loghead, b.rec);
  return 0;
}

int redlogcolxform(Env *env, PresolveModel *pm, int j, double h, double g) {
  return pushfixed(env, pm, RED_COLXFORM, RedColXform{j, h, g});
}

int redlogcolshift(Env *env, PresolveModel *pm, int j, int l, double a, double bb, double c) {
  return pushfixed(env, pm, RED_COLXFORM2, RedColXform2{j, l, a, bb, c});
}

int redlogslackcol(Env *env, PresolveModel *pm, int r, int j, double v) {
  return pushfixed(env, pm, RED_SLACKCOL, RedSlackCol{r, j, v});
}

int redlogsemiind(Env *env, PresolveModel *pm, int j, int prescol) {
  return pushfixed(env, pm, RED_SEMIIND, RedSemiInd{j, prescol});
}

int redlogcomplpair(Env *env, PresolveModel *pm, int a, int bcol) {
  return pushfixed(env, pm, RED_COMPLPAIR, RedComplPair{a, bcol});
}

int redlogrowcombine(Env *env, PresolveModel *pm, int r0, int r1, double f) {
  return pushfixed(env, pm, RED_ROWCOMBINE, RedRowCombine{r0, r1, f});
}

// ---- Row-list records ---------------------------------------------------

int redlogforcingrow(Env *env, PresolveModel *pm, int r, int, const PresolveNz *rowlist, double sigma) {
  // The unnamed length argument isn't used; the size comes from the live entries of the list, and
  // the loop below applies the same test.
  int cnt = liverow(rowlist, -2, nullptr);
  Block b;
  RedForcing *p = carve<RedForcing>(env, pm, RED_FORCING, arr<int32_t>(cnt) + arr<double>(cnt), &b);
  if (!p) return OOM;
  p->sigma = sigma;
  p->row = r;
  p->cnt = cnt;
  p->cols = b.tail.take<int32_t>(cnt);
  p->vals = b.tail.take<double>(cnt);
  int k = 0;
  for (const PresolveNz *z = rowlist; z; z = z->nextinrow) {
    if (z->col == -1) continue;
    p->cols[k] = z->col;
    p->vals[k++] = z->value;
  }
  push(&pm->loghead, b.rec);
  return 0;
}

int redlogforcingrowarr(Env *env, PresolveModel *pm, int r, double sigma) {
  // The size is counted on the compressed arrays while rowentries follows pm->compressed, so this
  // must be called while the model is in compressed form.
  int cnt = liverowarr(pm, r, -2);
  Block b;
  RedForcing *p = carve<RedForcing>(env, pm, RED_FORCING, arr<int32_t>(cnt) + arr<double>(cnt), &b);
  if (!p) return OOM;
  p->sigma = sigma;
  p->row = r;
  p->cnt = cnt;
  p->cols = b.tail.take<int32_t>(cnt);
  p->vals = b.tail.take<double>(cnt);
  rowentries(pm, r, p->cols, p->vals);
  push(&pm->loghead, b.rec);
  return 0;
}

namespace {

int parallelrow(Env *env, PresolveModel *pm, int r, int k, int t, double a, double bb) {
  // Works for both forms of the model, since rowentries picks the right one in the counting and in
  // the filling call.
  int cnt = rowentries(pm, r, nullptr, nullptr);
  Block b;
  RedParRow *p = carve<RedParRow>(env, pm, RED_PARROW, arr<int32_t>(cnt) + arr<double>(cnt), &b);
  if (!p) return OOM;
  p->row = r;
  p->other = k;
  p->slack = t;
  p->cnt = cnt;
  p->side = pm->rhs[r];
  // Row k's side brought to the scale of row r, so that it compares directly with side: a = 6, bb
  // = 3 and a side of 5 give rho = 2 and 10. bb must not be zero.
  p->scaledside = a * pm->rhs[k] / bb;
  p->rho = a / bb;
  p->cols = b.tail.take<int32_t>(cnt);
  p->vals = b.tail.take<double>(cnt);
  rowentries(pm, r, p->cols, p->vals);
  push(&pm->loghead, b.rec);
  return 0;
}

}  // namespace

int redlogparallelrow(Env *env, PresolveModel *pm, int r, int k, int t, double a, double b) {
  return parallelrow(env, pm, r, k, t, a, b);
}

int redlogparallelrowarr(Env *env, PresolveModel *pm, int r, int k, int t, double a, double b) {
  int rc = parallelrow(env, pm, r, k, t, a, b);
  // Charged only when the record was written; the linked-list variant charges nothing here.
  if (!rc) prepchargeraw(pm, 5.0 * std::max(pm->rowlen[r], 0));
  return rc;
}

int redlogmakeeqslack(Env *env, PresolveRec *rec, const PresolveModel *pm, int i, int r) {
  int cnt = rowentries(pm, r, nullptr, nullptr);
  Block b;
  // Goes to the arena and list of the presolve record, not to the working model's log, and leaves
  // the model unchanged. Work is therefore added to the counter directly, if there is one.
  RedEqSlack *p = carve<RedEqSlack>(env, rec->arena, RED_EQSLACK, arr<int32_t>(cnt) + arr<double>(cnt), &b);
  if (!p) return OOM;
  p->prescol = i;
  p->side = pm->rhs[r];
  p->cnt = cnt;
  p->cols = b.tail.take<int32_t>(cnt);
  p->vals = b.tail.take<double>(cnt);
  rowentries(pm, r, p->cols, p->vals);
  if (pm->workcounter) pm->workcounter->work += 5.0 * cnt;
  push(&rec->head, b.rec);
  return 0;
}

// ---- Type 12 ------------------------------------------------------------

int redlogqterms(Env *env, PresolveModel *pm, int j, double v) {
  bool diag = pm->qdiag && pm->qdiag[j] != 0.0;
  int off = pm->qcnt && pm->qbeg ? pm->qcnt[j] : 0;
  int cnt = off + (diag ? 1 : 0);
  // A column without quadratic terms leaves no record, which callers see as success.
  if (cnt == 0) return 0;
  Block b;
  RedQTerms *p = carve<RedQTerms>(env, pm, RED_QTERMS, arr<int32_t>(cnt) + arr<double>(cnt), &b);
  if (!p) return OOM;
  p->col = j;
  // The lower bound is tested first, so a column with equal bounds is reported at its lower one; a
  // value strictly between the bounds gives 0.
  p->status = v <= pm->lb[j] ? BS_LOWER : v >= pm->ub[j] ? BS_UPPER : 0;
  p->cnt = cnt;
  p->cols = b.tail.take<int32_t>(cnt);
  p->vals = b.tail.take<double>(cnt);
  int k = 0;
  // The diagonal term comes first and is stored as an entry of j with itself, followed by the
  // off-diagonal ones.
  if (diag) {
    p->cols[k] = j;
    p->vals[k++] = pm->qdiag[j];
  }
  for (int q = 0; q < off; q++) {
    p->cols[k] = pm->qind[pm->qbeg[j] + q];
    p->vals[k++] = pm->qval[pm->qbeg[j] + q];
  }
  prepcharge(pm, 4.0 * off);
  push(&pm->loghead, b.rec);
  return 0;
}

// ---- Type 16 ------------------------------------------------------------

int redlogquaddef(Env *env, PresolveModel *pm, int j, double constant, int nlin, const int32_t *lincols,
                  const double *linvals, int nquad, const int32_t *qrow, const int32_t *qcol, const double *qval) {
  Block b;
  // All terms are copied into the block, so the caller's arrays may be reused or freed after the
  // call. The row and column indexes of the products are two separate arrays, each rounded up on
  // its own.
  uint64_t extra = arr<int32_t>(nlin) + arr<double>(nlin) + 2 * arr<int32_t>(nquad) + arr<double>(nquad);
  RedQuadDef *p = carve<RedQuadDef>(env, pm, RED_QUADDEF, extra, &b);
  if (!p) return OOM;
  p->col = j;
  p->nlin = nlin;
  p->nquad = nquad;
  p->constant = constant;
  p->lincols = b.tail.take<int32_t>(nlin);
  p->linvals = b.tail.take<double>(nlin);
  p->qrow = b.tail.take<int32_t>(nquad);
  p->qcol = b.tail.take<int32_t>(nquad);
  p->qval = b.tail.take<double>(nquad);
  for (int k = 0; k < nlin; k++) {
    p->lincols[k] = lincols[k];
    p->linvals[k] = linvals[k];
  }
  for (int k = 0; k < nquad; k++) {
    p->qrow[k] = qrow[k];
    p->qcol[k] = qcol[k];
    p->qval[k] = qval[k];
  }
  push(&pm->loghead, b.rec);
  return 0;
}

int redlogproduct(Env *env, PresolveModel *pm, int j, int a, int bcol, double coef, double constant) {
  int32_t r = a, c = bcol;
  // x_j = coef*x_a*x_b + constant is a quadratic definition with one product and no linear part;
  // the null arrays are never read because nlin is 0.
  return redlogquaddef(env, pm, j, constant, 0, nullptr, nullptr, 1, &r, &c, &coef);
}

// ---- Types 19, 20, 21, 23, 24, 25 ---------------------------------------

int redlogsymmagg(Env *env, PresolveModel *pm, int j, int k, const int32_t *cols) {
  Block b;
  RedSymmAgg *p = carve<RedSymmAgg>(env, pm, RED_SYMMAGG, arr<int32_t>(k), &b);
  if (!p) return OOM;
  p->col = j;
  p->cnt = k;
  // The list is copied, and no deletion is counted here.
  p->cols = b.tail.take<int32_t>(k);
  for (int i = 0; i < k; i++) p->cols[i] = cols[i];
  push(&pm->loghead, b.rec);
  return 0;
}

int redlogcoldef(Env *env, PresolveModel *pm, int j, int k, const int32_t *cols, const double *vals,
                 double constant) {
  Block b;
  RedColDef *p = carve<RedColDef>(env, pm, RED_COLDEF, arr<int32_t>(k) + arr<double>(k), &b);
  if (!p) return OOM;
  p->col = j;
  p->cnt = k;
  p->cols = b.tail.take<int32_t>(k);
  p->vals = b.tail.take<double>(k);
  p->constant = constant;
  for (int i = 0; i < k; i++) {
    p->cols[i] = cols[i];
    p->vals[i] = vals[i];
  }
  push(&pm->loghead, b.rec);
  return 0;
}

int redlogrowfill(Env *env, PresolveModel *pm, int q, int k, const int32_t *cols, const double *coefs, double w) {
  // The list holds q leading columns followed by k columns to fill, and bounds are stored for the
  // latter alone. With q = 2 and k = 3 there are five columns, and lbs[0] belongs to cols[2].
  int all = q + k;
  Block b;
  uint64_t extra = arr<int32_t>(all) + arr<double>(all) + 2 * arr<double>(k);
  RedRowFill *p = carve<RedRowFill>(env, pm, RED_ROWFILL, extra, &b);
  if (!p) return OOM;
  p->nstart = q;
  p->cnt = k;
  p->target = w;
  p->cols = b.tail.take<int32_t>(all);
  p->coefs = b.tail.take<double>(all);
  p->lbs = b.tail.take<double>(k);
  p->ubs = b.tail.take<double>(k);
  for (int i = 0; i < all; i++) {
    p->cols[i] = cols[i];
    p->coefs[i] = coefs[i];
  }
  for (int i = 0; i < k; i++) {
    int c = cols[q + i];
    // A negative index names no model column, so it gets the range of a non-negative slack, 0 up
    // to 1e30.
    p->lbs[i] = c >= 0 ? pm->lb[c] : 0.0;
    p->ubs[i] = c >= 0 ? pm->ub[c] : 1e30;
  }
  prepcharge(pm, all * 4.0 + k * 4.0);
  push(&pm->loghead, b.rec);
  return 0;
}

int redlogpairsubst(Env *env, PresolveModel *pm, int r, int c1, int c3, int c2, int c4, double a, double bb,
                    double theta1, double theta2) {
  if (shortform(pm)) {
    // The counters of the pair go with the second record, so that a failure
    // of either leaves them unchanged.
    double lo3 = pm->multlo[c3], hi3 = pm->multhi[c3];
    if (int rc = redlogsubst1(env, pm, c1, c3, a, 0.0)) return rc;
    if (int rc = redlogsubst1(env, pm, c2, c4, bb, 0.0)) {
      // The first call has put its record at the head, so dropping the head removes exactly that
      // one. Its block stays in the arena, unreachable from the log.
      pm->loghead = pm->loghead->next;
      pm->multlo[c3] = lo3;
      pm->multhi[c3] = hi3;
      return rc;
    }
    pm->nrowsdel++;
    pm->ncolsdel += 2;
    return 0;
  }
  int v1 = 0, v2 = 0;
  // Entries in the shared row r are left out, as that row is recorded by its number.
  int k1 = livecol(pm, c1, r, &v1), k2 = livecol(pm, c2, r, &v2);
  Block b;
  RedPairSubst *p =
      carve<RedPairSubst>(env, pm, RED_PAIRSUBST, arr<int32_t>(k1 + k2) + arr<double>(k1 + k2), &b);
  if (!p) return OOM;
  p->row = r;
  p->k1 = k1;
  p->k2 = k2;
  p->c1 = c1;
  p->c2 = c2;
  p->c3 = c3;
  p->c4 = c4;
  p->a = a;
  p->b = bb;
  p->theta1 = theta1;
  p->theta2 = theta2;
  p->obj1 = pm->obj[c1];
  p->obj2 = pm->obj[c2];
  p->ub1 = pm->ub[c1];
  p->ub2 = pm->ub[c2];
  p->rows = b.tail.take<int32_t>(k1 + k2);
  p->vals = b.tail.take<double>(k1 + k2);
  int k = 0;
  // The entries of c1 come before those of c2, so a reader splits the arrays at k1.
  for (int c : {c1, c2})
    for (const PresolveNz *z = pm->colhead[c]; z; z = z->nextincol) {
      if (z->col == -1 || z->row == r) continue;
      p->rows[k] = z->row;
      p->vals[k++] = z->value;
    }
  // Done after the carve, so that running out of memory leaves the ranges as they were.
  widenmult(pm, c3, c1, std::fabs(a));
  widenmult(pm, c4, c2, std::fabs(bb));
  prepcharge(pm, 6.0 * v1 + 6.0 * v2);
  push(&pm->loghead, b.rec);
  pm->nrowsdel++;
  pm->ncolsdel += 2;
  return 0;
}

int redlogcomplblock(Env *env, PresolveRec *rec, int c, int e) {
  // Translates the columns c to e - 1 into positions of colmap. With colmap {0, 3, 4, 7}, c = 3
  // and e = 5 the block is 1 to 3, its end excluded. If c isn't mapped, the block is n to n + 1,
  // just behind the mapped columns.
  int n = rec->mapcols, start = n, end = n + 1;
  for (int p = 0; p < n; p++) {
    if (rec->colmap[p] != c) continue;
    start = p;
    for (int q = p; q < n; q++)
      if (rec->colmap[q] == e - 1) {
        end = q + 1;
        break;
      }
    break;
  }
  Block b;
  RedComplBlock *p = carve<RedComplBlock>(env, rec->arena, RED_COMPLBLOCK, 0, &b);
  if (!p) return OOM;
  *p = RedComplBlock{start, end};
  push(&rec->head, b.rec);
  rec->complblock = 1;
  return 0;
}

int redlogcolscalerec(Env *env, PresolveRec *rec, int j, double scale) {
  Block b;
  RedColXform *p = carve<RedColXform>(env, rec->arena, RED_COLXFORM, 0, &b);
  if (!p) return OOM;
  *p = RedColXform{j, 0.0, scale};
  push(&rec->head, b.rec);
  // A negative nred means that the arrays over the list weren't built, so there is nothing to
  // refresh.
  if (rec->nred < 0) return 0;
  envfreep(env, &rec->redtype);
  envfreep(env, &rec->redpayload);
  // The new record at the head makes the existing arrays stale. They are marked as absent before
  // being built again from the list.
  rec->nred = -1;
  return buildpresolvearrays(env, rec);
}

namespace {

// A derived-column record of column j over nblocks rows holding nentries
// entries, its arrays carved but not filled (beyond beg[0]).
RedDerived *carvederived(Env *env, PresolveModel *pm, int j, char type, int objrow, double mult, int nblocks,
                         int nentries, Block *b) {
  // The order of the terms needn't match the order of the take calls below, but each array must
  // appear once with the same length.
  uint64_t extra = arr<int32_t>(nblocks + 1) + arr<int32_t>(nblocks) + arr<char>(nblocks) + arr<double>(nblocks) +
                   arr<int32_t>(nentries) + arr<double>(nentries);
  RedDerived *p = carve<RedDerived>(env, pm, RED_DERIVED, extra, b);
  if (!p) return nullptr;
  p->col = j;
  p->lb = pm->lb[j];
  p->ub = pm->ub[j];
  p->type = type;
  p->objrow = objrow;
  // A multiplier without an objective row has no meaning and is stored as 0.
  p->mult = objrow >= 0 ? mult : 0.0;
  p->nblocks = nblocks;
  p->beg = b->tail.take<int32_t>(nblocks + 1);
  p->rows = b->tail.take<int32_t>(nblocks);
  p->senses = b->tail.take<char>(nblocks);
  p->sides = b->tail.take<double>(nblocks);
  p->cols = b->tail.take<int32_t>(nentries);
  p->coefs = b->tail.take<double>(nentries);
  p->beg[0] = 0;
  return p;
}

}  // namespace

int redlogderived(Env *env, PresolveModel *pm, int j, int objrow, double mult) {
  int nblocks = livecol(pm, j, -1, nullptr), nentries = 0;
  // Skips no column, so j's own coefficient is part of each row; the rows are kept as they stand
  // instead of being solved for j.
  for (const PresolveNz *z = pm->colhead[j]; z; z = z->nextincol)
    if (z->col != -1) nentries += liverow(pm->rowhead[z->row], -2, nullptr);
  Block b;
  // A model without column types has continuous columns only.
  RedDerived *p = carvederived(env, pm, j, pm->coltype ? pm->coltype[j] : 'C', objrow, mult, nblocks, nentries, &b);
  if (!p) return OOM;
  int blk = 0, e = 0;
  for (const PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
    if (z->col == -1) continue;
    int r = z->row;
    p->rows[blk] = r;
    p->senses[blk] = pm->sense[r];
    p->sides[blk] = pm->rhs[r];
    for (const PresolveNz *w = pm->rowhead[r]; w; w = w->nextinrow) {
      if (w->col == -1) continue;
      p->cols[e] = w->col;
      p->coefs[e++] = w->value;
    }
    p->beg[++blk] = e;
  }
  // Neither deletion counter moves here, nor in the compressed variant below.
  push(&pm->loghead, b.rec);
  return 0;
}

int redlogderivedarr(Env *env, PresolveModel *pm, int j, int objrow, double mult) {
  int nblocks = 0, nentries = 0;
  for (int64_t e = pm->colbeg[j]; e < colend(pm, j); e++) {
    if (!livecolentry(pm, e)) continue;
    nblocks++;
    // As in redlogforcingrowarr, the counting reads the compressed arrays and the fill goes
    // through rowentries, so pm->compressed must be set.
    nentries += liverowarr(pm, pm->colind[e], -2);
  }
  Block b;
  RedDerived *p = carvederived(env, pm, j, 'C', objrow, mult, nblocks, nentries, &b);
  if (!p) return OOM;
  int blk = 0, k = 0;
  for (int64_t e = pm->colbeg[j]; e < colend(pm, j); e++) {
    if (!livecolentry(pm, e)) continue;
    int r = pm->colind[e];
    p->rows[blk] = r;
    p->senses[blk] = pm->sense[r];
    p->sides[blk] = pm->rhs[r];
    // rowentries returns how many entries it wrote, which is where the next row's block starts.
    k += rowentries(pm, r, p->cols + k, p->coefs + k);
    p->beg[++blk] = k;
  }
  push(&pm->loghead, b.rec);
  return 0;
}

int redlogxor(Env *env, PresolveModel *pm, int parity, const int32_t *cols, int m, const int32_t *rows, int k,
              int mode) {
  int nentries = 0;
  // The rows are given by the caller, and their entries are counted in whichever form the model
  // holds.
  for (int i = 0; i < k; i++) nentries += rowentries(pm, rows[i], nullptr, nullptr);
  Block b;
  uint64_t extra = arr<int32_t>(m) + arr<int32_t>(k) + arr<int32_t>(k + 1) + arr<int32_t>(nentries) +
                   arr<double>(nentries) + arr<double>(k);
  RedXor *p = carve<RedXor>(env, pm, RED_XOR, extra, &b);
  if (!p) return OOM;
  p->m = m;
  p->k = k;
  p->parity = parity;
  p->mode = mode;
  p->list = b.tail.take<int32_t>(m);
  p->rows = b.tail.take<int32_t>(k);
  p->beg = b.tail.take<int32_t>(k + 1);
  p->cols = b.tail.take<int32_t>(nentries);
  p->coefs = b.tail.take<double>(nentries);
  p->sides = b.tail.take<double>(k);
  for (int i = 0; i < m; i++) p->list[i] = cols[i];
  p->beg[0] = 0;
  for (int i = 0; i < k; i++) {
    p->rows[i] = rows[i];
    p->sides[i] = pm->rhs[rows[i]];
    int got = rowentries(pm, rows[i], p->cols + p->beg[i], p->coefs + p->beg[i]);
    // Offsets grow by what was actually written: rows of 3 and 4 entries give beg = 0, 3, 7.
    p->beg[i + 1] = p->beg[i] + got;
  }
  prepcharge(pm, k * 2.0 + (k + m) / 2 + k * 5.0 + nentries * 3.0);
  push(&pm->loghead, b.rec);
  // The k rows count as deleted; no column does.
  pm->nrowsdel += k;
  return 0;
}

}  // namespace tvk
