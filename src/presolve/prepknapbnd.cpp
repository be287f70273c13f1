// The range of a linear form over a box cut by one linear row: the one-row
// knapsack relaxation as a kernel, and the row forms around it that split
// off the items only one of the two linear forms sees.
#include <algorithm>
#include <cmath>

#include "presolve/prepmodel.h"
#include "presolve/prepstruct.h"
#include "presolve/preptworows.h"

namespace tvk {

namespace {

// Stands for an unbounded sum or result; sums at or beyond it are no longer added to.
constexpr double BIG = 1e100;

// Adds v to a sum that may already be unbounded (+-BIG).
void addend(double *sum, double v) {
  // Unboundedness is final: later finite terms cannot pull the sum back below the mark.
  if (std::fabs(*sum) >= BIG) return;
  if (std::fabs(v) >= BIG) *sum = v;
  else *sum += v;
}

}  // namespace

void prepknapbound(PresolveModel *pm, int n, const double *g, const double *h, const int32_t *cols, const double *lb,
                   const double *ub, double *weights, double c, double inf, double *ratios, double *largest,
                   double *smallest) {
  // ratios and weights change places in this call; both are double pointers, so the compiler would
  // not notice a mix-up.
  preptworowbound(pm, n, g, h, cols, lb, ub, ratios, weights, c, inf, largest, smallest);
}

// Bounds l x over the box and s r x <= s rhs. Columns are split three ways: those only in the row
// adjust its capacity, those only in l add their own range, and the shared ones go to the kernel.
void preprowboundonedir(PresolveModel *pm, int n, const int32_t *cols, const double *l, const double *r,
                        double rhs, double s, double inf, const double *lb, const double *ub,
                        const PrepKnapScratch &scratch, double *largest, double *smallest) {
  double big = std::min(inf, 1e30);
  double cap = s * rhs;
  bool capinf = false;
  double sephi = 0.0, seplo = 0.0;
  int k = 0;
  for (int t = 0; t < n; t++) {
    int j = cols[t];
    double lt = l[t], rt = s * r[t];
    bool lzero = std::fabs(lt) <= 1e-13, rzero = std::fabs(rt) <= 1e-13;
    if (lzero) {
      if (rzero || capinf) continue;
      // The column takes the value that leaves the others the most room: with rt = 2, lower bound
      // 1 and capacity 10, 8 remains.
      double b = rt > 0 ? lb[j] : ub[j];
      // One such column can satisfy the row alone, so the row restricts nothing and only the box
      // counts.
      if (std::fabs(b) >= big) capinf = true;
      else cap -= rt * b;
    } else if (rzero) {
      double top = lt > 0 ? ub[j] : lb[j], bottom = lt > 0 ? lb[j] : ub[j];
      addend(&sephi, std::fabs(top) >= big ? BIG : lt * top);
      addend(&seplo, std::fabs(bottom) >= big ? -BIG : lt * bottom);
    } else {
      scratch.cols[k] = j;
      scratch.g[k] = lt;
      // The row is handed over negated, matching the -cap below, so it reads as a >= row.
      scratch.h[k++] = -rt;
    }
  }
  prepchargeraw(pm, 6.0 * n);
  double hi = 0.0, lo = 0.0;
  if (capinf) {
    for (int t = 0; t < k; t++) {
      int j = scratch.cols[t];
      double gt = scratch.g[t];
      double top = gt > 0 ? ub[j] : lb[j], bottom = gt > 0 ? lb[j] : ub[j];
      addend(&hi, std::fabs(top) >= big ? BIG : gt * top);
      addend(&lo, std::fabs(bottom) >= big ? -BIG : gt * bottom);
    }
  } else {
    prepknapbound(pm, k, scratch.g, scratch.h, scratch.cols, lb, ub, scratch.weights, -cap, big, scratch.ratios,
                  &hi, &lo);
    // An empty range is reported with largest below smallest, before the separate parts could
    // disturb it.
    if (hi <= -BIG) {
      *largest = -BIG;
      *smallest = BIG;
      return;
    }
  }
  addend(&hi, sephi);
  addend(&lo, seplo);
  *largest = hi;
  *smallest = lo;
}

void preprowboundunder(PresolveModel *pm, int n, const int32_t *cols, const double *l, const double *r, char sense,
                       double rhs, double inf, const double *lb, const double *ub, const PrepKnapScratch &scratch,
                       double *largest, double *smallest) {
  if (sense != '=') {
    preprowboundonedir(pm, n, cols, l, r, rhs, sense == '>' ? -1.0 : 1.0, inf, lb, ub, scratch, largest, smallest);
    return;
  }
  // An equality is treated as two inequalities. Each range is valid alone, so their intersection
  // is too, and an empty one stays empty.
  double hi1, lo1, hi2, lo2;
  preprowboundonedir(pm, n, cols, l, r, rhs, 1.0, inf, lb, ub, scratch, &hi1, &lo1);
  preprowboundonedir(pm, n, cols, l, r, rhs, -1.0, inf, lb, ub, scratch, &hi2, &lo2);
  *largest = std::min(hi1, hi2);
  *smallest = std::max(lo1, lo2);
}

}  // namespace tvk
