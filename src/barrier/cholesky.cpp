// The left-looking supernodal L*D*L' of the barrier: each panel gathers its
// matrix entries, receives the updates of all earlier panels that touch it
// as dense products, factors its diagonal block, solves its rectangle
// against the block and is published as finished. Written once over the
// value type of L (double, or float for the single-precision instance).
#include <cmath>
#include <cstring>

#include "barrier/barfactor.h"
#include "barrier/barwork.h"
#include "barrier/cones.h"
#include "barrier/denseblas.h"
#include "barrier/numeric.h"
#include "barrier/numkern.h"
#include "barrier/barsolve.h"
#include "env/env.h"
#include "env/rowmatrix.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

// Row k of the block is contiguous, so the lower triangle stored this way is what a column-major
// BLAS call with leading dimension w sees as an upper triangle. With w = 4, the entry in row 2,
// column 1 sits at 2*4 + 1 = 9.
template <class T> inline T &blk(T *B, int w, int k, int i) { return B[static_cast<long>(k) * w + i]; }
// The row index k counts from the first row below the diagonal block, so callers pass the panel
// position minus w. The layout is that of blk, which lets one dense call read block and rectangle
// together.
template <class T> inline T &rectat(T *rect, int w, int k, int i) { return rect[static_cast<long>(k) * w + i]; }

// ---- assembly ----

// Mode 0: A*Theta*A' row by row through the double accumulator C, plus the
// extra rows of dense items.
template <class T>
void assemblenormal(Model *model, BarrierWork *work, BarrierFactor *f, int p, const int *relmap, T *B, T *rect,
                    double *C) {
  ProblemData *pd = model->pdata;
  RowMatrix *rm = pd->rowmatrix;
  int w = f->panel[p], r = f->colcount[p];
  const int *R = f->colrows[p];
  int m = f->nrows;
  int n = work->cols;
  const double *theta = work->diaginv;
  for (int i = 0; i < w; i++) {
    int col = p + i;
    if (col < m) {
      for (int64_t e = rm->rowbeg[col]; e < rm->rowend[col]; e++) {
        int j = rm->rowind[e];
        // For a member of a column block, pairs whose upper row is at or past blockarr1[j] are
        // added later by assemblecolumnblocks; adding them here too would count them twice. Other
        // columns hold m in that array, so this test does not skip them.
        if (f->nblocks > 0 && col >= f->blockarr1[j]) continue;
        if (work->densecol && work->densecol[j] >= 0) {
          C[m + work->densecol[j]] += rm->rowval[e];
          continue;
        }
        // nepmap leads from an entry of the row-wise copy to the same entry in column j. Starting
        // there instead of at vbeg keeps the sum to rows at or below col, because the columns are
        // sorted by row.
        int64_t pos = work->nepmap[e];
        int64_t endj = pd->vbeg[j] + pd->vlen[j];
        double th = theta[j];
        double u = work->colcoef ? work->colcoef[j] : 0.0;
        // A nonzero colcoef stands for every value of the column, so vval is not read. With theta
        // 2 and u = 3 each pair simply receives 2*3*3 = 18.
        if (u != 0.0) {
          double v = th * u * u;
          for (int64_t q = pos; q < endj; q++) C[pd->vind[q]] += v;
        } else {
          double a = th * pd->vval[pos];
          for (int64_t q = pos; q < endj; q++) C[pd->vind[q]] += a * pd->vval[q];
        }
      }
      if (work->ncones > 0) addconerows(work, f, col, C);
      if (pd->sense[col] != '=') C[col] += theta[n + col];
    } else {
      // The extra row of a dense item: minus its D, so that eliminating it
      // adds Theta_j a_j a_j' to the rows.
      int item = work->denselist[col - m];
      if (item < n)
        C[col] += -work->diag[item];
      else
        C[col] += -0.5 * theta[work->conebeg[item - n]];
    }
    // C is indexed by global row number and must be all zero when a row starts. Moving out just
    // the positions listed in R and zeroing them restores that without sweeping the whole array.
    for (int k = i; k < r; k++) {
      int g = R[k];
      if (k < w)
        blk(B, w, k, i) = static_cast<T>(C[g]);
      else
        rectat(rect, w, k - w, i) = static_cast<T>(C[g]);
      C[g] = 0.0;
    }
    // The cone terms of the rows above the diagonal are not copied (those
    // pairs came with the earlier rows); left in C they would be added to
    // those rows in the next factorisation.
    if (col < m && work->ncones > 0) clearconeupper(work, col, C);
  }
  (void)relmap;
}

// Mode 0 for small panels: each column of A adds all its pairs whose upper
// row lies in the panel, once, at its first entry inside the panel.
template <class T>
void assembleouter(Model *model, BarrierWork *work, BarrierFactor *f, int p, const int *relmap, T *B, T *rect) {
  ProblemData *pd = model->pdata;
  RowMatrix *rm = pd->rowmatrix;
  int w = f->panel[p];
  int m = f->nrows;
  int n = work->cols;
  const double *theta = work->diaginv;
  auto add = [&](int row, int i, double v) {
    int pos = relmap[row];
    T &e = pos < w ? blk(B, w, pos, i) : rectat(rect, w, pos - w, i);
    e = static_cast<T>(static_cast<double>(e) + v);
  };
  for (int i = 0; i < w; i++) {
    int col = p + i;
    if (col >= m) {
      int item = work->denselist[col - m];
      add(col, i, item < n ? -work->diag[item] : -0.5 * theta[work->conebeg[item - n]]);
      continue;
    }
    for (int64_t e = rm->rowbeg[col]; e < rm->rowend[col]; e++) {
      int j = rm->rowind[e];
      if (work->densecol && work->densecol[j] >= 0) {
        add(m + work->densecol[j], i, rm->rowval[e]);
        continue;
      }
      int64_t pos = work->nepmap[e];
      // Example with p = 10, w = 4 and a column with rows 3, 11, 13, 20. At row 11 the entry
      // before it is row 3, outside the panel, so the pairs (11,11), (11,13), (11,20), (13,13) and
      // (13,20) are all added now. At row 13 the entry before it is row 11, so the column is
      // skipped.
      if (pos > pd->vbeg[j] && pd->vind[pos - 1] >= p) continue;  // taken at an earlier panel row
      int64_t endj = pd->vbeg[j] + pd->vlen[j];
      double th = theta[j];
      double u = work->colcoef ? work->colcoef[j] : 0.0;
      for (int64_t a = pos; a < endj && pd->vind[a] < p + w; a++) {
        int ia = pd->vind[a] - p;
        double va = u != 0.0 ? th * u : th * pd->vval[a];
        for (int64_t b = a; b < endj; b++) add(pd->vind[b], ia, va * (u != 0.0 ? u : pd->vval[b]));
      }
    }
    if (pd->sense[col] != '=') add(col, i, theta[n + col]);
  }
}

// Modes 1 and 2: the caller's matrix; mode 1 in elimination order (strictly
// lower entries), mode 2 in the caller's numbering through perm/invperm.
template <class T> void assemblegiven(BarrierFactor *f, int p, const int *relmap, T *B, T *rect) {
  int w = f->panel[p];
  for (int i = 0; i < w; i++) {
    int col = p + i;
    int c = f->mode == 2 ? f->invperm[col] : col;
    double d = f->matval2[c];
    // diagadjust carries the raises that factorq records, so a shift stored there before this
    // assembly is part of the matrix from the start and also enters origdiag.
    if (f->mode == 1 && f->diagadjust) d += f->diagadjust[col];
    blk(B, w, i, i) = static_cast<T>(d);
    for (int64_t e = f->matbeg[c]; e < f->matbeg[c + 1]; e++) {
      int k = f->mode == 2 ? f->perm[f->matind[e]] : f->matind[e];
      // Renumbering can put an entry above the diagonal, and it is dropped here. In mode 2 the
      // matrix therefore has to list each off-diagonal pair in both of its columns, or the
      // permutation would decide which pairs survive.
      if (k <= col) continue;
      // A position given more than once holds the sum of its entries.
      int pos = relmap[k];
      if (pos < w)
        blk(B, w, pos, i) += static_cast<T>(f->matval[e]);
      else
        rectat(rect, w, pos - w, i) += static_cast<T>(f->matval[e]);
    }
  }
}

// ---- pivot rules and dense blocks ----

// The pivot rule of the normal equations and the KKT-free modes; returns the
// inverse pivot and stores the pivot.
double pivotrule(BarrierFactor *f, int col, double x, double *minratio, int *tiny) {
  double g = f->origdiag[col];
  double D = x, inv;
  // A NaN fails every comparison, so the ratio test would leave minratio unchanged and hide it.
  // Reporting ratio 0 makes the breakdown visible to whoever reads the minimum.
  if (std::isnan(x)) {
    *minratio = 0.0;
  } else if (g != 0.0) {
    double ratio = std::fabs(x / g);
    if (ratio < *minratio) *minratio = ratio;
  }
  // The tiny limit follows the assembled diagonal but stays within 1e-12 and 1e-6: a diagonal of
  // 50 gives 5e-9, a diagonal of 1e6 would give 1e-4 and is capped at 1e-6, and a zero diagonal
  // gives 1e-12.
  double tau = std::fmin(std::fmax(std::fabs(g) * 1e-10, 1e-12), 1e-6);
  if (!f->replacetiny) {
    // The comparison includes equality, so x = 0 with a zero original diagonal also lands here and
    // is not divided by. A zero pivot with a zero inverse marks a column that passes nothing on to
    // later panels.
    if (std::fabs(x) <= std::fabs(g) * 1e-16) {
      D = 0.0;
      inv = 0.0;
    } else {
      inv = 1.0 / x;
    }
  } else if (std::fabs(x) <= tau) {
    // Ordinary rows take a positive replacement even when x is slightly negative. The extra rows
    // of dense items start from a negative diagonal, so there the sign of x is kept.
    D = col < f->nrows ? tau : (x < 0.0 ? -tau : tau);
    inv = 1.0 / D;
    (*tiny)++;
  } else {
    inv = 1.0 / x;
  }
  f->pivots[col] = D;
  f->invpivots[col] = inv;
  return inv;
}

// Factors the block column by column, then the rectangle as a whole. A block that is purely
// diagonal needs no elimination, so only the pivot rule and the final scaling run. The local
// vector holds 240 entries, which bounds the panel width w.
template <class T> void factorgeneral(BarrierFactor *f, int p, T *B, T *rect, double *minratio, int *tiny) {
  int w = f->panel[p], r = f->colcount[p];
  bool offdiag = false;
  for (int k = 1; k < w && !offdiag; k++)
    for (int i = 0; i < k; i++)
      if (blk(B, w, k, i) != static_cast<T>(0)) {
        offdiag = true;
        break;
      }
  if (w > 1 && offdiag) {
    T cvec[240];
    for (int i = 0; i < w; i++) {
      // Columns before i are already scaled to L, so the products with -L*D give the Schur
      // complement. For a block with 4, 2, 5 in its lower triangle the first multiplier is 2/4 =
      // 0.5, cvec[0] is -2 and the second pivot is 5 - 0.5*2 = 4.
      for (int t = 0; t < i; t++)
        cvec[t] = static_cast<T>(-static_cast<double>(blk(B, w, i, t)) * f->pivots[p + t]);
      double inv = 0.0;
      for (int k = i; k < w; k++) {
        double x = static_cast<double>(blk(B, w, k, i));
        for (int t = 0; t < i; t++) x += static_cast<double>(blk(B, w, k, t)) * static_cast<double>(cvec[t]);
        if (k == i) {
          inv = pivotrule(f, p + i, x, minratio, tiny);
          // The pivot takes the place of the unit diagonal of L. This is harmless to the
          // triangular solve, which is called with a unit diagonal and does not read it. The row k
          // == i comes first in the loop, so inv is set before the rows below use it.
          blk(B, w, i, i) = static_cast<T>(f->pivots[p + i]);
        } else {
          blk(B, w, k, i) = static_cast<T>(x * inv);
        }
      }
    }
    if (r > w) blastrsm('L', 'U', 'T', 'U', w, r - w, static_cast<T>(1.0), B, w, rect, w);
  } else {
    for (int i = 0; i < w; i++) {
      pivotrule(f, p + i, static_cast<double>(blk(B, w, i, i)), minratio, tiny);
      blk(B, w, i, i) = static_cast<T>(f->pivots[p + i]);
    }
  }
  // The solve leaves L*D in the rectangle, and dividing by the pivots gives L. Entries of a zero
  // pivot stay unscaled; panelupdateT multiplies them by that zero pivot, so they add nothing to
  // later panels.
  for (int k = 0; k < r - w; k++)
    for (int i = 0; i < w; i++) {
      double inv = f->invpivots[p + i];
      if (inv != 0.0) rectat(rect, w, k, i) = static_cast<T>(static_cast<double>(rectat(rect, w, k, i)) * inv);
    }
}

// Q matrices: one scalar sweep over block and rectangle with the raise rule
// that makes nearly semidefinite columns usable.
template <class T> void factorq(BarrierFactor *f, int p, T *B, T *rect, double *minratio) {
  int w = f->panel[p], r = f->colcount[p];
  T cvec[240];
  auto entry = [&](int k, int i) -> T & { return k < w ? blk(B, w, k, i) : rectat(rect, w, k - w, i); };
  for (int i = 0; i < w; i++) {
    int col = p + i;
    for (int t = 0; t < i; t++) cvec[t] = static_cast<T>(-static_cast<double>(blk(B, w, i, t)) * f->pivots[p + t]);
    for (int k = i; k < r; k++) {
      double x = static_cast<double>(entry(k, i));
      for (int t = 0; t < i; t++) x += static_cast<double>(entry(k, t)) * static_cast<double>(cvec[t]);
      entry(k, i) = static_cast<T>(x);
    }
    double x = static_cast<double>(blk(B, w, i, i));
    double g = f->origdiag[col];
    if (std::isnan(x)) {
      *minratio = 0.0;
    } else if (g != 0.0) {
      double ratio = std::fabs(x / g);
      if (ratio < *minratio) *minratio = ratio;
    }
    double M = 0.0, S = 0.0;
    for (int k = i + 1; k < r; k++) {
      double v = std::fabs(static_cast<double>(entry(k, i)));
      M = std::fmax(M, v);
      S += v;
    }
    double G = 1.0 + std::fabs(g);
    bool raise = false;
    double K = 0.0, J = 0.0;
    // A pivot that is practically zero or negative above sizeable entries would give huge
    // multipliers. With g = 1, x = 0, largest entry 0.1 and sum 0.15, K is min(0.01, 0.15) = 0.01
    // and J is 0.001; x lies below J, so with diagadjust present the pivot becomes 0.01.
    if (M > G * 1e-8 && x < G * 1e-16) {
      raise = true;
      K = std::fmin(M * M, S);
      if (K <= 1e-10) {
        K = 1e-10;
        J = 1e-11;
      } else {
        J = 0.1 * K;
      }
    } else if (x < -1e-10) {
      // With no sizeable entry below, a clearly negative pivot keeps K = J = 0 and is thus lifted
      // just to zero, not to a positive value.
      raise = true;
    }
    if (raise && x < J) {
      if (f->diagadjust) {
        // The raise is accumulated rather than assigned, because assemblegiven adds the stored
        // value to the matrix diagonal and x already contains the earlier raises.
        f->diagadjust[col] += K - x;
        x = K;
      } else if (K <= 1e-10) {
        x = K;
      }
    }
    double D = x, inv;
    // This cut comes after the raise and works on the raised value. A column whose pivot falls
    // under it gets inverse zero, and the scaling below then clears its multipliers, unlike
    // factorgeneral, which leaves those of the rectangle in place.
    if (x < G * 1e-10) {
      D = 0.0;
      inv = 0.0;
    } else {
      inv = 1.0 / x;
    }
    f->pivots[col] = D;
    f->invpivots[col] = inv;
    for (int k = i + 1; k < r; k++) entry(k, i) = static_cast<T>(static_cast<double>(entry(k, i)) * inv);
    blk(B, w, i, i) = static_cast<T>(D);
  }
}

// ---- panel update ----

template <class T>
void panelupdateT(BarrierFactor *f, int t, int q, int p, const int *relmap, T *B, T *W, T *C) {
  // Subtracts the product of source panel t from target panel p. Position q must index the first
  // row of t that lies inside p, so that n1 is at least 1 (maxrows divides by it), and relmap must
  // already be filled for p. Rows q to g0-1 fall on columns of p, the later ones on its rectangle.
  int v = f->panel[t], rt = f->colcount[t];
  const int *Rt = f->colrows[t];
  T *St = panelvalues<T>(f, t);
  T *Srect = St + rectoffset(v);
  int w = f->panel[p];
  T *rect = panelvalues<T>(f, p) + rectoffset(w);
  int end = p + w;
  int n1 = 0;
  while (q + n1 < rt && Rt[q + n1] < end) n1++;
  int g0 = q + n1;
  auto srow = [&](int k) { return Srect + static_cast<long>(k - v) * v; };
  if (v == 1) {
    double D = f->pivots[t];
    for (int a = q; a < g0; a++) {
      double ma = -static_cast<double>(*srow(a)) * D;
      if (ma == 0.0) continue;
      int pa = relmap[Rt[a]];
      for (int b = a; b < g0; b++) {
        T &e = blk(B, w, relmap[Rt[b]], pa);
        e = static_cast<T>(static_cast<double>(e) + static_cast<double>(*srow(b)) * ma);
      }
      for (int b = g0; b < rt; b++) {
        T &e = rectat(rect, w, relmap[Rt[b]] - w, pa);
        e = static_cast<T>(static_cast<double>(e) + static_cast<double>(*srow(b)) * ma);
      }
    }
    return;
  }
  // W = -L*D on the first group, 2x2 blocks applied as blocks.
  bool kkt = f->pivotmark != nullptr;
  for (int a = 0; a < n1; a++) {
    const T *L = srow(q + a);
    T *Wa = W + static_cast<long>(a) * v;
    for (int c = 0; c < v; c++) {
      double D = f->pivots[t + c];
      // A nonzero pivot with a zero inverse marks the first column of a 2x2 pivot, whose
      // off-diagonal b is kept in the inverse slot of the second. With D = 1, b = 2, D1 = -1 and x
      // = 3, y = 4 the pair becomes -11 and -2. A plain zero pivot fails the test on D.
      if (kkt && D != 0.0 && f->invpivots[t + c] == 0.0 && c + 1 < v) {
        double b = f->invpivots[t + c + 1], D1 = f->pivots[t + c + 1];
        double x = static_cast<double>(L[c]), y = static_cast<double>(L[c + 1]);
        Wa[c] = static_cast<T>(-(D * x + b * y));
        Wa[c + 1] = static_cast<T>(-(b * x + D1 * y));
        c++;
      } else {
        Wa[c] = static_cast<T>(-static_cast<double>(L[c]) * D);
      }
    }
  }
  int P0 = relmap[Rt[q]];
  // The rows are distinct and ascending, so it is enough to compare the ends: first position 2 and
  // last position 4 with n1 = 3 leave no gap. The product can then go straight into the target.
  bool consecutive = relmap[Rt[g0 - 1]] == P0 + n1 - 1;
  // Working in strips of 24 avoids most of the unused upper half. For n1 = 50 the strips have
  // widths 24, 24 and 2 and heights 24, 48 and 50. What still lands above the diagonal of B is
  // harmless, since just the lower triangle is copied to the factor.
  for (int R0 = 0; R0 < n1; R0 += 24) {
    int k = std::min(24, n1 - R0);
    if (consecutive)
      blasgemm('T', 'N', R0 + k, k, v, static_cast<T>(1.0), W, v, srow(q + R0), v, static_cast<T>(1.0),
               B + static_cast<long>(P0 + R0) * w + P0, w);
    else
      blasgemm('T', 'N', R0 + k, k, v, static_cast<T>(1.0), W, v, srow(q + R0), v, static_cast<T>(0.0),
               C + static_cast<long>(R0) * n1, n1);
  }
  if (!consecutive) {
    for (int b = 0; b < n1; b++) {
      int chunkend = std::min(n1, (b / 24 + 1) * 24);
      int pb = relmap[Rt[q + b]];
      T *Cb = C + static_cast<long>(b) * n1;
      for (int a = 0; a < chunkend; a++) {
        if (a <= b) {
          T &e = blk(B, w, pb, relmap[Rt[q + a]]);
          e = static_cast<T>(static_cast<double>(e) + static_cast<double>(Cb[a]));
        }
        // Zeroing covers the part above the diagonal as well. The dense call overwrites C and does
        // not need it, but the same memory is the accumulator of assemblenormal, which relies on
        // zeros when this buffer serves the next panel.
        Cb[a] = static_cast<T>(0.0);
      }
    }
  }
  if (g0 >= rt) return;
  // C holds n1 values per row, so the buffer length limits how many rows one product may cover.
  // The limit of at least one row keeps the loop moving.
  int maxrows = std::min(192, f->panelbuflen / n1);
  if (maxrows < 1) maxrows = 1;
  int b0 = g0;
  while (b0 < rt) {
    int rows = 1;
    bool inplace = false;
    // Only neighbouring target rows can be written in place, so each product covers one unbroken
    // run. If the columns have gaps, the rows are taken in full batches through C and scattered.
    if (consecutive) {
      int pb0 = relmap[Rt[b0]];
      while (b0 + rows < rt && rows < maxrows && relmap[Rt[b0 + rows]] == pb0 + rows) rows++;
      inplace = true;
    } else {
      rows = std::min(maxrows, rt - b0);
    }
    if (inplace) {
      int pb0 = relmap[Rt[b0]];
      blasgemm('T', 'N', n1, rows, v, static_cast<T>(1.0), W, v, srow(b0), v, static_cast<T>(1.0),
               rect + static_cast<long>(pb0 - w) * w + P0, w);
    } else {
      blasgemm('T', 'N', n1, rows, v, static_cast<T>(1.0), W, v, srow(b0), v, static_cast<T>(0.0), C, n1);
      for (int b = 0; b < rows; b++) {
        int pb = relmap[Rt[b0 + b]] - w;
        T *Cb = C + static_cast<long>(b) * n1;
        for (int a = 0; a < n1; a++) {
          T &e = rectat(rect, w, pb, relmap[Rt[q + a]]);
          e = static_cast<T>(static_cast<double>(e) + static_cast<double>(Cb[a]));
          Cb[a] = static_cast<T>(0.0);
        }
      }
    }
    b0 += rows;
  }
}

// ---- one panel ----

template <class T>
void factorpanelT(Model *model, BarrierWork *work, BarrierFactor *f, int p, int resume, double *minratio,
                  int *tiny, int *twobytwo, int *relmap, double *buf, FactorThread *rec) {
  int w = f->panel[p], r = f->colcount[p];
  const int *R = f->colrows[p];
  T *V = panelvalues<T>(f, p);
  T *rect = V + rectoffset(w);
  T *B = reinterpret_cast<T *>(buf);
  T *W = reinterpret_cast<T *>(buf + PANEL_W_OFFSET);
  T *Cu = reinterpret_cast<T *>(buf + PANEL_C_OFFSET);
  // Cd and Cu are the same memory seen as double and as T. Assembly uses it first and the updates
  // afterwards, and each user leaves it zero for the other.
  double *Cd = buf + PANEL_C_OFFSET;
  // relmap turns a global row into its position in this panel. Entries for rows outside R keep
  // values from earlier panels, so it may be asked just about rows of R.
  for (int k = 0; k < r; k++) relmap[R[k]] = k;
  if (resume < 0) {
    for (int k = 0; k < w; k++)
      for (int i = 0; i <= k; i++) blk(B, w, k, i) = static_cast<T>(0.0);
    for (long e = 0; e < static_cast<long>(r - w) * w; e++) rect[e] = static_cast<T>(0.0);
    if (f->mode == 0 && f->nblocks == 0 && w > 2 && static_cast<long>(r) * w <= 30000 && work->ncones == 0) {
      assembleouter(model, work, f, p, relmap, B, rect);
    } else if (f->mode == 0) {
      assemblenormal(model, work, f, p, relmap, B, rect, Cd);
      if (f->nblocks > 0)
        assemblecolumnblocks(model, work, f, p, relmap, relmap + f->n, buf, Cd);
    } else {
      assemblegiven(f, p, relmap, B, rect);
    }
    // The diagonal is saved after assembly and before any update, as the yardstick for the pivot
    // tests. A resumed panel skips this, because its block already contains updates.
    for (int i = 0; i < w; i++) f->origdiag[p + i] = static_cast<double>(blk(B, w, i, i));
    if (f->pivotmark)
      for (int i = 0; i < w; i++) f->pivotmark[p + i] = p + i;
  } else {
    // A suspended panel left its block packed in the factor storage. The rectangle needs no
    // restoring, since it is updated there directly.
    for (int k = 0; k < w; k++)
      for (int i = 0; i <= k; i++) blk(B, w, k, i) = V[rectoffset(k) + i];
  }
  // Forming the panel's part of A*Theta*A' counts too: with a large cone
  // it is dense.
  if (rec && resume < 0) factorlimitpoint(rec, static_cast<double>(r) * w);
  bool skipping = resume >= 0;
  // Applies source panel t unless still skipping; false when p suspends.
  auto source = [&](int t, int pos) -> bool {
    if (rec) factorlimitpoint(rec, static_cast<double>(f->panel[t]) * w * (f->colcount[t] - pos));
    if (isstopped(f)) return false;
    // A resumed panel walks its sources in the same order as before. Those ahead of the one it
    // waited for have already been applied, and applying them again would subtract them twice.
    if (skipping) {
      if (t != resume) return true;
      skipping = false;
    }
    // The source is not finished yet, so p is parked instead of waiting. The block is saved before
    // the state is stored, because once the state names t the panel may be picked up with another
    // work buffer.
    if (loadstate(f, t) != -1) {
      for (int k = 0; k < w; k++)
        for (int i = 0; i <= k; i++) V[rectoffset(k) + i] = blk(B, w, k, i);
      storestate(f, p, t);
      return false;
    }
    panelupdateT(f, t, pos, p, relmap, B, W, Cu);
    return true;
  };
  for (int e = f->updbeg[p]; e < f->updbeg[p + 1]; e++) {
    int s = f->updsrc[e], q = f->updpos[e];
    int send = s + f->supernode[s];
    // The rows of panel t start t - s places later in the supernode's list, so the position
    // shrinks by that amount: with s = 100 and q = 40, panel 132 is entered at position 8.
    for (int t = s; t < send; t += f->panel[t])
      if (!source(t, q - (t - s))) return;
  }
  int sn = supernodefirst(f, p);
  // Earlier panels of p's own supernode are not in the update list. Their columns run without gaps
  // up to p, so row p is at position p - t.
  for (int t = sn; t < p; t += f->panel[t])
    if (!source(t, p - t)) return;
  if (f->mode == 2 && f->pivotmark)
    bkfactorpanel(f, p, minratio, tiny, twobytwo, B);
  else if (f->mode == 1)
    factorq(f, p, B, rect, minratio);
  else
    factorgeneral(f, p, B, rect, minratio, tiny);
  for (int k = 0; k < w; k++)
    for (int i = 0; i <= k; i++) V[rectoffset(k) + i] = blk(B, w, k, i);
  // The finished mark has to come last: other panels read the values of p as soon as they see it.
  storestate(f, p, -1);
}

// Returns column c of L in global row numbers, with the unit diagonal written explicitly because
// the stored diagonal is the pivot. Entries of at most 1e-10 in size are left out, so the count
// can be smaller than the structure; the arrays still need room for all rows from c on.
template <class T> int factorcolumnT(BarrierFactor *f, int c, int *rows, double *values) {
  int p = panelfirst(f, c), j = c - p;
  int w = f->panel[p], r = f->colcount[p];
  const int *R = f->colrows[p];
  const T *V = panelvalues<T>(f, p);
  int count = 0;
  rows[count] = c;
  values[count++] = 1.0;
  for (int k = j + 1; k < r; k++) {
    double v = static_cast<double>(k < w ? V[rectoffset(k) + j] : V[rectoffset(w) + static_cast<long>(k - w) * w + j]);
    if (std::fabs(v) > 1e-10) {
      rows[count] = R[k];
      values[count++] = v;
    }
  }
  return count;
}

}  // namespace

void factorpanel(Model *model, BarrierWork *work, BarrierFactor *factor, int panel, int resume, double *minratio,
                 int *tinycount, int *twobytwocount, int *relmap, double *workarea, FactorThread *rec) {
  if (factor->single)
    factorpanelT<float>(model, work, factor, panel, resume, minratio, tinycount, twobytwocount, relmap, workarea,
                        rec);
  else
    factorpanelT<double>(model, work, factor, panel, resume, minratio, tinycount, twobytwocount, relmap, workarea,
                         rec);
}

// The three buffers are declared as double but must hold values of the factor's own type, as
// factorpanel lays them out; in single precision they are read as float.
void applypanelupdate(BarrierFactor *factor, int source, int position, int target, const int *relmap,
                      double *targetblock, double *W, double *C) {
  if (factor->single)
    panelupdateT(factor, source, position, target, relmap, reinterpret_cast<float *>(targetblock),
                 reinterpret_cast<float *>(W), reinterpret_cast<float *>(C));
  else
    panelupdateT(factor, source, position, target, relmap, targetblock, W, C);
}

int getfactorcolumn(BarrierFactor *factor, int column, int *count, int *rows, double *values) {
  int c = factor->single ? factorcolumnT<float>(factor, column, rows, values)
                         : factorcolumnT<double>(factor, column, rows, values);
  if (count) *count = c;
  return c;
}

int numericfactorpass(Model *model, BarrierWork *work, BarrierFactor *factor, WorkCounter *workmeter) {
  Env *env = model->env;
  if (workmeter) workmeter->work += 0.75 * factor->partime;
  if (env->TORV_PAR_BARKKT != 0 && factor->mode == 0) return barkktfactor(model, work, factor, workmeter);
  if (work) {
    if (work->gpu) return gpufactor(model, work, factor, workmeter);
    factor->nrows = work->baserows;
    // With dense items the sparse part alone is often singular. Tiny pivots
    // are replaced in both ways of handling them: as extra factor rows, and
    // as rank-one updates too, where a pivot left at zero would be filled by
    // the first update whose vector has any entry there, however small, and
    // an entry that is rounding noise then gives multipliers of 1/noise that
    // wreck every later update and solve.
    factor->replacetiny = work->ndense > 0 ? 1 : 0;
    if (work->careful || work->ncones > 0)
      factor->pivotmode = 2;
    else if (work->nfree > 0 || work->ndense > 0)
      factor->pivotmode = 1;
    else
      factor->pivotmode = 0;
  } else {
    factor->pivotmode = 0;
  }
  int rc = parallelfactor(model, factor);
  // A status other than 1 ends the pass with rc 0, so a zero return alone does not prove that the
  // factor is complete; callers check the status too.
  if (rc != 0 || model->status != 1) return rc;
  // The observed ratio can show that the pivots are worse than the structure suggested. A ratio of
  // 1e-5 changes the mode for a single-precision factor but not for a double one, whose limit is
  // 1e-10.
  if ((factor->pivotmode == 0 && factor->minpivotratio < 1e-10) || (factor->single && factor->minpivotratio < 1e-3))
    factor->pivotmode = 1;
  if (factor->densecols) {
    rc = densecolumnupdates(model, work, factor);
    if (rc != 0) return rc;
    if (model->status != 1) return 0;
  }
  // Counting waits until the rank-one updates are done, because those can still change pivots.
  if (factor->pivotmark) countinertia(factor);
  return 0;
}

int numericfactor(Model *model, BarrierWork *work, BarrierFactor *factor, WorkCounter *workmeter) {
  if (factor->single) {
    int rc = numericfactorpass(model, work, factor, workmeter);
    if (rc != 0 || model->status != 1) return rc;
    // A ratio of 1e-5 keeps the single-precision factor, while 1e-9 discards it and repeats the
    // pass in double. Clearing the flag also sends later calls straight to double as long as it is
    // not set again.
    if (!(factor->minpivotratio < 1e-8)) return 0;
    factor->single = 0;
  }
  return numericfactorpass(model, work, factor, workmeter);
}

}  // namespace tvk
