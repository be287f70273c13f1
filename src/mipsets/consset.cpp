// Store of extra rows beside the relaxation, with buffered additions and
// deletions and a column-wise index that a flush updates in place: every
// column keeps free slots behind its entries, and a column short of room
// borrows the free slots of up to two neighbours on each side by shifting
// them. Only when the index region is too small, or a neighbourhood cannot
// serve a column, is the index rebuilt.
#include "mipsets/consset.h"

#include <algorithm>
#include <cstring>

#include "lp/lp.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

// Committed rows are the source of truth, and the column index can be rebuilt from them. Column j
// owns the slots colbeg[j] to colbeg[j + 1] - 1, of which the first collen[j] are in use.
// Additions and deletions wait in their own lists until flushconsset applies them, so row numbers
// hold steady between flushes.
struct ConsSet {
  int32_t ncols;
  int32_t withcoefs;
  int32_t withtags;
  // Committed rows.
  int32_t nrows, rowcap;
  int64_t nnzcap;
  double *rhs;
  int64_t *begin;  // rowcap + 1
  int32_t *ind;
  double *val;
  int32_t *code;
  int32_t *tag;  // only with withtags
  // Column index over the committed rows; the index arrays hold colcap.
  int64_t *colbeg;  // ncols + 1
  int32_t *collen;
  int32_t *colrows;
  double *colvals;  // only with withcoefs
  int64_t colcap;
  // Pending rows, each with its own arrays.
  int32_t npend, pendcap;
  int64_t pendnnz;
  double *prhs;
  int32_t *plen, *pcode, *ptag;
  int32_t **pind;
  double **pval;
  // Listed deletions; mark[i] is -1 for a listed row.
  int32_t ndel, delcap;
  int32_t *dellist;
  // Must read 0 for unlisted rows outside a flush; during applydeletions it briefly holds the new
  // row numbers.
  int32_t *mark;  // rowcap
};

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

void charge(double *work, double w) {
  if (work) *work += w;
}

// Asking for at least one element keeps an empty request from yielding a null that would look like
// a failed allocation.
template <class T> bool grow(Env *env, T **p, int64_t n) {
  return envresize(env, p, static_cast<size_t>(std::max<int64_t>(n, 1)));
}

// A temporary array freed on every return path.
template <class T> struct Scratch {
  Env *env;
  T *p = nullptr;
  explicit Scratch(Env *e) : env(e) {}
  ~Scratch() { envfreearray(env, p); }
  bool alloc(int64_t n) {
    p = envalloc<T>(env, static_cast<size_t>(std::max<int64_t>(n, 1)));
    return p != nullptr;
  }
};

int64_t freeslots(const ConsSet *s, int j) { return s->colbeg[j + 1] - s->colbeg[j] - s->collen[j]; }

// The target range may overlap the source, hence memmove. Only colbeg[j] changes, so room given up
// by this column passes to the one before it, or the reverse. The caller must ensure that the
// target slots hold no live entries of another column.
void movecolumn(ConsSet *s, int j, int64_t to, double *work) {
  int64_t from = s->colbeg[j];
  int32_t len = s->collen[j];
  if (from != to && len > 0) {
    std::memmove(s->colrows + to, s->colrows + from, sizeof(int32_t) * static_cast<size_t>(len));
    if (s->withcoefs) std::memmove(s->colvals + to, s->colvals + from, sizeof(double) * static_cast<size_t>(len));
  }
  s->colbeg[j] = to;
  charge(work, (s->withcoefs ? 2.0 : 1.0) * len + 2.0);
}

// Phase 1 of a flush: drops the listed rows from the column index and the
// row arrays, renumbering the kept rows densely in their order.
void applydeletions(ConsSet *s, double *work) {
  int first = -1, kept = 0;
  // Kept rows get their new number, listed ones stay negative. With five rows and rows 1 and 3
  // listed, mark becomes 0, -1, 1, -1, 2 and first is 1.
  for (int i = 0; i < s->nrows; i++) {
    if (s->mark[i] < 0) {
      if (first < 0) first = i;
    } else {
      s->mark[i] = kept++;
    }
  }
  charge(work, s->nrows);
  double per = s->withcoefs ? 4.0 : 3.0;
  for (int j = 0; j < s->ncols; j++) {
    int64_t b = s->colbeg[j];
    int32_t len = s->collen[j], out = 0;
    // Compacts in place; out never passes t, so no unread entry is overwritten. colbeg stays put,
    // which turns the dropped entries into free slots for later additions.
    for (int32_t t = 0; t < len; t++) {
      int32_t m = s->mark[s->colrows[b + t]];
      if (m < 0) continue;
      s->colrows[b + out] = m;
      if (s->withcoefs) s->colvals[b + out] = s->colvals[b + t];
      out++;
    }
    s->collen[j] = out;
    charge(work, per * len);
  }
  charge(work, per * s->ncols);
  // Rows before the first deleted one keep their place. After it dst is below i, so writing
  // begin[dst] cannot destroy the starts still to be read.
  if (first >= 0) {
    int dst = first;
    int64_t pos = s->begin[first];
    for (int i = first; i < s->nrows; i++) {
      charge(work, 6.0);
      if (s->mark[i] < 0) continue;
      int64_t b = s->begin[i], len = s->begin[i + 1] - b;
      std::memmove(s->ind + pos, s->ind + b, sizeof(int32_t) * static_cast<size_t>(len));
      std::memmove(s->val + pos, s->val + b, sizeof(double) * static_cast<size_t>(len));
      s->rhs[dst] = s->rhs[i];
      s->code[dst] = s->code[i];
      if (s->withtags) s->tag[dst] = s->tag[i];
      s->begin[dst] = pos;
      pos += len;
      dst++;
      charge(work, 4.0 * static_cast<double>(len));
    }
    // Closes the last kept row; this entry is also the new number of nonzeros.
    s->begin[dst] = pos;
  }
  for (int t = 0; t < s->ndel; t++) s->mark[s->dellist[t]] = 0;
  // Marks of the kept rows held their new numbers; settled rows read 0.
  for (int i = 0; i < s->nrows; i++) s->mark[i] = 0;
  charge(work, 2.0 * s->ndel);
  s->ndel = 0;
  // Set last, because the loops above still run over the old row count.
  s->nrows = kept;
}

// Room for the committed rows plus the pending ones.
int growcommitted(Env *env, ConsSet *s) {
  int need = s->nrows + s->npend;
  if (need > s->rowcap) {
    int cap = std::max(2 * s->rowcap, need);
    if (!grow(env, &s->rhs, cap) || !grow(env, &s->begin, static_cast<int64_t>(cap) + 1) ||
        !grow(env, &s->code, cap) || (s->withtags && !grow(env, &s->tag, cap)) || !grow(env, &s->mark, cap))
      return OOM;
    // delconssetrow reads a negative mark as already listed, so the new part must not stay
    // uninitialised.
    for (int i = s->rowcap; i < cap; i++) s->mark[i] = 0;
    s->rowcap = cap;
  }
  int64_t nz = s->begin[s->nrows] + s->pendnnz;
  if (nz > s->nnzcap) {
    int64_t cap = std::max<int64_t>(2 * s->nnzcap, nz);
    if (!grow(env, &s->ind, cap) || !grow(env, &s->val, cap)) return OOM;
    s->nnzcap = cap;
  }
  return 0;
}

// Needs the room made by growcommitted. It leaves nrows alone, since new positions are computed
// from the old count; flushconsset raises it afterwards.
void appendpending(Env *env, ConsSet *s, double *work) {
  int64_t pos = s->begin[s->nrows];
  for (int p = 0; p < s->npend; p++) {
    int i = s->nrows + p, len = s->plen[p];
    if (len > 0) {
      std::memcpy(s->ind + pos, s->pind[p], sizeof(int32_t) * static_cast<size_t>(len));
      std::memcpy(s->val + pos, s->pval[p], sizeof(double) * static_cast<size_t>(len));
    }
    // The row's own arrays end here, their contents now being in the committed store.
    // addconssetrow does not touch these slots for an empty row, so no old pointer may remain in
    // them.
    envfreep(env, &s->pind[p]);
    envfreep(env, &s->pval[p]);
    s->rhs[i] = s->prhs[p];
    s->code[i] = s->pcode[p];
    if (s->withtags) s->tag[i] = s->ptag[p];
    s->begin[i] = pos;
    pos += len;
    s->begin[i + 1] = pos;
    charge(work, 4.0 * len + 5.0);
  }
}

// Decides where every column that receives entries finds room: its own
// free slots, then those of j-1, j+1, j-2, j+2. left[j] receives the
// leftmost neighbour drawn on (or j). False when some column cannot be
// served.
bool planroom(const ConsSet *s, const int32_t *add, int64_t *avail, int32_t *left, double *work) {
  static const int offs[5] = {0, -1, 1, -2, 2};
  for (int j = 0; j < s->ncols; j++) {
    left[j] = j;
    if (add[j] == 0) continue;
    int64_t need = add[j];
    for (int o : offs) {
      int c = j + o;
      if (c < 0 || c >= s->ncols) continue;
      charge(work, 2.0);
      if (avail[c] == 0) continue;
      int64_t take = std::min(avail[c], need);
      avail[c] -= take;
      need -= take;
      if (o < 0) left[j] = std::min(left[j], c);
      if (need == 0) break;
    }
    if (need > 0) return false;
  }
  return true;
}

// Moves columns so that column j has room for k more entries. False when
// the columns to its right cannot give enough (the caller then rebuilds).
bool makeroom(ConsSet *s, int j, int leftmost, int64_t k, double *work) {
  // Packs the columns after leftmost to the left, so that their free slots gather behind column j.
  // Going left to right, each column moves into space its predecessor has just released.
  for (int c = leftmost + 1; c <= j; c++) movecolumn(s, c, s->colbeg[c - 1] + s->collen[c - 1], work);
  int64_t need = k - freeslots(s, j);
  if (need <= 0) return true;
  int last = j;
  int64_t have = 0;
  // Collects whole columns on the right until their free slots suffice. If 3 are needed and the
  // next two have 1 and 4, last is j+2 and the surplus of 2 stays behind it.
  while (have < need) {
    if (++last >= s->ncols) return false;
    have += freeslots(s, last);
  }
  int64_t end = s->colbeg[last + 1] - (have - need);
  // Runs from right to left, so each column moves into space already vacated. colbeg of the column
  // after last does not change, and neither does the end of the index region.
  for (int c = last; c > j; c--) {
    end -= s->collen[c];
    movecolumn(s, c, end, work);
  }
  return true;
}

// Phase 2, step 4: the appended rows oldrows .. nrows - 1 enter the index.
int indexappended(Env *env, ConsSet *s, int oldrows, double *work) {
  int n = s->ncols, added = s->nrows - oldrows;
  int64_t nz = s->begin[s->nrows] - s->begin[oldrows];
  if (s->colbeg[n] < s->begin[s->nrows]) return rebuildconssetcols(env, s, work);
  Scratch<int64_t> tbeg(env), avail(env);
  Scratch<int32_t> tcnt(env), tind(env), left(env);
  Scratch<double> tval(env);
  if (!tbeg.alloc(static_cast<int64_t>(n) + 1) || !avail.alloc(n) || !tcnt.alloc(n) || !tind.alloc(nz) ||
      !left.alloc(n) || (s->withcoefs && !tval.alloc(nz)))
    return OOM;
  // The row starts are positions in the whole store, so ind and val are passed without an offset.
  // Rows are counted from 0 here, which is why oldrows is added when the entries are copied.
  transposematrix(n, added, s->begin + oldrows, nullptr, s->ind, s->withcoefs ? s->val : nullptr, tbeg.p, tcnt.p,
                  tind.p, s->withcoefs ? tval.p : nullptr, 0, work);
  for (int j = 0; j < n; j++) avail.p[j] = freeslots(s, j);
  charge(work, 3.0 * n);
  if (!planroom(s, tcnt.p, avail.p, left.p, work)) return rebuildconssetcols(env, s, work);
  for (int j = 0; j < n; j++) {
    int32_t k = tcnt.p[j];
    if (k == 0) continue;
    // Checked again although the plan succeeded, since the moves made for earlier columns may have
    // used the slots differently.
    if (!makeroom(s, j, left.p[j], k, work)) return rebuildconssetcols(env, s, work);
    int64_t at = s->colbeg[j] + s->collen[j];
    for (int32_t t = 0; t < k; t++) {
      s->colrows[at + t] = tind.p[tbeg.p[j] + t] + oldrows;
      if (s->withcoefs) s->colvals[at + t] = tval.p[tbeg.p[j] + t];
    }
    // Raised at once, so that moves for later columns carry the new entries along.
    s->collen[j] += k;
    charge(work, (s->withcoefs ? 3.0 : 2.0) * k + 8.0);
  }
  charge(work, n);
  return 0;
}

}  // namespace

// The zeroed struct lets freeconsset clean up after any failed allocation, and *out is written
// only on success. tag, ptag and colvals stay null when their option is off.
int newconsset(Env *env, ConsSet **out, int ncols, int withcoefs, int withtags) {
  auto *s = envzalloc<ConsSet>(env, 1);
  if (!s) return OOM;
  s->ncols = std::max(ncols, 0);
  s->withcoefs = withcoefs ? 1 : 0;
  s->withtags = withtags ? 1 : 0;
  s->rowcap = s->pendcap = s->delcap = 128;
  s->nnzcap = 1024;
  s->colcap = std::max<int64_t>(2 * static_cast<int64_t>(s->ncols), 1);
  s->rhs = envalloc<double>(env, 128);
  // One more than the row capacity, and zeroed, so begin[0] is 0 and an empty set reports no
  // nonzeros.
  s->begin = envzalloc<int64_t>(env, 129);
  s->ind = envalloc<int32_t>(env, 1024);
  s->val = envalloc<double>(env, 1024);
  s->code = envalloc<int32_t>(env, 128);
  if (s->withtags) s->tag = envalloc<int32_t>(env, 128);
  s->colbeg = envalloc<int64_t>(env, static_cast<size_t>(s->ncols) + 1);
  s->collen = envzalloc<int32_t>(env, static_cast<size_t>(std::max(s->ncols, 1)));
  s->colrows = envalloc<int32_t>(env, static_cast<size_t>(s->colcap));
  if (s->withcoefs) s->colvals = envalloc<double>(env, static_cast<size_t>(s->colcap));
  s->prhs = envalloc<double>(env, 128);
  s->plen = envalloc<int32_t>(env, 128);
  s->pcode = envalloc<int32_t>(env, 128);
  if (s->withtags) s->ptag = envalloc<int32_t>(env, 128);
  s->pind = envzalloc<int32_t *>(env, 128);
  s->pval = envzalloc<double *>(env, 128);
  s->dellist = envalloc<int32_t>(env, 128);
  s->mark = envzalloc<int32_t>(env, 128);
  if (!s->rhs || !s->begin || !s->ind || !s->val || !s->code || (s->withtags && (!s->tag || !s->ptag)) ||
      !s->colbeg || !s->collen || !s->colrows || (s->withcoefs && !s->colvals) || !s->prhs || !s->plen ||
      !s->pcode || !s->pind || !s->pval || !s->dellist || !s->mark) {
    freeconsset(env, &s);
    return OOM;
  }
  // Gives every column two free slots to start with: with three columns the starts are 0, 2, 4 and
  // the region ends at 6.
  for (int j = 0; j <= s->ncols; j++) s->colbeg[j] = 2 * static_cast<int64_t>(j);
  *out = s;
  return 0;
}

void freeconsset(Env *env, ConsSet **set) {
  ConsSet *s = *set;
  if (!s) return;
  // Rows never flushed still own their arrays, so these go before the pointer tables. The null
  // tests cover a set whose construction failed.
  for (int p = 0; p < s->npend; p++) {
    if (s->pind) envfreep(env, &s->pind[p]);
    if (s->pval) envfreep(env, &s->pval[p]);
  }
  envfreep(env, &s->rhs);
  envfreep(env, &s->begin);
  envfreep(env, &s->ind);
  envfreep(env, &s->val);
  envfreep(env, &s->code);
  envfreep(env, &s->tag);
  envfreep(env, &s->colbeg);
  envfreep(env, &s->collen);
  envfreep(env, &s->colrows);
  envfreep(env, &s->colvals);
  envfreep(env, &s->prhs);
  envfreep(env, &s->plen);
  envfreep(env, &s->pcode);
  envfreep(env, &s->ptag);
  envfreep(env, &s->pind);
  envfreep(env, &s->pval);
  envfreep(env, &s->dellist);
  envfreep(env, &s->mark);
  envfree(env, s);
  *set = nullptr;
}

// Counts committed rows only: pending additions are missing and listed deletions are still
// included until the flush.
int getconssetnrows(const ConsSet *set) { return set ? set->nrows : 0; }

int64_t getconssetnnz(const ConsSet *set) { return set ? set->begin[set->nrows] : 0; }

// Hands out the internal arrays without copying. A flush can move or rewrite them, so the pointers
// must be fetched again after it.
void getconssetrows(const ConsSet *s, const double **rhs, const int64_t **begins, const int32_t **ind,
                    const double **val, const int32_t **codes, const int32_t **tags) {
  if (rhs) *rhs = s->rhs;
  if (begins) *begins = s->begin;
  if (ind) *ind = s->ind;
  if (val) *val = s->val;
  if (codes) *codes = s->code;
  if (tags) *tags = s->withtags ? s->tag : nullptr;
}

int getconssetrow(const ConsSet *s, int row, double *rhs, int *len, const int32_t **ind, const double **val,
                  int *code, int *tag) {
  // Setting the length to 0 makes a caller's loop over the row harmless; the other outputs keep
  // their old values.
  if (!s || row < 0 || row >= s->nrows) {
    if (len) *len = 0;
    return TVK_ERROR_INDEX_OUT_OF_RANGE;
  }
  int64_t b = s->begin[row];
  if (rhs) *rhs = s->rhs[row];
  if (len) *len = static_cast<int>(s->begin[row + 1] - b);
  if (ind) *ind = s->ind + b;
  if (val) *val = s->val + b;
  if (code) *code = s->code[row];
  if (tag) *tag = s->withtags ? s->tag[row] : -1;
  return 0;
}

// Takes effect at once on a committed row and needs no flush, as the column index holds no
// right-hand sides. A pending row has no number yet and cannot be reached.
int setconssetrhs(ConsSet *s, int row, double rhs) {
  if (!s || row < 0 || row >= s->nrows) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  s->rhs[row] = rhs;
  return 0;
}

// Read column j from begins[j] for lens[j] entries. begins[j + 1] is not its end, because free
// slots may lie between. val is null when the set keeps no coefficients.
void getconssetcols(const ConsSet *s, const int64_t **begins, const int32_t **lens, const int32_t **rows,
                    const double **val) {
  if (begins) *begins = s->colbeg;
  if (lens) *lens = s->collen;
  if (rows) *rows = s->colrows;
  if (val) *val = s->colvals;
}

int getconssetcol(const ConsSet *s, int col, int *len, const int32_t **rows, const double **val) {
  if (!s || col < 0 || col >= s->ncols) {
    if (len) *len = 0;
    return TVK_ERROR_INDEX_OUT_OF_RANGE;
  }
  int64_t b = s->colbeg[col];
  if (len) *len = s->collen[col];
  if (rows) *rows = s->colrows + b;
  if (val) *val = s->withcoefs ? s->colvals + b : nullptr;
  return 0;
}

// Copies the row, so the caller keeps its arrays. It stays out of the getters until the flush. The
// counts are raised last, so a failed allocation leaves the pending list as it was.
int addconssetrow(Env *env, ConsSet *s, int len, const int32_t *ind, const double *val, int code, int tag,
                  double rhs, double *work) {
  // A column outside the index would write past it at the flush.
  for (int k = 0; k < len; k++)
    if (ind[k] < 0 || ind[k] >= s->ncols) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  if (s->npend >= s->pendcap) {
    int cap = std::max(2 * s->pendcap, s->npend + 1);
    if (!grow(env, &s->prhs, cap) || !grow(env, &s->plen, cap) || !grow(env, &s->pcode, cap) ||
        (s->withtags && !grow(env, &s->ptag, cap)) || !grow(env, &s->pind, cap) || !grow(env, &s->pval, cap))
      return OOM;
    // An empty row stores no arrays and leaves its slots alone, so new slots must start as null
    // for the later frees.
    for (int p = s->pendcap; p < cap; p++) s->pind[p] = nullptr, s->pval[p] = nullptr;
    s->pendcap = cap;
  }
  int p = s->npend;
  len = std::max(len, 0);
  if (len > 0) {
    int32_t *pi = envalloc<int32_t>(env, static_cast<size_t>(len));
    double *pv = pi ? envalloc<double>(env, static_cast<size_t>(len)) : nullptr;
    if (!pv) {
      envfreearray(env, pi);
      return OOM;
    }
    std::memcpy(pi, ind, sizeof(int32_t) * static_cast<size_t>(len));
    std::memcpy(pv, val, sizeof(double) * static_cast<size_t>(len));
    s->pind[p] = pi;
    s->pval[p] = pv;
  }
  s->prhs[p] = rhs;
  s->plen[p] = len;
  s->pcode[p] = code;
  if (s->withtags) s->ptag[p] = tag;
  s->npend++;
  s->pendnnz += len;
  charge(work, 2.0 * len + 4.0);
  return 0;
}

// row is a number from before the next flush and stays valid while more deletions are listed.
// Listing a row twice has no further effect, which keeps dellist free of duplicates.
int delconssetrow(Env *env, ConsSet *s, int row) {
  if (row < 0 || row >= s->nrows) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  if (s->mark[row] < 0) return 0;
  if (s->ndel >= s->delcap) {
    int cap = std::max(2 * s->delcap, s->ndel + 1);
    if (!grow(env, &s->dellist, cap)) return OOM;
    s->delcap = cap;
  }
  s->dellist[s->ndel++] = row;
  s->mark[row] = -1;
  return 0;
}

// Deletions go first, so their space can be reused and new rows are numbered after the kept ones:
// five rows with two deletions and two additions end with the new rows at 3 and 4. If
// growcommitted fails, the deletions are done but the pending rows remain buffered.
int flushconsset(Env *env, ConsSet *s, double *work) {
  if (s->ndel > 0) applydeletions(s, work);
  if (s->npend == 0) return 0;
  if (int rc = growcommitted(env, s)) return rc;
  int oldrows = s->nrows;
  appendpending(env, s, work);
  s->nrows += s->npend;
  s->npend = 0;
  s->pendnnz = 0;
  return indexappended(env, s, oldrows, work);
}

int isconssetflushed(const ConsSet *s) { return s->ndel == 0 && s->npend == 0 ? 1 : 0; }

// Rebuilds from the committed rows alone, so the previous state of the index does not matter.
int rebuildconssetcols(Env *env, ConsSet *s, double *work) {
  int n = s->ncols;
  // Every column gets two free slots again, matching the 2 passed to transposematrix: 10 nonzeros
  // in 3 columns need 16 slots.
  int64_t need = s->begin[s->nrows] + 2 * static_cast<int64_t>(n);
  if (s->colcap < need) {
    int64_t cap = std::max<int64_t>(2 * s->colbeg[n], need);
    if (!grow(env, &s->colrows, cap) || (s->withcoefs && !grow(env, &s->colvals, cap))) return OOM;
    s->colcap = cap;
  }
  transposematrix(n, s->nrows, s->begin, nullptr, s->ind, s->withcoefs ? s->val : nullptr, s->colbeg, s->collen,
                  s->colrows, s->withcoefs ? s->colvals : nullptr, 2, work);
  return 0;
}

}  // namespace tvk
