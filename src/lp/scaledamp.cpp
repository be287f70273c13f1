// The damped scaling iteration. Row sweeps and column passes take turns;
// each factor moves by at most the damping per step. After the first
// rounds only some factors still move, so the two kinds of maxima the
// steps read, the column maxima max_i |r_i a_ij| and the row maxima of
// |c_j a_ij| (with the huge-entry rule), are brought up to date from the
// factors that moved rather than over the whole matrix, and a column
// factor is worked out again only when its maximum changed, its last step
// was limited or the blending changed. A maximum does not depend on the
// order of its terms, so the factors are exactly those of full passes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "env/errors.h"
#include "lp/scalerules.h"
#include "model/pdata.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// Threshold of the huge-entry rule in the row maxima of this method.
constexpr double HUGEROW = 1e8;

// Marks of a column or a row in the lists below.
enum : char { DUE = 1, MOVED = 2, STALE = 4 };

struct Damped {
  Env *env;
  const ProblemData *pd;
  double *r, *c;
  double inf;
  int n, m;
  int64_t nnz;

  // Column maxima for the row factors of rsync; -1 while to be computed.
  double *colmax = nullptr;
  // The magnitudes of the column factors that rowmax holds.
  double *csync = nullptr;
  double *rowmax = nullptr;
  double *rsync = nullptr;
  // Columns whose factor is to be worked out at the next pass; columns
  // whose factor differs from csync; rows whose factor differs from rsync;
  // rows whose maximum is to be recomputed over the whole row.
  int32_t *due = nullptr, *moved = nullptr, *rowsmoved = nullptr, *stale = nullptr;
  int ndue = 0, nmoved = 0, nrowsmoved = 0, nstale = 0;
  char *colmark = nullptr, *rowmark = nullptr;
  bool rowmaxvalid = false;
  int lastblend = -1;

  // Row-wise copy of the pattern with the entry magnitudes, made the first
  // time that a pass over the moved rows pays: 1 made, -1 out of memory or
  // not worth it.
  int64_t *rbeg = nullptr;
  int32_t *rcol = nullptr;
  double *rabs = nullptr;
  int rowcopy = 0;

  double *block = nullptr;  // holds every array above

  ~Damped() {
    void *arrays[] = {block, rbeg, rcol, rabs};
    for (void *a : arrays) envfree(env, a);
  }

  bool isfree(int j) const { return c[j] < 0; }
  int64_t collen(int j) const { return pd->vlen[j]; }
  bool noub(int j) const { return pd->ub[j] >= inf; }

  // Puts k on a list once: the flag in its mark says it is there.
  static void markonce(char *mark, char flag, int k, int32_t *list, int &count) {
    if (mark[k] & flag) return;
    mark[k] |= flag;
    list[count++] = k;
  }
  void markdue(int j) { markonce(colmark, DUE, j, due, ndue); }
  void markmoved(int j) { markonce(colmark, MOVED, j, moved, nmoved); }
  void markrowmoved(int i) { markonce(rowmark, MOVED, i, rowsmoved, nrowsmoved); }
  void markstale(int i) { markonce(rowmark, STALE, i, stale, nstale); }
};

// One block for the arrays of n and m entries: doubles, then 32-bit
// integers, then the marks (zeroed).
int allocdamped(Damped &s) {
  size_t n = static_cast<size_t>(s.n) + 1, m = static_cast<size_t>(s.m) + 1;
  size_t bytes = 2 * (n + m) * (sizeof(double) + sizeof(int32_t)) + n + m;
  s.block = envalloc<double>(s.env, bytes / sizeof(double) + 1);
  if (!s.block) return TVK_ERROR_OUT_OF_MEMORY;
  double *d = s.block;
  s.colmax = d;
  s.csync = d + n;
  s.rowmax = d + 2 * n;
  s.rsync = d + 2 * n + m;
  int32_t *k = reinterpret_cast<int32_t *>(d + 2 * (n + m));
  s.due = k;
  s.moved = k + n;
  s.rowsmoved = k + 2 * n;
  s.stale = k + 2 * n + m;
  s.colmark = reinterpret_cast<char *>(k + 2 * (n + m));
  s.rowmark = s.colmark + n;
  std::memset(s.colmark, 0, n + m);
  return 0;
}

// The row-wise copy, columns ascending within a row. Without memory for
// it the maxima are kept up to date by full passes.
bool rowcopy(Damped &s) {
  if (s.rowcopy != 0) return s.rowcopy > 0;
  s.rowcopy = -1;
  const ProblemData *pd = s.pd;
  s.rbeg = envzalloc<int64_t>(s.env, static_cast<size_t>(s.m) + 1);
  s.rcol = envalloc<int32_t>(s.env, static_cast<size_t>(s.nnz) + 1);
  s.rabs = envalloc<double>(s.env, static_cast<size_t>(s.nnz) + 1);
  if (!s.rbeg || !s.rcol || !s.rabs) return false;
  // The column ranges are read into locals: the stores into the 64-bit
  // row starts could otherwise be taken to change them.
  const int64_t *beg = pd->vbeg;
  const int32_t *len = pd->vlen, *ind = pd->vind;
  const double *val = pd->vval;
  int64_t *count = s.rbeg + 1;
  for (int j = 0; j < s.n; j++) {
    const int64_t first = beg[j], last = first + len[j];
    for (int64_t k = first; k < last; k++) count[ind[k]]++;
  }
  for (int i = 0; i < s.m; i++) s.rbeg[i + 1] += s.rbeg[i];
  int64_t *next = s.rbeg;  // advanced row by row, restored below
  int32_t *rcol = s.rcol;
  double *rabs = s.rabs;
  for (int j = 0; j < s.n; j++) {
    const int64_t first = beg[j], last = first + len[j];
    for (int64_t k = first; k < last; k++) {
      int64_t p = next[ind[k]]++;
      rcol[p] = j;
      rabs[p] = std::fabs(val[k]);
    }
  }
  for (int i = s.m; i > 0; i--) s.rbeg[i] = s.rbeg[i - 1];
  s.rbeg[0] = 0;
  s.rowcopy = 1;
  return true;
}

// The budget of entries for bringing maxima up to date from moved
// factors; beyond it a full pass costs less.
int64_t budget(const Damped &s) { return s.nnz / 4; }

// The largest |r_i a_ij| of the entries first to last.
inline double largestterm(const int32_t *ind, const double *val, const double *r, int64_t first, int64_t last) {
  double e = 0.0;
  // Counted up to zero from the end, so that the step is also the test.
  const int32_t *ie = ind + last;
  const double *ve = val + last;
  for (int64_t k = first - last; k < 0; k++) e = std::max(e, std::fabs(r[ie[k]] * ve[k]));
  return e;
}

double columnmax(const Damped &s, int j) {
  const ProblemData *pd = s.pd;
  return largestterm(pd->vind, pd->vval, s.r, pd->vbeg[j], pd->vbeg[j] + pd->vlen[j]);
}

void syncedrows(Damped &s) {
  for (int k = 0; k < s.nrowsmoved; k++) {
    int i = s.rowsmoved[k];
    s.rsync[i] = s.r[i];
    s.rowmark[i] &= ~MOVED;
  }
  s.nrowsmoved = 0;
}

// The column maxima for the current row factors, from the moved rows: the
// new term of a row either raises a column's maximum, or leaves it when
// the old term was below it; a column whose maximum the row held and now
// falls below is computed afresh. |r a| = r |a| exactly for r > 0. False
// (nothing kept) when that would cost more than the budget; before the
// row-wise copy exists the entries are estimated from the average row.
bool synccolmax(Damped &s) {
  if (s.nrowsmoved == 0) return true;
  int64_t left = budget(s);
  if (s.rowcopy == 0 && s.nrowsmoved * (static_cast<double>(s.nnz) / s.m) > static_cast<double>(left)) return false;
  if (!rowcopy(s)) return false;
  for (int k = 0; k < s.nrowsmoved; k++) left -= s.rbeg[s.rowsmoved[k] + 1] - s.rbeg[s.rowsmoved[k]];
  if (left < 0) return false;
  // Locals: the marks are bytes, whose stores could otherwise be taken to
  // change the arrays and their bounds.
  const int64_t *rbeg = s.rbeg;
  const int32_t *rcol = s.rcol, *len = s.pd->vlen;
  const double *rabs = s.rabs, *c = s.c;
  double *colmax = s.colmax;
  for (int k = 0; k < s.nrowsmoved; k++) {
    int i = s.rowsmoved[k];
    double rold = s.rsync[i], rnew = s.r[i];
    const int64_t end = rbeg[i + 1];
    for (int64_t p = rbeg[i]; p < end; p++) {
      int j = rcol[p];
      double e = colmax[j];
      if (!(c[j] < 0) || e < 0) continue;
      double a = rabs[p], t = rnew * a;
      if (t > e) {
        colmax[j] = t;
        s.markdue(j);
      } else if (t < e && rold * a == e) {
        if ((left -= len[j]) < 0) return false;
        colmax[j] = -1.0;
        s.markdue(j);
      }
    }
  }
  syncedrows(s);
  return true;
}

// Works out the factors of the due columns; a column whose step was not
// limited sits at its target and stays there until its maximum moves or
// the blending changes. hit is set when a step was limited.
void columnsteps(Damped &s, bool blend, double damping, bool *hit) {
  if (static_cast<int>(blend) != s.lastblend) {
    for (int j = 0; j < s.n; j++)
      if (s.isfree(j)) s.markdue(j);
    s.lastblend = blend;
  }
  int keep = 0;
  for (int k = 0; k < s.ndue; k++) {
    int j = s.due[k];
    if (!s.isfree(j)) {
      s.colmark[j] &= ~DUE;
      continue;
    }
    if (s.colmax[j] < 0) s.colmax[j] = columnmax(s, j);
    bool limited = false;
    double d = damp(columntarget(s.pd, j, s.colmax[j], blend), -s.c[j], damping, &limited);
    if (limited && hit) *hit = true;
    if (-d != s.c[j]) {
      s.c[j] = -d;
      s.markmoved(j);
    }
    if (limited)
      s.due[keep++] = j;
    else
      s.colmark[j] &= ~DUE;
  }
  s.ndue = keep;
}

// Raises the row maxima by the terms of the entries first to last of a
// column with the factor magnitude cj; without an upper bound (noub) the
// huge-entry rule applies.
inline void addrowterms(double *rowmax, const int32_t *ind, const double *val, int64_t first, int64_t last, double cj,
                        bool noub) {
  if (!noub) {
    for (int64_t k = first; k < last; k++) rowmax[ind[k]] = std::max(rowmax[ind[k]], std::fabs(cj * val[k]));
    return;
  }
  for (int64_t k = first; k < last; k++) rowmax[ind[k]] = std::max(rowmax[ind[k]], rowterm(cj, val[k], true, HUGEROW));
}

void clearduelist(Damped &s) {
  for (int k = 0; k < s.ndue; k++) s.colmark[s.due[k]] &= ~DUE;
  s.ndue = 0;
}

void clearmovedlists(Damped &s) {
  for (int k = 0; k < s.nmoved; k++) s.colmark[s.moved[k]] &= ~MOVED;
  for (int k = 0; k < s.nstale; k++) s.rowmark[s.stale[k]] &= ~STALE;
  s.nmoved = s.nstale = 0;
}

// How a full column pass treats the row maxima: left alone, gathered from
// the new factors, or gathered only once a column step is limited (the
// row sweep that uses them comes only then).
enum Gather { NOGATHER, GATHER, GATHERIFHIT };

// The row maxima of the columns from to end and, with track, the factor
// magnitudes they hold.
template <bool track> void addcolumnterms(Damped &s, int from, int end) {
  const ProblemData *pd = s.pd;
  const int64_t *beg = pd->vbeg;
  const int32_t *len = pd->vlen, *ind = pd->vind;
  const double *val = pd->vval, *c = s.c, *ub = pd->ub;
  const double inf = s.inf;
  double *rowmax = s.rowmax, *csync = s.csync;
  for (int j = from; j < end; j++) {
    double cj = std::fabs(c[j]);
    if (track) csync[j] = cj;
    int64_t first = beg[j];
    addrowterms(rowmax, ind, val, first, first + len[j], cj, ub[j] >= inf);
  }
}

// The walk of a full column pass over the columns from on: every free
// column's maximum and step. track keeps what the passes from the moved
// factors read. With gather the row maxima of the new factors are
// gathered from the same entries; with follow they are valid for the old
// factors instead, and the columns that move are listed for the row sweep
// to bring them up to date from. With track the due list is rebuilt as
// the walk goes: a column is listed when its step is limited; with mend
// the marks of the list before are still standing, and a column whose
// step is not limited loses its mark (only free columns are ever listed).
// With untilhit the walk stops after the first column whose step was
// limited. Returns the column it stopped before; *limitedany is set when
// a step was limited. The switches are template arguments, so that each
// form of the walk tests only what it does.
template <bool track, bool gather, bool follow, bool blend, bool untilhit, bool mend>
int columnwalk(Damped &s, int from, double damping, bool *limitedany) {
  static_assert(!follow || (track && !gather), "follow lists the moved columns instead of gathering");
  const ProblemData *pd = s.pd;
  const int64_t *beg = pd->vbeg;
  const int32_t *len = pd->vlen, *ind = pd->vind;
  const double *val = pd->vval, *r = s.r, *ub = pd->ub;
  const double inf = s.inf;
  double *c = s.c, *colmax = s.colmax, *rowmax = s.rowmax, *csync = s.csync;
  char *colmark = s.colmark;
  int32_t *due = s.due;
  const int n = s.n;
  int ndue = s.ndue;
  bool anylimited = false;
  int j = from;
  for (; j < n; j++) {
    int64_t first = beg[j], last = first + len[j];
    if (c[j] < 0) {
      double e = largestterm(ind, val, r, first, last);
      bool limited = false;
      double d = damp(columntarget(pd, j, e, blend), -c[j], damping, &limited);
      anylimited |= limited;
      if (track) {
        colmax[j] = e;
        if (limited) {
          colmark[j] |= DUE;
          due[ndue++] = j;
        } else if (mend && (colmark[j] & DUE)) {
          colmark[j] &= ~DUE;
        }
      }
      if (follow && -d != c[j]) s.markmoved(j);
      c[j] = -d;
      if (untilhit && limited) {
        j++;
        break;
      }
    }
    if (!gather) continue;
    double cj = std::fabs(c[j]);
    if (track) csync[j] = cj;
    addrowterms(rowmax, ind, val, first, last, cj, ub[j] >= inf);
  }
  if (track) s.ndue = ndue;
  if (anylimited) *limitedany = true;
  return j;
}

// A column pass over the whole matrix. With GATHERIFHIT the walk starts
// without gathering; at the first limited step the row maxima of the
// columns behind are added and the walk goes on gathering.
template <bool track, Gather gather, bool follow, bool blend, bool mend>
void fullcolumnpass(Damped &s, double damping, bool *hit) {
  static_assert(track || !mend, "only the tracked walk lists due columns");
  if (mend)
    s.ndue = 0;
  else
    clearduelist(s);
  if (!follow) clearmovedlists(s);
  bool anylimited = false, gathered = gather == GATHER;
  if (gathered) std::fill(s.rowmax, s.rowmax + s.m, 0.0);
  if (gather != GATHERIFHIT) {
    columnwalk<track, gather == GATHER, follow, blend, false, mend>(s, 0, damping, &anylimited);
  } else {
    int j = columnwalk<track, false, false, blend, true, mend>(s, 0, damping, &anylimited);
    if (anylimited) {
      std::fill(s.rowmax, s.rowmax + s.m, 0.0);
      addcolumnterms<track>(s, 0, j);
      columnwalk<track, true, false, blend, false, mend>(s, j, damping, &anylimited);
      gathered = true;
    }
  }
  if (anylimited && hit) *hit = true;
  if (!follow) s.rowmaxvalid = gathered;
  s.lastblend = blend;
  syncedrows(s);
}

template <bool track, Gather gather, bool follow, bool blend>
void fullcolumnpass(Damped &s, double damping, bool *hit) {
  // The walk visits every column once: when many were listed it mends
  // their marks as it goes rather than clearing them first.
  if constexpr (track) {
    if (s.ndue > s.n / 4) return fullcolumnpass<track, gather, follow, blend, true>(s, damping, hit);
  }
  fullcolumnpass<track, gather, follow, blend, false>(s, damping, hit);
}

template <bool track, Gather gather, bool follow>
void fullcolumnpass(Damped &s, bool blend, double damping, bool *hit) {
  if (blend)
    fullcolumnpass<track, gather, follow, true>(s, damping, hit);
  else
    fullcolumnpass<track, gather, follow, false>(s, damping, hit);
}

// The row maxima are followed rather than gathered when they are valid and
// few columns were limited in the last pass: then few are likely to move.
template <bool track>
void fullcolumnpass(Damped &s, bool blend, double damping, bool *hit, Gather gather) {
  if (track && s.rowmaxvalid && s.ndue <= s.n / 8)
    fullcolumnpass<track, NOGATHER, track>(s, blend, damping, hit);
  else if (gather == GATHER)
    fullcolumnpass<track, GATHER, false>(s, blend, damping, hit);
  else if (gather == GATHERIFHIT)
    fullcolumnpass<track, GATHERIFHIT, false>(s, blend, damping, hit);
  else
    fullcolumnpass<track, NOGATHER, false>(s, blend, damping, hit);
}

void fullrowmax(Damped &s) {
  std::fill(s.rowmax, s.rowmax + s.m, 0.0);
  addcolumnterms<true>(s, 0, s.n);
  clearmovedlists(s);
  s.rowmaxvalid = true;
}

double rowmaxof(const Damped &s, int i) {
  double v = 0.0;
  for (int64_t p = s.rbeg[i]; p < s.rbeg[i + 1]; p++) {
    int j = s.rcol[p];
    v = std::max(v, rowterm(std::fabs(s.c[j]), s.rabs[p], s.noub(j), HUGEROW));
  }
  return v;
}

// The row maxima for the current column factors, from the moved columns
// as the column maxima are from the moved rows; a full pass when that
// would cost more than the budget.
void syncrowmax(Damped &s) {
  if (!s.rowmaxvalid) return fullrowmax(s);
  if (s.nmoved == 0) return;
  int64_t left = budget(s);
  for (int k = 0; k < s.nmoved; k++) left -= s.collen(s.moved[k]);
  if (left < 0) return fullrowmax(s);
  // Locals: the marks are bytes, whose stores could otherwise be taken to
  // change the arrays and their bounds.
  const ProblemData *pd = s.pd;
  const int32_t *ind = pd->vind;
  const double *val = pd->vval;
  const char *rowmark = s.rowmark;
  double *rowmax = s.rowmax;
  for (int k = 0; k < s.nmoved; k++) {
    int j = s.moved[k];
    double cnew = std::fabs(s.c[j]), cold = s.csync[j];
    bool noub = s.noub(j);
    const int64_t first = pd->vbeg[j], last = first + pd->vlen[j];
    for (int64_t p = first; p < last; p++) {
      int i = ind[p];
      if (rowmark[i] & STALE) continue;
      double a = val[p], t = rowterm(cnew, a, noub, HUGEROW), cur = rowmax[i];
      if (t > cur) {
        rowmax[i] = t;
      } else if (t < cur && rowterm(cold, a, noub, HUGEROW) == cur) {
        if (!rowcopy(s) || (left -= s.rbeg[i + 1] - s.rbeg[i]) < 0) return fullrowmax(s);
        s.markstale(i);
      }
    }
  }
  for (int k = 0; k < s.nstale; k++) {
    int i = s.stale[k];
    s.rowmax[i] = rowmaxof(s, i);
    s.rowmark[i] &= ~STALE;
  }
  s.nstale = 0;
  for (int k = 0; k < s.nmoved; k++) {
    int j = s.moved[k];
    s.csync[j] = std::fabs(s.c[j]);
    s.colmark[j] &= ~MOVED;
  }
  s.nmoved = 0;
}

// A row sweep; true when a factor hit its limit. The moved rows are
// listed only while the passes follow them.
bool rowsweep(Damped &s, double damping) {
  bool track = s.rowcopy >= 0;
  syncrowmax(s);
  bool hit = false;
  const double *rowmax = s.rowmax;
  double *r = s.r;
  const int m = s.m;
  for (int i = 0; i < m; i++) {
    double w = rowmax[i];
    if (!(w > 0.0)) continue;
    double d = damp(nearone(w, 1.0 / w), r[i], damping, &hit);
    if (d == r[i]) continue;
    r[i] = d;
    if (track) s.markrowmoved(i);
  }
  return hit;
}

// gather: whether a row sweep follows, which a full pass prepares for.
void columnpass(Damped &s, bool blend, double damping, bool *hit, Gather gather) {
  if (s.rowcopy < 0)
    fullcolumnpass<false>(s, blend, damping, hit, gather);
  else if (s.lastblend >= 0 && synccolmax(s))
    columnsteps(s, blend, damping, hit);
  else
    fullcolumnpass<true>(s, blend, damping, hit, gather);
}

}  // namespace

int dampediteration(Env *env, const ProblemData *pd, double *r, double *c, double inf) {
  Damped s{env, pd, r, c, inf, pd->numvars, pd->numconstrs, pd->numnz};
  if (int rc = allocdamped(s)) return rc;
  int64_t nnz = 0;
  for (int j = 0; j < s.n; j++) nnz += pd->vlen[j];
  s.nnz = nnz;
  for (int j = 0; j < s.n; j++) s.colmax[j] = -1.0;
  for (int i = 0; i < s.m; i++) s.rsync[i] = r[i];
  // A row of thousands of entries holds the maxima of many columns, and its
  // every move sends them all to be computed afresh: over such rows full
  // passes cost less than following the moved factors.
  if (s.m > 0 && nnz > 1000 * static_cast<int64_t>(s.m)) s.rowcopy = -1;
  columnpass(s, true, 2.0, nullptr, GATHER);
  bool blendok = true;
  for (int it = 1; it <= 9; it++) {
    bool blend = blendok && it <= 2;
    double damping = it == 9 ? 1e100 : 2.0;
    bool hit = rowsweep(s, damping);
    // Without blending a round whose row sweep was not limited ends unless
    // a column step is.
    columnpass(s, blend, damping, &hit, it == 9 ? NOGATHER : (hit || blend ? GATHER : GATHERIFHIT));
    if (hit) continue;
    if (!blend) break;
    bool again = false;
    columnpass(s, false, damping, &again, NOGATHER);
    if (!again) break;
    blendok = false;
    it = 3;  // on from iteration 4, without blending
  }
  return 0;
}

}  // namespace tvk
