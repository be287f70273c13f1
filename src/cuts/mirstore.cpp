// The preparation of the MIR aggregation separator: the extended row-wise
// copy of the relaxation (every inequality row with its slack as a last
// column), the classification of columns and rows, the row scores, the
// fractional tails of the rows with their column-wise copy, and the
// defining rows of continuous columns.
#include <algorithm>
#include <cmath>

#include "cuts/mir.h"
#include "env/env.h"
#include "env/errors.h"
#include "lp/lp.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/branch.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

inline void addw(WorkCounter *c, double w) {
  if (c) c->work += w;
}

// Allocates at least one element, so a null pointer means that memory ran out and not that n was
// 0.
template <class T> bool take(Env *env, T **p, size_t n, T fill) {
  *p = envalloc<T>(env, n > 0 ? n : 1);
  if (!*p) return false;
  std::fill(*p, *p + n, fill);
  return true;
}

// The rows of the store: model rows with fixed columns moved into the
// right-hand side, then the cut rows of the relaxation below the rank
// limit. Returns false when memory runs out.
bool buildrows(MirAggWork *w, WorkCounter *counter) {
  Env *env = w->env;
  MipWork *mip = w->mip;
  const int n = w->ncols, m = w->nrows, R = w->nallrows;
  const ProblemData *pd = mip->model->pdata;
  // Upper bound on the store: every nonzero of the model and of the cut rows, plus one slack per
  // row.
  int64_t cap = static_cast<int64_t>(pd->numnz) + R + 1;
  for (int c = 0; c < w->ncutrows; c++) cap += mip->cutpool->relaxlist.cuts[c]->nnz;
  if (!take(env, &w->rowind, static_cast<size_t>(cap), 0) || !take(env, &w->rowval, static_cast<size_t>(cap), 0.0))
    return false;
  const double *lb = w->lb, *ub = w->ub;
  int64_t at = 0;
  for (int i = 0; i < R; i++) {
    int len = 0;
    const int32_t *ind = nullptr;
    const double *val = nullptr;
    double b = 0.0;
    char sense = '<';
    int origin = 0;
    getrelaxrow(mip, i, &len, &ind, &val, &b, &sense, &origin);
    bool cutrow = i >= m;
    w->rowbeg[i] = at;
    w->rowsense[i] = sense == '=' ? '=' : '<';
    if (cutrow) w->rank[i] = origin;
    bool emptied = cutrow && origin >= w->ranklimit;
    for (int t = 0; t < len && !emptied; t++) {
      int j = ind[t];
      double a = val[t];
      // Set even when the auxiliary column is fixed and leaves the row below. classifyrows keeps
      // this class.
      if (j == pd->auxcol && !cutrow) w->rowclass[i] = MIRR_AUX;
      if (!cutrow) {
        // Model rows drop a column only below a width of 1e-13, while setflags calls it fixed
        // below 1e-10. Columns in between stay in the row and are skipped through their flag.
        if (ub[j] - lb[j] > 1e-13) {
          w->rowind[at] = j;
          w->rowval[at++] = a;
        } else {
          b -= a * lb[j];
        }
        continue;
      }
      if (ub[j] - lb[j] < 1e-10) {
        b -= a * lb[j];
      } else if (std::fabs(a) <= 1e-10) {
        // A negligible coefficient is replaced by its smallest possible contribution, which keeps
        // a <= row valid: a = 1e-11 with lower bound 5 lowers b by 5e-11. If that bound is
        // infinite no finite replacement exists and the row is given up.
        double bd = a > 0 ? lb[j] : ub[j];
        if (std::fabs(bd) >= w->inf) emptied = true;
        else b -= a * bd;
      } else {
        w->rowind[at] = j;
        w->rowval[at++] = a;
      }
    }
    // An emptied row gives back its entries but keeps its place with length 0 and right-hand side
    // 0, so slack ncols + i still belongs to row i. classifyrows then makes it MIRR_INTFIXED,
    // which starts no path.
    if (emptied) {
      at = w->rowbeg[i];
      b = 0.0;
    } else if (w->rowsense[i] == '<') {
      // The slack must be the last entry: buildtails and the scoring in choosenext look for it
      // there.
      w->rowind[at] = n + i;
      w->rowval[at++] = 1.0;
    }
    w->rowlen[i] = static_cast<int32_t>(at - w->rowbeg[i]);
    w->rhs[i] = b;
    addw(counter, 2.0 * len + 2.0);
  }
  w->rowbeg[R] = at;
  return true;
}

// Bounds, types, distances and flags of every extended index, and the
// variable upper bounds of columns and of the slacks of VUB rows.
void classifycols(MirAggWork *w, const double *tieweights, WorkCounter *counter) {
  MipWork *mip = w->mip;
  const int n = w->ncols, m = w->nrows, N = w->next;
  const double *x = w->x;
  const double inf = w->inf;
  for (int j = 0; j < N; j++) {
    double l, u;
    char t;
    if (j < n + m) {
      l = getgloballb(mip)[j];
      u = getglobalub(mip)[j];
      // Bounds beyond 1e6 in magnitude count as infinite, so an upper bound of 2e6 is no longer
      // used as a number by the steps that follow.
      if (u > 1e6) u = inf;
      if (l < -1e6) l = -inf;
      char v = mip->vtype[j];
      t = v == 'B' ? 'B' : v == 'C' ? 'C' : 'I';
    } else {
      // The global bound arrays are read for columns and model-row slacks only; a cut-row slack
      // gets [0, inf) and is continuous.
      l = 0.0;
      u = inf;
      t = 'C';
    }
    w->lb[j] = l;
    w->ub[j] = u;
    w->vtype[j] = t;
    if (j < n + m) {
      double mid = 0.5 * (l + u);
      // Positive when the lower bound is nearer, negative when the upper one is: on [0, 1], x =
      // 0.2 gives 0.2 and x = 0.7 gives -0.3. The magnitude is kept at 1e-10 or more, so the sign
      // survives at a bound.
      w->dist[j] = x[j] <= mid ? std::max(x[j] - l, 1e-10) : std::min(x[j] - u, -1e-10);
    } else {
      w->dist[j] = x[j];
    }
    w->tiewt[j] = j < n && tieweights ? std::fabs(tieweights[j]) : 0.0;
  }
  addw(counter, 6.0 * N);
}

void setflags(MirAggWork *w, WorkCounter *counter) {
  const int n = w->ncols, m = w->nrows, N = w->next;
  const double *x = w->x, *lb = w->lb, *ub = w->ub;
  const double tol = w->inttol;
  for (int j = 0; j < N; j++) {
    int32_t f = 0;
    // The slack index of an equality row exists but occurs in no row; the fixed flag keeps it out
    // of the counts.
    bool eqslack = j >= n && j - n < w->nallrows && w->rowsense[j - n] == '=';
    if (ub[j] - lb[j] < 1e-10 || eqslack) f |= MIRF_FIXED;
    f |= w->vtype[j] == 'B' ? MIRF_BIN : w->vtype[j] == 'I' ? MIRF_INT : MIRF_CONT;
    if (x[j] >= lb[j] + tol && x[j] <= ub[j] - tol) f |= MIRF_INSIDE;
    if (x[j] < lb[j] + tol) f |= MIRF_ATLB;
    if (x[j] > ub[j] - tol) f |= MIRF_ATUB;
    if (j < n && w->vub[j] >= 0) {
      int k = w->vub[j];
      f |= MIRF_VUB;
      // With ub = 10 and x[k] = 0.3 the bound is tight at x[j] = 3. The column then no longer
      // counts as fractional and takes over the distance of its binary, which classifycols must
      // have set before.
      if (x[j] > ub[j] * x[k] - 1e-10) {
        f |= MIRF_VUBTIGHT;
        w->dist[j] = w->dist[k];
      }
    }
    w->flags[j] = f;
  }
  // VUB rows: a <= row of two non-fixed entries and its slack, one of them
  // a binary with negative coefficient whose other entry's bound cancels
  // the right-hand side; its slack s <= ub_s * binary.
  for (int i = 0; i < m; i++) {
    // Class 0 means not yet classified, so auxiliary rows are left alone. Length 3 with sense '<'
    // means two columns and the slack, which is last, so the loop below looks at the first two
    // entries.
    if (w->rowclass[i] != 0 || w->rowsense[i] != '<' || w->rowlen[i] != 3) continue;
    int64_t b = w->rowbeg[i];
    int s = n + i;
    if (w->vtype[s] == 'B' || !(w->ub[s] < 1e6) || !(w->lb[s] < 1e-10)) continue;
    int pick = -1;
    for (int t = 0; t < 2 && pick < 0; t++) {
      int j = w->rowind[b + t];
      if (w->vtype[j] == 'B' && w->rowval[b + t] < 0) pick = t;
    }
    if (pick < 0) continue;
    int other = w->rowind[b + 1 - pick];
    double ao = w->rowval[b + 1 - pick];
    double bd = ao > 0 ? lb[other] : ub[other];
    // For x - 5y <= 0 with x >= 0 the slack is s = 5y - x. Here ao = 1 and bd = 0 leave 0 on the
    // right, so s can be positive only if y is 1, and s <= ub_s * y holds.
    if (!(w->rhs[i] - ao * bd < 1e-10)) continue;
    int k = w->rowind[b + pick];
    w->rowclass[i] = MIRR_VUB;
    w->vub[s] = k;
    w->flags[s] |= MIRF_VUB;
    if (x[s] > ub[s] * x[k] - 1e-10) {
      w->flags[s] |= MIRF_VUBTIGHT;
      w->dist[s] = w->dist[k];
    }
  }
  addw(counter, 4.0 * N + 3.0 * m);
}

// Row classes from the counts of non-fixed entries, and row scores.
void classifyrows(MirAggWork *w, RandState *rs, WorkCounter *counter) {
  for (int i = 0; i < w->nallrows; i++) {
    int nent = 0, nint = 0, nbin = 0, ninside = 0, nvub = 0, fg = 0;
    double sum3 = 0.0;
    int64_t b = w->rowbeg[i];
    for (int t = 0; t < w->rowlen[i]; t++) {
      int j = w->rowind[b + t];
      int32_t f = w->flags[j];
      if (f & MIRF_FIXED) continue;
      nent++;
      if (f & (MIRF_BIN | MIRF_INT)) nint++;
      if (f & MIRF_BIN) nbin++;
      if (f & MIRF_INSIDE) ninside++;
      if (f & MIRF_VUB) nvub++;
      // Fractional integer columns alone add to the score; sum3 holds half the sum of their
      // distances, which finddefrows doubles again.
      if (mirfractional(f) && (f & (MIRF_BIN | MIRF_INT))) {
        fg++;
        sum3 += std::fabs(0.5 * w->dist[j]);
      }
    }
    // Drawn for every row, including those whose class is already set, so the random sequence
    // depends on the seed and the row index alone.
    double r = randdbl(rs);
    w->sum3[i] = sum3;
    // Two fractional integers at distances 0.4 and -0.2 in a row of length 10 give sum3 = 0.3 and
    // a score of 6 + 10 + 30 = 46. The random factor is there to separate near-equal scores.
    w->score[i] = (3.0 * fg + w->rowlen[i] + 100.0 * sum3) * (1.0 + 1e-6 * r);
    addw(counter, 3.0 * w->rowlen[i] + 2.0);
    if (w->rowclass[i] == MIRR_AUX || w->rowclass[i] == MIRR_VUB) continue;
    int32_t cls;
    // The order of the tests matters: an empty row has nint == nent == 0 and must end here, not as
    // a short row. The slack counts as an entry, so x1 + x2 <= 1 over binaries with a continuous
    // slack becomes MIRR_MIXED and not MIRR_BINARY.
    if (nint == nent && ninside == 0) cls = MIRR_INTFIXED;
    else if (nent < 2) cls = MIRR_SHORT;
    else if (nbin == nent) cls = MIRR_BINARY;
    else if (nint == nent) cls = MIRR_INTEGER;
    else if (nint == 0 && nvub == 0) cls = MIRR_CONT;
    else cls = MIRR_MIXED;
    w->rowclass[i] = cls;
  }
}

// Moves the fractional entries of every row's structural part to its end.
void buildtails(MirAggWork *w, WorkCounter *counter) {
  const int n = w->ncols;
  double moved = 0.0;
  for (int i = 0; i < w->nallrows; i++) {
    int64_t b = w->rowbeg[i];
    int len = w->rowlen[i];
    if (len > 0 && w->rowind[b + len - 1] >= n) len--;  // the slack stays last
    int lo = 0, hi = len - 1;
    for (;;) {
      while (lo <= hi && !mirfractional(w->flags[w->rowind[b + lo]])) lo++;
      while (hi >= lo && mirfractional(w->flags[w->rowind[b + hi]])) hi--;
      // Here lo has passed hi, and lo is the number of non-fractional entries. A pattern N F N F
      // needs one swap to become N N F F, which gives lo = 2 and a tail of length 2.
      if (lo >= hi) break;
      std::swap(w->rowind[b + lo], w->rowind[b + hi]);
      std::swap(w->rowval[b + lo], w->rowval[b + hi]);
      moved += 2.0;
    }
    // The tails stay correct later because finddefrows sets flags that mirfractional does not
    // test. Reordering a row after this point would break them.
    w->tailbeg[i] = b + lo;
    w->taillen[i] = len - lo;
  }
  addw(counter, moved + 4.0 * w->nallrows);
}

// The column-wise copy of the tails, each fractional column's list sorted
// by row score.
bool transposetails(MirAggWork *w, WorkCounter *counter) {
  Env *env = w->env;
  const int N = w->next, R = w->nallrows;
  int64_t total = 0;
  for (int i = 0; i < R; i++) total += w->taillen[i];
  int32_t *cnt = nullptr;
  double *buf = nullptr;
  if (!take(env, &w->tcolbeg, static_cast<size_t>(N) + 1, int64_t{0}) ||
      !take(env, &w->tcolrow, static_cast<size_t>(total) + 1, 0) ||
      !take(env, &w->tcolval, static_cast<size_t>(total) + 1, 0.0) || !take(env, &cnt, static_cast<size_t>(N), 0) ||
      !take(env, &buf, static_cast<size_t>(R) + 1, 0.0)) {
    // Frees the local buffers alone; the column arrays already belong to the record and are left
    // to freemiraggwork.
    envfreearray(env, cnt);
    envfreearray(env, buf);
    return false;
  }
  double work = 0.0;
  transposematrix(N, R, w->tailbeg, w->taillen, w->rowind, w->rowval, w->tcolbeg, cnt, w->tcolrow, w->tcolval, 0,
                  &work);
  addw(counter, work);
  for (int j = 0; j < N; j++) {
    int64_t b = w->tcolbeg[j];
    int64_t len = w->tcolbeg[j + 1] - b;
    // The order has an effect: choosenext looks at the first G rows of a list, and finddefrows
    // takes the first one that qualifies.
    if (len > 1) sortidxdbldblbuf(len, w->score, w->tcolrow + b, w->tcolval + b, buf);
  }
  addw(counter, 2.0 * std::max(w->ncols, 1));
  envfreearray(env, cnt);
  envfreearray(env, buf);
  return true;
}

// The coefficient of column j in row i of the store (0 when absent).
double coefinrow(const MirAggWork *w, int i, int j) {
  int64_t b = w->rowbeg[i];
  for (int t = 0; t < w->rowlen[i]; t++)
    if (w->rowind[b + t] == j) return w->rowval[b + t];
  return 0.0;
}

// Defining rows: of the store for continuous columns, then those the MIP
// record lists.
void finddefrows(MirAggWork *w, WorkCounter *counter) {
  const int n = w->ncols;
  const double limit = 6.0 * n + 6.0;
  for (int j = 0; j < w->next; j++) {
    int32_t f = w->flags[j];
    // Selects continuous columns strictly inside their bounds, without a tight variable bound and
    // without a defining row so far.
    if ((f & (MIRF_CONT | MIRF_INSIDE | MIRF_VUBTIGHT | MIRF_DEFROW)) != (MIRF_CONT | MIRF_INSIDE)) continue;
    for (int64_t p = w->tcolbeg[j]; p < w->tcolbeg[j + 1]; p++) {
      int i = w->tcolrow[p];
      if (w->rowclass[i] == MIRR_AUX || !(w->score[i] < limit)) continue;
      bool only = true;
      int64_t b = w->rowbeg[i];
      for (int t = 0; t < w->rowlen[i] && only; t++) {
        int k = w->rowind[b + t];
        int32_t g = w->flags[k];
        // Column j must be the one fractional continuous entry, the slack included, so an
        // inequality with a continuous slack strictly inside its bounds is refused. It follows
        // that a row defines at most one column here.
        if (k != j && (g & MIRF_CONT) && mirfractional(g)) only = false;
      }
      addw(counter, 2.0 * w->rowlen[i]);
      if (!only) continue;
      w->flags[j] |= MIRF_DEFROW;
      w->defrow[j] = i;
      w->defcoef[j] = w->tcolval[p];
      // Replaces the earlier class, which makes the row a start row and a candidate for
      // aggregation whatever it was before.
      w->rowclass[i] = MIRR_DEFINING;
      // The column inherits the fractionality of the integers that determine it: distances 0.4 and
      // -0.2 give sum3 = 0.3 and a new distance of 0.6.
      w->dist[j] = 2.0 * w->sum3[i];
      break;
    }
  }
  MipWork *mip = w->mip;
  w->subst40 = 0;
  for (int p = 0; p < mip->defcount && mip->defcols && mip->defrows; p++) {
    int j = mip->defcols[p], i = mip->defrows[p];
    if (j < 0 || j >= n || i < 0 || i >= w->nrows) continue;
    int32_t f = w->flags[j];
    // A row of the store found above takes precedence over the row listed in the MIP record.
    if (!mirfractional(f) || (f & MIRF_DEFROW)) continue;
    double a = coefinrow(w, i, j);
    // The listed row may lack the column in this store; without a coefficient there is nothing to
    // substitute with.
    if (a == 0.0) continue;
    w->flags[j] |= MIRF_DEFREC;
    w->defrow[j] = i;
    w->defcoef[j] = a;
    // Stays 0 unless at least one listed column was accepted; runpath hands the value on to
    // tryaggrowcuts.
    w->subst40 = 1;
  }
}

}  // namespace

int buildmiraggwork(MirAggWork *w, NodeHandle *node, MipWork *mip, WorkerContext *worker, const double *x,
                    const double *tieweights, int usecutrows, int ranklimit, double multlimit, uint64_t seed,
                    WorkCounter *counter) {
  *w = MirAggWork{};
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  w->node = node;
  w->mip = mip;
  w->worker = worker;
  w->env = env;
  w->x = x;
  w->ncols = pd->numvars;
  w->nrows = pd->numconstrs;
  w->ncutrows = usecutrows && mip->cutpool ? mip->cutpool->relaxlist.count : 0;
  // x holds a slack for every row of the relaxation LP: never read past it.
  if (mip->relax && mip->relax->lpmodel && mip->relax->lpmodel->pdata)
    w->ncutrows = std::max(0, std::min(w->ncutrows, mip->relax->lpmodel->pdata->numconstrs - w->nrows));
  w->next = w->ncols + w->nrows + w->ncutrows;
  w->nallrows = w->nrows + w->ncutrows;
  w->inttol = env->IntFeasTol;
  w->inf = env->TORV_PAR_INFBOUND;
  w->multlimit = multlimit;
  w->usecutrows = usecutrows;
  w->ranklimit = ranklimit;
  const size_t N = static_cast<size_t>(w->next), R = static_cast<size_t>(w->nallrows);
  const size_t E = 2 * N + 2;
  // The fill values are part of the contract: -1 means no partner or no defining row, class 0
  // means unclassified, and the dense arrays start out as MIR_EMPTY. After a failure the remaining
  // pointers are still null from the reset above.
  if (!take(env, &w->flags, N, 0) || !take(env, &w->lb, N, 0.0) || !take(env, &w->ub, N, 0.0) ||
      !take(env, &w->dist, N, 0.0) || !take(env, &w->vtype, N, 'C') || !take(env, &w->vub, N, -1) ||
      !take(env, &w->tiewt, N, 0.0) || !take(env, &w->defrow, N, -1) || !take(env, &w->defcoef, N, 0.0) ||
      !take(env, &w->rowbeg, R + 1, int64_t{0}) || !take(env, &w->rowlen, R, 0) || !take(env, &w->rhs, R, 0.0) ||
      !take(env, &w->rowsense, R, '<') || !take(env, &w->rowclass, R, 0) || !take(env, &w->score, R, 0.0) ||
      !take(env, &w->sum3, R, 0.0) || !take(env, &w->tailbeg, R, int64_t{0}) || !take(env, &w->taillen, R, 0) ||
      !take(env, &w->rank, R, 0) || !take(env, &w->wrow, N, MIR_EMPTY) || !take(env, &w->cutdense, N, MIR_EMPTY) ||
      !take(env, &w->wind, E, 0) || !take(env, &w->cutind, E, 0) || !take(env, &w->itmp1, E, 0) ||
      !take(env, &w->itmp2, E, 0) || !take(env, &w->itmp3, E, 0) || !take(env, &w->dtmp1, E, 0.0) ||
      !take(env, &w->dtmp2, E, 0.0) || !take(env, &w->dtmp3, E, 0.0) || !take(env, &w->dtmp4, E, 0.0) ||
      !take(env, &w->dtmp5, E, 0.0) || !take(env, &w->dtmp6, E, 0.0) || !take(env, &w->dtmp7, E, 0.0) ||
      !take(env, &w->cutpack, E, 0.0))
    return TVK_ERROR_OUT_OF_MEMORY;
  // The order is fixed by the data: buildrows needs the bounds, setflags the senses and variable
  // bounds, classifyrows the flags and distances, the transposed tails the scores, and finddefrows
  // the sorted column lists.
  classifycols(w, tieweights, counter);
  if (!buildrows(w, counter)) return TVK_ERROR_OUT_OF_MEMORY;
  if (mip->bounds) findvubbins(mip, x, w->vub, w->ncols, nullptr);
  setflags(w, counter);
  RandState rs{seed};
  classifyrows(w, &rs, counter);
  buildtails(w, counter);
  if (!transposetails(w, counter)) return TVK_ERROR_OUT_OF_MEMORY;
  finddefrows(w, counter);
  return 0;
}

void freemiraggwork(MirAggWork *w) {
  Env *env = w->env;
  // A record that was only zero-initialized has no env and owns nothing.
  if (!env) return;
  envfreep(env, &w->flags);
  envfreep(env, &w->lb);
  envfreep(env, &w->ub);
  envfreep(env, &w->dist);
  envfreep(env, &w->vtype);
  envfreep(env, &w->vub);
  envfreep(env, &w->tiewt);
  envfreep(env, &w->defrow);
  envfreep(env, &w->defcoef);
  envfreep(env, &w->rowbeg);
  envfreep(env, &w->rowlen);
  envfreep(env, &w->rowind);
  envfreep(env, &w->rowval);
  envfreep(env, &w->rhs);
  envfreep(env, &w->rowsense);
  envfreep(env, &w->rowclass);
  envfreep(env, &w->score);
  envfreep(env, &w->sum3);
  envfreep(env, &w->tailbeg);
  envfreep(env, &w->taillen);
  envfreep(env, &w->rank);
  envfreep(env, &w->tcolbeg);
  envfreep(env, &w->tcolrow);
  envfreep(env, &w->tcolval);
  envfreep(env, &w->wrow);
  envfreep(env, &w->cutdense);
  envfreep(env, &w->wind);
  envfreep(env, &w->cutind);
  envfreep(env, &w->itmp1);
  envfreep(env, &w->itmp2);
  envfreep(env, &w->itmp3);
  envfreep(env, &w->dtmp1);
  envfreep(env, &w->dtmp2);
  envfreep(env, &w->dtmp3);
  envfreep(env, &w->dtmp4);
  envfreep(env, &w->dtmp5);
  envfreep(env, &w->dtmp6);
  envfreep(env, &w->dtmp7);
  envfreep(env, &w->cutpack);
}

}  // namespace tvk
