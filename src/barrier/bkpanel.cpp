// Bunch-Kaufman factorisation of the dense block of an indefinite panel:
// 1x1 and 2x2 pivots with symmetric interchanges that stay inside the
// panel; the rectangle below is then solved against the block and scaled by
// the inverse pivot blocks.
#include <cmath>

#include "barrier/barfactor.h"
#include "barrier/denseblas.h"
#include "barrier/numeric.h"
#include "barrier/numkern.h"

namespace tvk {

namespace {

// Entry (k, t), k >= t, of a dense block of width w.
template <class T> inline T &at(T *B, int w, int k, int t) { return B[static_cast<long>(k) * w + t]; }
// Entry (k, t) for any order of k and t, through the lower triangle.
template <class T> inline T &sym(T *B, int w, int k, int t) { return k >= t ? at(B, w, k, t) : at(B, w, t, k); }

// The 1x1 pivot at position h: pivot rule, multipliers and the update of
// the rest of the block.
template <class T>
void onebyone(BarrierFactor *f, int p, int w, int h, T *B, double *minratio, int *tiny) {
  double x = static_cast<double>(at(B, w, h, h));
  // pivotmark moves with every interchange, so this finds the original diagonal of whatever entry
  // now sits at position h. A zero original diagonal leaves minratio alone.
  double g = f->origdiag[f->pivotmark[p + h]];
  double D = x;
  if (std::isnan(x)) {
    *minratio = 0.0;
  } else if (g != 0.0) {
    double ratio = std::fabs(x / g);
    if (ratio < *minratio) *minratio = ratio;
  }
  // The threshold is 1e-10 of the original diagonal, held between 1e-12 and 1e-6: g = 100 gives
  // 1e-8, g = 0 gives 1e-12, g = 1e6 gives 1e-6. A pivot no larger takes this size and keeps its
  // sign, zero turning positive, so the inverse stays finite. A NaN fails the comparison and
  // passes through uncounted.
  double tau = std::fmin(std::fmax(std::fabs(g) * 1e-10, 1e-12), 1e-6);
  if (std::fabs(x) <= tau) {
    D = x < 0.0 ? -tau : tau;
    (*tiny)++;
  }
  double inv = 1.0 / D;
  f->pivots[p + h] = D;
  f->invpivots[p + h] = inv;
  at(B, w, h, h) = static_cast<T>(D);
  for (int k = h + 1; k < w; k++) at(B, w, k, h) = static_cast<T>(static_cast<double>(at(B, w, k, h)) * inv);
  for (int k = h + 1; k < w; k++) {
    // Column h already holds multipliers, so multiplying by D recovers the value before division;
    // only the lower triangle is updated.
    double lk = static_cast<double>(at(B, w, k, h)) * D;
    if (lk == 0.0) continue;
    for (int t = h + 1; t <= k; t++)
      at(B, w, k, t) = static_cast<T>(static_cast<double>(at(B, w, k, t)) - lk * static_cast<double>(at(B, w, t, h)));
  }
}

// The 2x2 pivot on positions (h, h+1).
template <class T>
void twobytwo(BarrierFactor *f, int p, int w, int h, T *B, double *minratio, int *count2) {
  double a = static_cast<double>(at(B, w, h, h));
  double b = static_cast<double>(at(B, w, h + 1, h));
  double c = static_cast<double>(at(B, w, h + 1, h + 1));
  double a1 = a == 0.0 ? 1e-100 : a;
  // Storage code of a pair: invpivots is 0 at its first position and holds the off-diagonal b at
  // its second, while pivots holds the two diagonals. The panel solve recognises a pair by that 0
  // and also needs a nonzero first pivot, hence 1e-100 in place of an exact zero.
  f->pivots[p + h] = a1;
  f->invpivots[p + h] = 0.0;
  f->pivots[p + h + 1] = c;
  f->invpivots[p + h + 1] = b;
  at(B, w, h, h) = static_cast<T>(a1);
  // L has an identity block at the pair, so the coupling must vanish here or the later triangular
  // solve would apply b a second time.
  at(B, w, h + 1, h) = static_cast<T>(0.0);
  double delta = a * c - b * b;
  double gh = f->origdiag[f->pivotmark[p + h]];
  double gh1 = f->origdiag[f->pivotmark[p + h + 1]];
  if (gh != 0.0 && gh1 != 0.0) {
    double ratio = delta / (gh * gh1);
    if (ratio < *minratio) *minratio = ratio;
  }
  for (int k = h + 2; k < w; k++) {
    double x = static_cast<double>(at(B, w, k, h));
    double y = static_cast<double>(at(B, w, k, h + 1));
    // Row (x, y) times the inverse of the pair. With a = c = 1, b = 2, delta is -3 and the row (3,
    // 3) becomes (1, 1).
    at(B, w, k, h) = static_cast<T>((c * x - b * y) / delta);
    at(B, w, k, h + 1) = static_cast<T>((a1 * y - b * x) / delta);
  }
  for (int k = h + 2; k < w; k++) {
    double lk0 = static_cast<double>(at(B, w, k, h));
    double lk1 = static_cast<double>(at(B, w, k, h + 1));
    // L(k, .) * D2, the row that multiplies L(t, .)'.
    double u0 = lk0 * a1 + lk1 * b;
    double u1 = lk0 * b + lk1 * c;
    if (u0 == 0.0 && u1 == 0.0) continue;
    for (int t = h + 2; t <= k; t++) {
      double v = u0 * static_cast<double>(at(B, w, t, h)) + u1 * static_cast<double>(at(B, w, t, h + 1));
      at(B, w, k, t) = static_cast<T>(static_cast<double>(at(B, w, k, t)) - v);
    }
  }
  (*count2)++;
}

}  // namespace

// Symmetric interchange of positions i and j in lower-triangle storage; needs i <= j. Entry (j, i)
// maps to itself and is left out. Finished multipliers to the left, the rectangle's columns and
// pivotmark move too, so all of them keep describing the same ordering.
template <class T> void swappanelT(BarrierFactor *f, T *B, int p, int i, int j) {
  int w = f->panel[p];
  for (int t = 0; t < i; t++) std::swap(at(B, w, i, t), at(B, w, j, t));
  std::swap(at(B, w, i, i), at(B, w, j, j));
  for (int t = i + 1; t < j; t++) std::swap(at(B, w, t, i), at(B, w, j, t));
  for (int t = j + 1; t < w; t++) std::swap(at(B, w, t, i), at(B, w, t, j));
  int r = f->colcount[p];
  T *rect = panelvalues<T>(f, p) + rectoffset(w);
  for (int k = 0; k < r - w; k++) std::swap(rect[static_cast<long>(k) * w + i], rect[static_cast<long>(k) * w + j]);
  std::swap(f->pivotmark[p + i], f->pivotmark[p + j]);
}

template <class T>
void bkfactorpanel(BarrierFactor *f, int p, double *minratio, int *tiny, int *count2, T *B) {
  // About 0.6404, the Bunch-Kaufman constant that balances element growth between 1x1 and 2x2
  // pivots.
  const double alpha = (1.0 + std::sqrt(17.0)) / 8.0;
  int w = f->panel[p];
  int r = f->colcount[p];
  int h = 0;
  while (h < w) {
    bool pair = false;
    if (h < w - 1) {
      double colmax = 0.0;
      int row = -1;
      for (int k = h + 1; k < w; k++) {
        double v = std::fabs(static_cast<double>(at(B, w, k, h)));
        if (v > colmax) {
          colmax = v;
          row = k;
        }
      }
      double dhh = std::fabs(static_cast<double>(at(B, w, h, h)));
      // With dhh = 1 and colmax = 2 the diagonal is below 1.28, so the row is examined. If rowmax
      // is also 2, then 2 < 2.56 rejects h as it stands; a diagonal of at least 1.28 at row is
      // swapped in, a smaller one leads to a pair.
      if (colmax >= 1e-10 && dhh < alpha * colmax) {
        double rowmax = 0.0;
        for (int t = 0; t < w; t++)
          if (t != row) rowmax = std::fmax(rowmax, std::fabs(static_cast<double>(sym(B, w, row, t))));
        if (dhh * rowmax >= alpha * colmax * colmax) {
          // 1x1 pivot at h as it stands
        } else if (std::fabs(static_cast<double>(at(B, w, row, row))) >= alpha * rowmax) {
          swappanelT(f, B, p, h, row);
        } else {
          // The swap also carries the large entry of column h to (h + 1, h), where twobytwo reads
          // it as b.
          if (row != h + 1) swappanelT(f, B, p, h + 1, row);
          pair = true;
        }
      }
    }
    if (pair) {
      twobytwo(f, p, w, h, B, minratio, count2);
      h += 2;
    } else {
      onebyone(f, p, w, h, B, minratio, tiny);
      h += 1;
    }
  }
  if (r > w) {
    T *rect = panelvalues<T>(f, p) + rectoffset(w);
    // Row-major lower storage reads as upper in column-major terms, hence 'U' with 'T'. The
    // diagonal is taken as unit because B keeps the pivots there. The result is still multiplied
    // by D, which the loop below removes.
    blastrsm('L', 'U', 'T', 'U', w, r - w, static_cast<T>(1.0), B, w, rect, w);
    for (int i = 0; i < w; i++) {
      double D = f->pivots[p + i];
      double inv = f->invpivots[p + i];
      if (inv != 0.0) {
        for (int k = 0; k < r - w; k++) {
          T &e = rect[static_cast<long>(k) * w + i];
          e = static_cast<T>(static_cast<double>(e) * inv);
        }
      } else if (D != 0.0 && i + 1 < w) {
        double D1 = f->pivots[p + i + 1];
        double b = f->invpivots[p + i + 1];
        double det = D * D1 - b * b;
        for (int k = 0; k < r - w; k++) {
          T &x = rect[static_cast<long>(k) * w + i];
          T &y = rect[static_cast<long>(k) * w + i + 1];
          double xv = static_cast<double>(x), yv = static_cast<double>(y);
          x = static_cast<T>((D1 * xv - b * yv) / det);
          y = static_cast<T>((D * yv - b * xv) / det);
        }
        // Steps over the pair's second position, whose invpivots entry is b and would otherwise be
        // used as an inverse.
        i++;
      }
    }
  }
}

template void bkfactorpanel<double>(BarrierFactor *, int, double *, int *, int *, double *);
template void bkfactorpanel<float>(BarrierFactor *, int, double *, int *, int *, float *);
template void swappanelT<double>(BarrierFactor *, double *, int, int, int);
template void swappanelT<float>(BarrierFactor *, float *, int, int, int);

void bkfactorblock(BarrierFactor *factor, int panel, double *minratio, int *tinycount, int *twobytwocount,
                   double *block) {
  // In single mode the block's storage holds floats behind the double pointer, so the cast must
  // agree with the factor's flag.
  if (factor->single)
    bkfactorpanel(factor, panel, minratio, tinycount, twobytwocount, reinterpret_cast<float *>(block));
  else
    bkfactorpanel(factor, panel, minratio, tinycount, twobytwocount, block);
}

void swappanelpivots(BarrierFactor *factor, double *block, int panel, int i, int j) {
  if (factor->single)
    swappanelT(factor, reinterpret_cast<float *>(block), panel, i, j);
  else
    swappanelT(factor, block, panel, i, j);
}

}  // namespace tvk
