// The range of one linear form over the column bounds when a second linear
// row must hold as well (the linear relaxation of a one-row knapsack), and
// the two-row reductions of the linked working model built on it.
//
// Ranges come as (largest, smallest); 1e100 and -1e100 stand for unbounded,
// and an empty feasible set gives largest -1e100 and smallest 1e100.
#pragma once

#include <cmath>
#include <cstdint>

namespace tvk {

struct PresolveModel;

// Minimum and maximum of a sum of terms a x over their bounds, with the
// counts of ends at or beyond inf kept apart.
struct TermRange {
  double lo = 0.0, hi = 0.0;
  int loinf = 0, hiinf = 0;
  void add(double a, double l, double u, double inf) {
    double bl = a > 0 ? l : u, bh = a > 0 ? u : l;
    if (std::fabs(bl) >= inf) loinf++;
    else lo += a * bl;
    if (std::fabs(bh) >= inf) hiinf++;
    else hi += a * bh;
  }
};

// The largest and smallest value of sum g_t x_cols[t] over lb <= x <= ub
// subject to sum h_t x_cols[t] >= c, for n items; bounds at or beyond inf
// are infinite. weights and ratios are scratch arrays of n doubles. Work:
// 7 per item and 2 per item examined in each selection, unscaled.
void prepknapbound(PresolveModel *pm, int n, const double *g, const double *h, const int32_t *cols, const double *lb,
                   const double *ub, double *weights, double c, double inf, double *ratios, double *largest,
                   double *smallest);

// Caller-supplied scratch of the row bounds below: n doubles in g, h,
// ratios and weights, n ints in cols.
struct PrepKnapScratch {
  double *g;
  double *h;
  double *ratios;
  double *weights;
  int32_t *cols;
};

// The range of sum l_t x_cols[t] subject to s sum r_t x_cols[t] <= s rhs,
// s = +1 or -1; bounds at or beyond 1e30 (or inf, when smaller) are
// infinite. Work: 6 per item, plus the kernel's.
void preprowboundonedir(PresolveModel *pm, int n, const int32_t *cols, const double *l, const double *r,
                        double rhs, double s, double inf, const double *lb, const double *ub,
                        const PrepKnapScratch &scratch, double *largest, double *smallest);

// The range of sum l_t x_cols[t] under the row sum r_t x_cols[t] (sense)
// rhs, sense '<', '>' or '='; an equality gives the smaller largest and the
// larger smallest value of its two directions.
void preprowboundunder(PresolveModel *pm, int n, const int32_t *cols, const double *l, const double *r, char sense,
                       double rhs, double inf, const double *lb, const double *ub, const PrepKnapScratch &scratch,
                       double *largest, double *smallest);

}  // namespace tvk
