// The Gomory separator and its scores written once over the arithmetic T
// of the tableau rows: double for a relaxation solved in double, binary128
// for one solved in binary128. The model data, the bounds, the LP values
// and everything handed to the rest of the search stay double; the tableau
// row, the source row and the cut under construction are T. Sums kept in
// double (the efficacy estimates) take each term formed in T and are
// narrowed after every addition, so the double instance is the plain
// double computation.
//
// Instantiated once per arithmetic: double in gomory.cpp, binary128 in
// gomoryquad.cpp.
#pragma once

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "cuts/cutcoefs.h"
#include "cuts/gomory.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "lp/lp.h"
#include "lp/lpres.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/rowbds.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/branch.h"
#include "node/node.h"
#include "runtime/modelkind.h"
#include "runtime/quad.h"
#include "runtime/signal.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"

namespace tvk {

namespace gomorycore {

constexpr double EPS52 = 2.220446049250313e-16;
constexpr double NOENTRY = 1e-200;

inline bool integral(double v) { return v - std::floor(v + 1e-10) <= 1e-10; }

template <class T> T gmiint(T a, T f0) {
  const T one = T(1);
  T f = a - Scalar<T>::floor(a);
  return f < f0 ? f / f0 : (one - f) / (one - f0);
}

template <class T> T gmistrong(T a, T f0) {
  const T one = T(1), eps = T(EPS52);
  T f = a - Scalar<T>::floor(a + eps);
  if (f <= f0 + eps) return f / f0;
  int c = static_cast<int>(one / f0);
  int p = static_cast<int>(T(c) * (f - f0) / (one - f0));
  int q = static_cast<int>(T(c + 1) * (f - f0) / (one - f0));
  T H = one / (T(c + 1) * T(1e-4)) - one;
  T G = (f - (T(p) + one) / T(c + 1)) / f0;
  if (p == q) return std::max(G, ((one - f0) * T(p) / T(c) + f0 - f) * H / f0 + one - T(p) / T(c));
  return std::min(G, ((one - f0) * T(p + 1) / T(c) + f0 - f) * H / f0 + T(c - p - 1) / T(c));
}

// A running sum kept in double: the square formed in T, added in T and
// narrowed.
template <class T> void addsquare(double &sum, T term) {
  sum = Scalar<T>::todouble(Scalar<T>::fromdouble(sum) + term * term);
}

// The tableau row of a basis position in the model's terms, in T.
inline int binvarow(Model *lp, int p, SparseVecT<double> *v, WorkCounter *wc) {
  return computebinvarow(lp, p, v, wc);
}
inline int binvarow(Model *lp, int p, SparseVecT<quad> *v, WorkCounter *wc) {
  return computebinvarowquad(lp, p, v, wc);
}

enum PosStat : signed char { AT_LOWER = 0, AT_UPPER = 1, IS_FREE = 2, IS_BASIC = 3 };

// Column j of the relaxation is held negated (it has only a finite upper
// bound and the scaling flipped it).
inline bool flippedcolumn(const ProblemData *pd, int j) {
  return pd->colflipped == 1 && pd->boundstate && pd->boundstate[j] == 1;
}

// The working copies of one call: the extended row-wise matrix [A I] in
// the model's terms, sides, bounds, types, statuses and basis positions
// over the n + m positions, and the scratch of the tableau rows.
template <class T> struct GomoryWork {
  Env *env;
  int n = 0, m = 0, R = 0;
  // The relaxation's problem data; qp: its working record is laid out for
  // the quadratic simplex, whose basis-inverse rows cover the stationarity
  // rows 0 .. n-1 before the model rows; anyflip: some column is held
  // negated.
  const ProblemData *lpd = nullptr;
  bool qp = false, anyflip = false;
  // Rows that the relaxation holds as '>' rows: the tableau's slack of such
  // a row is b - a x <= 0, the working copies use its negation a x - b >= 0
  // so that every row reads as a <= row or an equation.
  MipBuf<char> gtrow;
  // The LP values over the positions in the terms of the working copies
  // (the slacks of '>' rows negated).
  MipBuf<double> xv;
  // The basis-inverse row of a quadratic relaxation in double.
  MipBuf<double> rhod;
  MipBuf<int64_t> rbeg;
  MipBuf<int> rlen, rind, rcount;
  MipBuf<double> rval, b, lo, up;
  MipBuf<char> type;
  MipBuf<signed char> stat;
  MipBuf<int> pos;  // basis position of each position, -1 nonbasic
  MipBuf<int> vb, cb;
  MipBuf<int> rank;
  // Tableau row: dense values (NOENTRY marks an empty slot) and the list
  // of touched positions.
  MipBuf<T> alpha;
  MipBuf<int> touched;
  int ntouched = 0;
  // The basis-inverse row.
  MipBuf<int> rhoind;
  MipBuf<T> rhoval;
  // Recorded entries of the source row and the cut.
  MipBuf<int> ent;
  MipBuf<T> abar, beta;
  MipBuf<int> cutind;
  MipBuf<double> cutval;
  // Substitution map over positions: -1 an unclaimed integer, -2
  // continuous or claimed, r >= 0 when model row r defines the position with
  // coefficient +1, -3 - r with coefficient -1. Empty without such rows.
  MipBuf<int> subst;
  int nsubst = 0;
  // Per column the binary at 0 whose value 0 forces the column (at 0) to 0,
  // -1 for none. Empty without any pair.
  MipBuf<int32_t> vubpair;
  explicit GomoryWork(Env *e)
      : env(e), gtrow(e), xv(e), rhod(e), rbeg(e), rlen(e), rind(e), rcount(e), rval(e), b(e), lo(e), up(e),
        type(e), stat(e), pos(e), vb(e), cb(e), rank(e), alpha(e), touched(e), rhoind(e), rhoval(e), ent(e), abar(e),
        beta(e), cutind(e), cutval(e), subst(e), vubpair(e) {}
};

// 0 and *ok 0 when the relaxation offers no usable optimal basis in T;
// fresh: the factor must have had no update since its refactorisation.
template <class T> int setupwork(const GomoryInput *in, GomoryWork<T> &W, bool fresh, int *ok, double *work) {
  *ok = 0;
  Model *lp = in->lp;
  LpWork *lw = lp ? lp->lpwork : nullptr;
  if (!lw || lp->status != 2 || !lpfactor<T>(lw) || (fresh && getfactorupdates(lw) != 0)) return 0;
  const ProblemData *pd = lp->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  if (m < 1 || n < 3) return 0;
  // The working record has the relaxation's columns and rows, or for a
  // quadratic objective the n + m rows and columns of its optimality
  // system.
  bool qp = isqp(lp) != 0;
  int wn = qp ? n + m : n, wm = qp ? n + m : m;
  if (lw->n != wn || lw->m != wm) return 0;
  MipWork *mip = in->mip;
  const ProblemData *mpd = mip->model->pdata;
  int R = std::min(m, mpd->numconstrs);
  if (mpd->numvars != n) return 0;
  const int32_t *head = getbasishead(lw);
  if (!head) return 0;
  W.n = n;
  W.m = m;
  W.R = R;
  W.lpd = pd;
  W.qp = qp;
  W.anyflip = false;
  for (int j = 0; j < n && !W.anyflip; j++) W.anyflip = flippedcolumn(pd, j);
  size_t N = static_cast<size_t>(n + m);
  size_t L = static_cast<size_t>(pd->numnz) + static_cast<size_t>(m) + 1;
  const T noentry = T(NOENTRY);
  if (!W.rbeg.alloc(static_cast<size_t>(m) + 1, 0) || !W.rlen.alloc(m, 0) || !W.rcount.alloc(m, 0) ||
      !W.rind.alloc(L, 0) || !W.rval.alloc(L, 0.0) || !W.b.alloc(m, 0.0) || !W.lo.alloc(N, 0.0) ||
      !W.up.alloc(N, 0.0) || !W.type.alloc(N, 'C') || !W.stat.alloc(N, AT_LOWER) || !W.pos.alloc(N, -1) ||
      !W.vb.alloc(n, 0) || !W.cb.alloc(m, 0) || !W.rank.alloc(m, 0) || !W.alpha.alloc(N, noentry) ||
      !W.touched.alloc(N, 0) || !W.rhoind.alloc(N, 0) || !W.rhoval.alloc(N, T(0)) || !W.ent.alloc(N, 0) ||
      !W.abar.alloc(N, T(0)) || !W.beta.alloc(N, noentry) || !W.cutind.alloc(N, 0) || !W.cutval.alloc(N, 0.0) ||
      !W.gtrow.alloc(m, 0) || !W.xv.alloc(N, 0.0) || (qp && !W.rhod.alloc(N, 0.0)))
    return TVK_ERROR_OUT_OF_MEMORY;
  // Row-wise copy of the rows in the record's own terms (the model rows,
  // then the cuts of the relaxation list), with the slack entry (position
  // n + i, value 1) at the end of every inequality. The relaxation's own
  // problem data is not read: it may hold the solver's scaled values. A
  // '>' row of the relaxation is copied negated, as a <= row; the MIP
  // record keeps its own '>' rows negated already, the cut list does not.
  int64_t at = 0;
  for (int i = 0; i < m; i++) {
    char sense = pd->sense[i];
    if (sense != '<' && sense != '>' && sense != '=') return 0;
    W.gtrow[i] = sense == '>';
    bool stored = i < R && mpd->sense[i] == '>' && mpd->gtmarker != 0;
    double sign = (sense == '>') != stored ? -1.0 : 1.0;
    int len = 0;
    const int32_t *ind = nullptr;
    const double *val = nullptr;
    double rhs = 0.0;
    char rs = 0;
    int origin = 0;
    getrelaxrow(mip, i, &len, &ind, &val, &rhs, &rs, &origin);
    // A cut keeps its rank as its origin.
    if (i >= R) W.rank[i] = in->cutranks ? in->cutranks[i - R] : origin;
    if (len > 0 && (!ind || !val)) return 0;
    if (at + len + 1 > static_cast<int64_t>(L)) return 0;
    W.rbeg[i] = at;
    for (int t = 0; t < len; t++) {
      W.rind[at] = ind[t];
      W.rval[at++] = sign * val[t];
    }
    if (sense != '=') {
      W.rind[at] = n + i;
      W.rval[at++] = 1.0;
    }
    W.rlen[i] = static_cast<int>(at - W.rbeg[i]);
    W.b[i] = sign * rhs;
  }
  W.rbeg[m] = at;
  if (work) *work += 4.0 * static_cast<double>(L) + 4.0 * m;
  // At the root the relaxation holds the global bounds; a nonbasic
  // position found off its bound abandons its source row.
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  for (int j = 0; j < n; j++) {
    W.lo[j] = glb[j];
    W.up[j] = gub[j];
    W.type[j] = mip->vtype[j] == 'C' ? 'C' : 'I';
  }
  for (int i = 0; i < m; i++) {
    W.lo[n + i] = 0.0;
    W.up[n + i] = pd->sense[i] == '=' ? 0.0 : 1e30;
    if (i < R) {
      W.type[n + i] = mip->vtype[n + i] == 'C' ? 'C' : 'I';
      continue;
    }
    // A cut row has an integer slack when all its data is integral.
    bool introw = integral(W.b[i]);
    for (int64_t e = W.rbeg[i]; e < W.rbeg[i] + W.rlen[i] && introw; e++) {
      int k = W.rind[e];
      if (k < n && (W.type[k] == 'C' || !integral(W.rval[e]))) introw = false;
    }
    W.type[n + i] = introw ? 'I' : 'C';
  }
  if (work) *work += 6.0 * n + 3.0 * m;
  if (int rc = getlpbasis(lp, W.vb.p, W.cb.p)) return rc == TVK_ERROR_DATA_NOT_AVAILABLE ? 0 : rc;
  for (int j = 0; j < n; j++) W.xv[j] = in->x[j];
  for (int i = 0; i < m; i++) W.xv[n + i] = W.gtrow[i] ? -in->x[n + i] : in->x[n + i];
  const double *x = W.xv.p;
  for (size_t k = 0; k < N; k++) {
    int code = k < static_cast<size_t>(n) ? W.vb[k] : (W.cb[k - n] == 0 ? 0 : -1);
    signed char s;
    if (code == -1) s = AT_LOWER;
    else if (code == -2) s = AT_UPPER;
    else if (code == -3) s = IS_FREE;
    else if (x[k] - W.lo[k] < 1e-10) s = AT_LOWER;
    else if (W.up[k] - x[k] < 1e-10) s = AT_UPPER;
    else s = IS_BASIC;
    W.stat[k] = s;
  }
  // Basis positions by position; of the optimality system only the
  // columns (0 .. n-1) and the model-row slacks (2n + m ..) are positions.
  for (int p = 0; p < wm; p++) {
    int v = head[p];
    if (qp) v = v >= 0 && v < n ? v : (v >= 2 * n + m && v < 2 * (n + m) ? v - n - m : -1);
    if (v >= 0 && v < n + m) W.pos[v] = p;
  }
  if (work) *work += 4.0 * static_cast<double>(N);
  // Ranks: ill-scaled model rows, rows over huge values and rows with the
  // shared auxiliary column may serve no source.
  for (int i = 0; i < m; i++) {
    if (i < R) W.rank[i] = mip->rowmaxabs && mip->rowmaxabs[i] >= 1e8 ? INT32_MAX / 2 : 0;
    bool bad = std::fabs(x[n + i]) >= 1e8;
    for (int64_t e = W.rbeg[i]; e < W.rbeg[i] + W.rlen[i] && !bad; e++) {
      int k = W.rind[e];
      if (k < n && (std::fabs(x[k]) >= 1e8 || k == pd->auxcol)) bad = true;
    }
    if (bad) W.rank[i] = INT32_MAX / 2;
  }
  *ok = 1;
  return 0;
}

// The separator's extras over the working copies: the zero-VUB pairs and
// the model rows that define one of their integer positions, through which
// the tableau rows are rewritten before their cut is formed.
template <class T> int setupextras(const GomoryInput *in, GomoryWork<T> &W, double *work) {
  int n = W.n, m = W.m;
  size_t N = static_cast<size_t>(n + m);
  if (in->mip->bounds) {
    MipBuf<int32_t> status(W.env);
    if (!status.alloc(N, 0) || !W.vubpair.alloc(static_cast<size_t>(n), -1)) return TVK_ERROR_OUT_OF_MEMORY;
    for (size_t k = 0; k < N; k++) {
      int code = k < static_cast<size_t>(n) ? W.vb[k] : (W.cb[k - n] == 0 ? 0 : -1);
      status[k] = code == -1 ? -1 : 0;
    }
    int pairs = 0;
    findzerovubbins(in->mip, in->x, status.p, W.vubpair.p, n, &pairs);
    if (pairs == 0) W.vubpair.release();
    if (work) *work += 4.0 * static_cast<double>(N);
  }
  if (!W.subst.alloc(N, -1)) return TVK_ERROR_OUT_OF_MEMORY;
  for (size_t k = 0; k < N; k++)
    if (W.type[k] == 'C') W.subst[k] = -2;
  W.nsubst = 0;
  for (int r = 0; r < W.R; r++) {
    bool eq = W.lo[n + r] == W.up[n + r];
    if (!eq && (W.type[n + r] == 'C' || W.pos[n + r] >= 0)) continue;
    int64_t beg = W.rbeg[r], end = beg + W.rlen[r];
    bool usable = end > beg;
    // Group A: at lower with a positive coefficient or at upper with a
    // non-positive one; group B the others. A group elects its single
    // member of unit coefficient; for a <= row group A is void.
    int elect[2] = {-1, -1};
    double coef[2] = {0.0, 0.0};
    bool voided[2] = {!eq, false};
    for (int64_t e = beg; e < end && usable; e++) {
      int k = W.rind[e];
      double a = W.rval[e];
      if (W.subst[k] != -1 || !integral(a) || (W.stat[k] != AT_LOWER && W.stat[k] != AT_UPPER)) {
        usable = false;
        break;
      }
      int g = (W.stat[k] == AT_LOWER && a > 0) || (W.stat[k] == AT_UPPER && a <= 0) ? 0 : 1;
      if (voided[g]) continue;
      if (elect[g] >= 0 || std::fabs(std::fabs(a) - 1.0) > 1e-10) {
        voided[g] = true;
        elect[g] = -1;
        continue;
      }
      elect[g] = k;
      coef[g] = a;
    }
    if (work) *work += 3.0 * static_cast<double>(end - beg);
    if (!usable) continue;
    int g = !voided[0] && elect[0] >= 0 ? 0 : (!voided[1] && elect[1] >= 0 ? 1 : -1);
    if (g < 0) continue;
    for (int64_t e = beg; e < end; e++) W.subst[W.rind[e]] = -2;
    W.subst[elect[g]] = coef[g] > 0 ? r : -3 - r;
    W.nsubst++;
  }
  if (W.nsubst == 0) W.subst.release();
  return 0;
}

// Adds mult times extended row r into the tableau row, touching new
// positions.
template <class T> void addrowtotableau(GomoryWork<T> &W, int r, T mult, WorkCounter *wc) {
  const T noentry = T(NOENTRY);
  for (int64_t e = W.rbeg[r]; e < W.rbeg[r] + W.rlen[r]; e++) {
    int c = W.rind[e];
    if (W.alpha[c] == noentry) {
      W.alpha[c] = T(0);
      W.touched[W.ntouched++] = c;
    }
    W.alpha[c] += mult * T(W.rval[e]);
  }
  wc->work += 4.0 * W.rlen[r];
}

// Rewrites the tableau row through the substitution rows and the zero-VUB
// pairs; the multipliers of the substitutions join the spread of the row.
// True when a paired column is left in the row.
template <class T> bool rewritetableau(GomoryWork<T> &W, double eps, double *rhomax, double *rhomin, WorkCounter *wc) {
  const T noentry = T(NOENTRY);
  bool changed = false, paired = false;
  if (W.subst.p) {
    int nt = W.ntouched;
    wc->work += 4.0 * nt;
    for (int t = 0; t < nt; t++) {
      int k = W.touched[t];
      T a = W.alpha[k];
      int r = W.subst[k];
      if (r == -1 || r == -2 || !(Scalar<T>::abs(a) >= T(eps))) continue;
      if (r >= 0) addrowtotableau(W, r, -a, wc);
      else addrowtotableau(W, -3 - r, a, wc);
      W.alpha[k] = T(0);
      double ad = std::fabs(Scalar<T>::todouble(a));
      *rhomax = std::max(*rhomax, ad);
      *rhomin = std::min(*rhomin, ad);
      changed = true;
    }
  }
  if (W.vubpair.p) {
    int nt = W.ntouched;
    wc->work += 5.0 * nt;
    for (int t = 0; t < nt; t++) {
      int k = W.touched[t];
      if (k >= W.n || W.vubpair[k] < 0) continue;
      T a = W.alpha[k];
      if (!(Scalar<T>::abs(a) >= T(eps))) continue;
      int z = W.vubpair[k];
      if (W.alpha[z] == noentry) {
        W.alpha[z] = T(0);
        W.touched[W.ntouched++] = z;
      }
      // Column k now stands for the gap up_k z - x_k, at its lower bound 0.
      W.alpha[z] += a * T(W.up[k]);
      W.alpha[k] = -a;
      changed = paired = true;
    }
  }
  if (changed) std::sort(W.touched.p, W.touched.p + W.ntouched);
  return paired;
}

// The tableau row of a quadratic relaxation from the row of the basis
// inverse over its optimality system: a row that rests on stationarity
// rows says nothing about the model's rows alone and gives none (*len 0).
// The model rows of the working record are r_i a_i diag(c) with the
// columns held as x_j / c_j and the slacks as r_i s_i, so rho_i r_i c_j
// times [A I] is the row with coefficient 1 on the source column j. The
// binary128 instance takes the inverse row in double and forms the rest in
// binary128.
template <class T> int qptableaurow(const GomoryInput *in, GomoryWork<T> &W, int p, int j, int *len,
                                    WorkCounter *wc) {
  W.ntouched = 0;
  *len = 0;
  SparseVec v{0, W.rhoind.p, W.rhod.p};
  if (int rc = computebinvrow(in->lp, p, &v, wc)) return rc;
  int n = W.n;
  for (int t = 0; t < v.count; t++)
    if (W.rhoind[t] < n && W.rhod[t] != 0.0) return 0;
  const ProblemData *pd = W.lpd;
  T cj = T(pd->colscale ? pd->colscale[j] : 1.0);
  const T noentry = T(NOENTRY);
  auto add = [&](int k, T a) {
    if (W.alpha[k] == noentry) {
      W.alpha[k] = T(0);
      W.touched[W.ntouched++] = k;
    }
    W.alpha[k] += a;
  };
  int rows = 0;
  for (int t = 0; t < v.count; t++) {
    int i = W.rhoind[t] - n;
    if (W.rhod[t] == 0.0 || i < 0 || i >= W.m) continue;
    T rho = T(W.rhod[t]) * T(pd->rowscale ? pd->rowscale[i] : 1.0) * cj;
    add(n + i, rho);
    for (int64_t e = W.rbeg[i]; e < W.rbeg[i] + W.rlen[i]; e++)
      if (W.rind[e] < n) add(W.rind[e], rho * T(W.rval[e]));
    wc->work += 4.0 * (W.rlen[i] + 1);
    rows++;
  }
  std::sort(W.touched.p, W.touched.p + W.ntouched);
  *len = rows;
  return 0;
}

// The tableau row of basis position p (source column j), rho [A I], over
// all positions into the dense array with its touched list; *len 0 when
// there is none. Its slack part is the row rho of the basis inverse: the
// rows it rests on. The slack of a '>' row enters negated, as the slack of
// the <= row of the working copies.
template <class T> int tableaurow(const GomoryInput *in, GomoryWork<T> &W, int p, int j, int *len, WorkCounter *wc) {
  if (W.qp) return qptableaurow(in, W, p, j, len, wc);
  SparseVecT<T> v{0, W.rhoind.p, W.rhoval.p};
  if (int rc = binvarow(in->lp, p, &v, wc)) return rc;
  const T noentry = T(NOENTRY);
  W.ntouched = 0;
  for (int t = 0; t < v.count; t++) {
    int k = W.rhoind[t];
    if (W.alpha[k] == noentry) W.touched[W.ntouched++] = k;
    W.alpha[k] = k >= W.n && W.gtrow[k - W.n] ? -W.rhoval[t] : W.rhoval[t];
  }
  std::sort(W.touched.p, W.touched.p + W.ntouched);
  *len = v.count;
  return 0;
}

// The rank of a tableau row and the largest and smallest |rho_i|.
template <class T> int rowrank(const GomoryWork<T> &W, double *rhomax, double *rhomin) {
  *rhomax = 0.0;
  *rhomin = 1e100;
  int rk = 0;
  for (int t = 0; t < W.ntouched; t++) {
    int k = W.touched[t];
    if (k < W.n) continue;
    T r = Scalar<T>::abs(W.alpha[k]);
    if (!(r > T(1e-13))) continue;
    double rd = Scalar<T>::todouble(r);
    *rhomax = std::max(*rhomax, rd);
    *rhomin = std::min(*rhomin, rd);
    rk = std::max(rk, W.rank[k - W.n]);
  }
  return rk + 1;
}

template <class T> void cleartableau(GomoryWork<T> &W) {
  const T noentry = T(NOENTRY);
  for (int t = 0; t < W.ntouched; t++) W.alpha[W.touched[t]] = noentry;
  W.ntouched = 0;
}

// The source row x_j + sum alpha_k x_k = h over the nonbasic entries
// (recorded in ent, the source last); false when the row cannot serve.
template <class T> bool assemblerow(GomoryWork<T> &W, const double *x, int j, int *nent, T *h) {
  int c = 0;
  *h = T(x[j]);
  bool sawsource = false;
  for (int t = 0; t < W.ntouched; t++) {
    int k = W.touched[t];
    T a = W.alpha[k];
    if (Scalar<T>::abs(a) < T(1e-10)) continue;
    if (W.up[k] - W.lo[k] < 1e-10) {
      // A fixed position leaves the row with its LP value folded into h.
      // One fixed after the relaxation was solved, at another value there,
      // would leave h wrong for the MIP: the row cannot serve.
      if (k != j && std::fabs(x[k] - W.lo[k]) > 1e-9 * (1.0 + std::fabs(W.lo[k]))) return false;
      continue;
    }
    if (k == j) {
      if (Scalar<T>::abs(a - T(1)) > T(1e-10)) return false;
      sawsource = true;
      continue;
    }
    switch (W.stat[k]) {
      case AT_LOWER:
        if (std::fabs(x[k] - W.lo[k]) > 1e-9 * (1.0 + std::fabs(W.lo[k]))) return false;
        *h += a * T(W.lo[k]);
        break;
      case AT_UPPER:
        if (std::fabs(x[k] - W.up[k]) > 1e-9 * (1.0 + std::fabs(W.up[k]))) return false;
        *h += a * T(W.up[k]);
        break;
      default: return false;
    }
    W.ent[c++] = k;
  }
  if (!sawsource) return false;
  W.ent[c++] = j;
  *nent = c;
  return true;
}

template <class T> struct Choice {
  int k = 0;
  T f = T(0);
  int fn = -1;
};

// The multiplier and coefficient function of the best-scored variant.
template <class T> Choice<T> choosevariant(const GomoryWork<T> &W, int nint, int nent, double xj) {
  using F2 = T (*)(T, T);
  const F2 intcoef = gmiint<T>, strongcoef = gmistrong<T>;
  const T one = T(1);
  double P2 = 0, N2 = 0;
  for (int t = nint; t < nent; t++) {
    T a = W.abar[t];
    if (a > T(0)) addsquare(P2, a);
    else addsquare(N2, a);
  }
  double P = std::sqrt(P2), N = std::sqrt(N2);
  if (P < 1e-10) P = 0;
  if (N < 1e-10) N = 0;
  Choice<T> ch;
  double best = 0.0;
  for (int k = 1; k <= 7; k++) {
    T kx = T(k) * T(xj), f0 = kx - Scalar<T>::floor(kx);
    if (f0 < T(1e-4) || one - f0 < T(1e-4)) continue;
    double F = 0.0;
    addsquare(F, T(k * N) / (one - f0));
    addsquare(F, T(k * P) / f0);
    if (F > 1e12 || std::sqrt(F) * best > 0.9090909090909091) continue;
    for (int v = 0; v < 3; v++) {
      double S = F;
      T f = f0;
      int mult = k, fn = v == 0 ? 0 : 1;
      if (v == 0) {
        for (int t = 0; t < nint; t++) addsquare(S, intcoef(T(k) * W.abar[t], f0));
      } else if (v == 1) {
        if (N != 0) continue;
        if (T(0.0003) < f0 && f0 < T(0.9997)) {
          for (int t = 0; t < nint; t++) addsquare(S, strongcoef(T(k) * W.abar[t], f0));
        } else {
          S = 1e100;
        }
      } else {
        if (P != 0) continue;
        f = one - f0;
        mult = -k;
        if (T(0.0003) < f && f < T(0.9997)) {
          for (int t = 0; t < nint; t++) addsquare(S, strongcoef(T(-k) * W.abar[t], f));
        } else {
          S = 1e100;
        }
      }
      double score = 1.0 / std::sqrt(S + 1e-10);
      if (score > 1.1 * best && score > 1e-6) {
        best = score;
        ch.k = mult;
        ch.f = f;
        ch.fn = fn;
        if (score > 1e9) return ch;
      }
    }
  }
  return ch;
}

// Builds the cut from the recorded row and the choice; *len 0 when none.
// The cut is stated as a <= row over columns in cutind/cutval, each
// coefficient and the right-hand side narrowed once.
template <class T>
void buildcut(GomoryWork<T> &W, int nint, int nent, const Choice<T> &ch, double spread, int *len, double *rhs) {
  using F2 = T (*)(T, T);
  const F2 coeffns[2] = {gmiint<T>, gmistrong<T>};
  const T one = T(1), noentry = T(NOENTRY);
  *len = 0;
  int n = W.n;
  // beta over positions, the cut reading sum beta x >= psi.
  int nb = 0;
  T psi = one;
  bool oncut = false;
  for (int t = 0; t < nent; t++) {
    int k = W.ent[t];
    T a = T(ch.k) * W.abar[t];
    T pi;
    if (t >= nint) pi = a > T(0) ? a / ch.f : -a / (one - ch.f);
    else pi = coeffns[ch.fn](a, ch.f);
    if (Scalar<T>::abs(pi) < T(1e-10)) continue;
    T bk = W.stat[k] == AT_UPPER ? -pi : pi;
    if (W.beta[k] == noentry) {
      W.beta[k] = T(0);
      W.touched[nb++] = k;
    }
    W.beta[k] += bk;
  }
  // A column that stood for its VUB gap returns to itself: beta_k g_k =
  // beta_k up_k z - beta_k x_k.
  if (W.vubpair.p) {
    int nkept = nb;
    for (int t = 0; t < nkept; t++) {
      int k = W.touched[t];
      if (k >= n || W.vubpair[k] < 0) continue;
      int z = W.vubpair[k];
      if (W.beta[z] == noentry) {
        W.beta[z] = T(0);
        W.touched[nb++] = z;
      }
      W.beta[z] += T(W.up[k]) * W.beta[k];
      W.beta[k] = -W.beta[k];
    }
  }
  for (int t = 0; t < nent; t++) {
    int k = W.ent[t];
    if (W.beta[k] == noentry) continue;
    psi += W.beta[k] * T(W.stat[k] == AT_UPPER ? W.up[k] : W.lo[k]);
  }
  // Slacks are replaced by their rows: s_i = b_i - a_i x.
  int nslack = nb;
  for (int t = 0; t < nslack; t++) {
    int k = W.touched[t];
    if (k < n) continue;
    T bk = W.beta[k];
    if (!(Scalar<T>::abs(bk) > T(1e-13))) continue;
    int i = k - n;
    if (i >= W.R) oncut = true;
    for (int64_t e = W.rbeg[i]; e < W.rbeg[i] + W.rlen[i]; e++) {
      int c = W.rind[e];
      if (W.beta[c] == noentry) {
        W.beta[c] = T(0);
        W.touched[nb++] = c;
      }
      W.beta[c] -= bk * T(W.rval[e]);
    }
    psi -= bk * T(W.b[i]);
  }
  int c = 0;
  double bmax = 0.0, bmin = 1e100;
  for (int t = 0; t < nb; t++) {
    int k = W.touched[t];
    T v = W.beta[k];
    W.beta[k] = noentry;
    if (k >= n || !(Scalar<T>::abs(v) > T(1e-10))) continue;
    double vd = Scalar<T>::todouble(v);
    W.cutind[c] = k;
    W.cutval[c++] = -vd;
    bmax = std::max(bmax, std::fabs(vd));
    bmin = std::min(bmin, std::fabs(vd));
  }
  if (c == 0 || bmax > bmin * (oncut ? 1e4 : 1e7)) return;
  sortintdbl(c, W.cutind.p, W.cutval.p);
  *rhs = -Scalar<T>::todouble(psi) + (spread > 1e6 ? 1e-6 : 0.0);
  *len = c;
}

// The candidates that pass the filter, ordered and screened against the
// cutoff; *stop 1 when a limit ended the call.
template <class T>
int ordercands(const GomoryInput *in, GomoryWork<T> &W, int ncand, const int *cand, int usecutoff, MipBuf<int> &list,
               int *count, int *stop, WorkCounter *wc) {
  *stop = 0;
  MipWork *mip = in->mip;
  Env *env = W.env;
  const double *x = in->x;
  int c = 0;
  MipBuf<double> score(env);
  if (!list.alloc(static_cast<size_t>(ncand), 0) || !score.alloc(static_cast<size_t>(ncand), 0.0))
    return TVK_ERROR_OUT_OF_MEMORY;
  for (int t = 0; t < ncand; t++) {
    int j = cand[t];
    if (j < 0 || j >= W.n || W.stat[j] != IS_BASIC || W.pos[j] < 0 || flippedcolumn(W.lpd, j)) continue;
    double v = x[j];
    T f = T(v) - Scalar<T>::floor(T(v));
    if (v < W.lo[j] + 1e-4 || v > W.up[j] - 1e-4 || std::fabs(v) > 1e6 || f < T(1e-4) || f > T(1) - T(1e-4))
      continue;
    list[c++] = j;
  }
  *count = c;
  double cutoff = 5e99;
  if (usecutoff) {
    double co = getcutoff(mip);
    if (co < 5e99) cutoff = co;
  }
  bool noobj = mip->objgran == -1e100;
  int ntest = c;
  if (c > 2000 || noobj) {
    double *cache = nullptr;
    for (int t = 0; t < c; t++) {
      int j = list[t];
      double f = x[j] - std::floor(x[j]), d = 0, u = 0;
      if (in->node)
        if (int rc = estimatebranchcost(in->node, in->lp, noobj ? 1 : 0, j, &cache, &d, &u, wc, f, 1.0 - f)) {
          envfreep(env, &cache);
          return rc;
        }
      score[t] = (d + 1e-6) * (u + 1e-6);
    }
    envfreep(env, &cache);
    sortdblintdesc(c, score.p, list.p);
    if (noobj) return 0;
    ntest = std::min(c, 2000);
  }
  double z = in->nodebound;
  int kept = 0, changes = 0;
  for (int t = 0; t < ntest; t++) {
    if (t % 100 == 0 && checklimits(env, wc)) {
      *stop = 1;
      return 0;
    }
    int j = list[t];
    double fl = std::floor(x[j]), d = 0, u = 0;
    pivotobjdelta(in->lp, j, &d, &u, wc, x[j], fl, fl + 1.0);
    bool fixed = false;
    if (z + d > cutoff) {
      if (int rc = addglobalbdchg(mip, j, '>', wc, fl + 1.0)) return rc;
      if (z + u > cutoff)
        if (int rc = addglobalbdchg(mip, j, '<', wc, fl)) return rc;
      fixed = true;
    } else if (z + u > cutoff) {
      if (int rc = addglobalbdchg(mip, j, '<', wc, fl)) return rc;
      fixed = true;
    }
    if (fixed) {
      changes++;
      continue;
    }
    score[kept] = (d + 1e-6) * (u + 1e-6);
    list[kept++] = j;
  }
  // Candidates beyond the tested ones keep their order behind them.
  for (int t = ntest; t < c; t++) list[kept++] = list[t];
  // The flush answers 1 when the fixings leave the global domain empty;
  // that is the search's to act on, not an error of the separator.
  if (changes) flushglobalbdchgs(mip, wc);
  sortdblintdesc(std::min(kept, ntest - changes), score.p, list.p);
  *count = kept;
  return 0;
}

inline bool numericscreen(Env *env, double big, double small) {
  if (env->TORV_PAR_ZERO >= big) return false;
  int nf = env->NumericFocus;
  if (nf >= 1 && big * 1e-13 > small) return false;
  if (nf >= 2 && big * 1e-10 > small) return false;
  if (nf >= 3 && big * 1e-7 > small) return false;
  return true;
}

// Bounds from the source row when it rests on model rows only.
inline int propagatesource(const GomoryInput *in, GomoryWork<double> &W, int nent, double h, WorkCounter *wc) {
  MipWork *mip = in->mip;
  if (!mip->bounds || mip->adaptcons || W.anyflip) return 0;
  if (W.vubpair.p)
    for (int t = 0; t < nent; t++)
      if (W.ent[t] < W.n && W.vubpair[W.ent[t]] >= 0) return 0;
  MipBuf<int32_t> ind(W.env);
  MipBuf<double> val(W.env);
  if (!ind.alloc(static_cast<size_t>(nent), 0) || !val.alloc(static_cast<size_t>(nent), 0.0))
    return TVK_ERROR_OUT_OF_MEMORY;
  for (int t = 0; t < nent; t++) {
    ind[t] = W.ent[t];
    val[t] = t == nent - 1 ? 1.0 : W.alpha[W.ent[t]];
  }
  if (int rc = propagaterowbds(mip, nullptr, nent, ind.p, val.p, nullptr, wc, h, 1)) return rc;
  return propagaterowbds(mip, nullptr, nent, ind.p, val.p, nullptr, wc, h, -1);
}

// Reorders the recorded entries integer first and complements them; the
// number of integer entries.
template <class T> int complement(GomoryWork<T> &W, int nent) {
  std::stable_partition(W.ent.p, W.ent.p + nent, [&](int k) { return W.type[k] != 'C'; });
  int nint = 0;
  for (int t = 0; t < nent; t++) {
    int k = W.ent[t];
    if (W.type[k] != 'C') nint++;
  }
  return nint;
}

// The separator on explicit inputs in the arithmetic T. Only the double
// instance hands its rank-1 source rows to row-bound propagation.
template <class T>
int gomorycutst(const GomoryInput *in, int ncand, const int *cand, int maxrank, int usecutoff, int *leftcount,
                int *leftlist, int *ncuts, double *work) {
  if (leftcount) *leftcount = 0;
  if (!in->lp || !in->mip) return 0;
  Env *env = mipenv(in->mip);
  GomoryWork<T> W(env);
  int ok = 0;
  if (int rc = setupwork(in, W, true, &ok, work)) return rc;
  if (!ok) return 0;
  if (int rc = setupextras(in, W, work)) return rc;
  WorkCounter wc;
  workcounterinit(&wc, 0);
  int count = 0, stop = 0;
  MipBuf<int> list(env);
  int rc = ordercands(in, W, ncand, cand, usecutoff, list, &count, &stop, &wc);
  if (rc || stop) {
    if (work) *work += wc.work;
    return rc;
  }
  const double *x = in->x;
  const double *glb = getgloballb(in->mip), *gub = getglobalub(in->mip);
  int nsrc = std::min(count, 200);
  for (int s = 0; s < nsrc && !rc; s++) {
    int j = list[s];
    bool listed = false;
    if (leftlist && leftcount) {
      leftlist[(*leftcount)++] = j;
      listed = true;
    }
    int len = 0;
    if ((rc = tableaurow(in, W, W.pos[j], j, &len, &wc))) break;
    if (len <= 0) {
      cleartableau(W);
      continue;
    }
    double rhomax, rhomin;
    int rk = rowrank(W, &rhomax, &rhomin);
    if (rk > maxrank) {
      cleartableau(W);
      continue;
    }
    if (rk == 1 && listed) {
      (*leftcount)--;
      listed = false;
    }
    rewritetableau(W, env->TORV_PAR_ZERO * 1e-5, &rhomax, &rhomin, &wc);
    if (!numericscreen(env, rhomax, rhomin)) {
      cleartableau(W);
      continue;
    }
    int nent = 0;
    T h = T(0);
    if (!assemblerow(W, W.xv.p, j, &nent, &h)) {
      cleartableau(W);
      continue;
    }
    if constexpr (std::is_same_v<T, double>) {
      if (rk == 1) rc = propagatesource(in, W, nent, h, &wc);
      if (rc) {
        cleartableau(W);
        break;
      }
    }
    int nint = complement(W, nent);
    for (int t = 0; t < nent; t++) {
      int k = W.ent[t];
      T a = k == j ? T(1) : W.alpha[k];
      W.abar[t] = W.stat[k] == AT_UPPER ? -a : a;
    }
    cleartableau(W);
    {
      Choice<T> ch = choosevariant(W, nint, nent, x[j]);
      if (ch.fn < 0) continue;
      int clen = 0;
      double crhs = 0.0;
      buildcut(W, nint, nent, ch, rhomax / std::max(rhomin, 1e-300), &clen, &crhs);
      if (clen == 0) continue;
      if (!iscutviolated(clen, W.cutind.p, W.cutval.p, '<', glb, gub, x, crhs, 0.0, 1e-4)) continue;
      if ((rc = in->sink(in->sinkdata, clen, W.cutind.p, W.cutval.p, crhs, rk))) break;
      if (ncuts) (*ncuts)++;
      if (listed) (*leftcount)--;
      if ((rc = pollcallback(mipenv(in->mip), nullptr))) break;
    }
  }
  if (work) *work += wc.work;
  return rc;
}

// The scores on explicit inputs in the arithmetic T: each GMI term formed
// in T, the sum kept in double.
template <class T>
int gomoryscorest(const GomoryInput *in, int ncand, const int *cand, double *scores, int *done, double *work) {
  if (!in->lp || !in->mip) return 0;
  const double nzlimit = 1333333333.3333333;
  if (static_cast<double>(in->lp->pdata->numnz) > nzlimit ||
      static_cast<double>(in->mip->model->pdata->numnz) > nzlimit)
    return 0;
  Env *env = mipenv(in->mip);
  GomoryWork<T> W(env);
  int ok = 0;
  if (int rc = setupwork(in, W, false, &ok, work)) return rc;
  if (!ok) return 0;
  WorkCounter wc;
  workcounterinit(&wc, 0);
  const double *x = in->x;
  int rc = 0;
  for (int l = 0; l < ncand && !rc; l++) {
    scores[l] = 0.0;
    int j = cand[l];
    if (j < 0 || j >= W.n) continue;
    double f0 = Scalar<T>::todouble(T(x[j]) - Scalar<T>::floor(T(x[j])));
    if (f0 < 1e-4 || f0 > 1.0 - 1e-4 || W.pos[j] < 0 || flippedcolumn(W.lpd, j)) continue;
    int len = 0;
    if ((rc = tableaurow(in, W, W.pos[j], j, &len, &wc))) break;
    int nent = 0;
    T h = T(0);
    bool usable = assemblerow(W, W.xv.p, j, &nent, &h);
    if (usable) {
      double S = 1e-13;
      for (int t = 0; t + 1 < nent; t++) {
        int k = W.ent[t];
        T a = W.stat[k] == AT_UPPER ? -W.alpha[k] : W.alpha[k];
        // Slacks of cut rows count as continuous here.
        bool isint = k < W.n + W.R && W.type[k] != 'C';
        T pi = isint ? gmiint<T>(a, T(f0)) : (a > T(0) ? a / T(f0) : a / T(1.0 - f0));
        addsquare(S, pi);
      }
      scores[l] = 1.0 / std::sqrt(S);
    }
    cleartableau(W);
  }
  if (!rc) *done = 1;
  if (work) *work += wc.work + 4.0 * ncand;
  return rc;
}

#define TVK_GOMORY_EXTERN(T)                                                                                 \
  extern template int gomorycutst<T>(const GomoryInput *, int, const int *, int, int, int *, int *, int *, \
                                     double *);                                                            \
  extern template int gomoryscorest<T>(const GomoryInput *, int, const int *, double *, int *, double *);
TVK_GOMORY_EXTERN(double)
TVK_GOMORY_EXTERN(quad)
#undef TVK_GOMORY_EXTERN

}  // namespace gomorycore
}  // namespace tvk
