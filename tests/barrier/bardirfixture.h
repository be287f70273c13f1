// A small LP with one column of each bound kind and an '=' row, a hand-made
// interior iterate on its working record (bound kinds, bounds and costs set
// as bound preparation leaves them), and the model's rows, bounds and costs
// kept here to form residuals and to solve the Newton system densely.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "bariterfixture.h"
#include "barrier/barstep.h"

namespace bartest {

// Columns: x0 lower bound only, x1 both bounds (width 4), x2 upper bound
// only (3); rows: '<' 6, '=' 2, '<' 5.
inline Lp threekinds() {
  Lp lp;
  lp.n = 3;
  lp.obj = {1, -2, 0.5};
  lp.lb = {0, 0, -1e100};
  lp.ub = {1e100, 4, 3};
  lp.rows = {{{0, 1}, {1, 2}, {2, 1}}, {{1, 1}, {2, 1}}, {{0, 2}, {1, 1}, {2, -1}}};
  lp.sense = {'<', '=', '<'};
  lp.rhs = {6, 2, 5};
  return lp;
}

// Gaussian elimination with partial pivoting on a dense row-major system,
// in double or in binary128 (the reference of the precision tests).
template <class T>
std::vector<T> densesolve(std::vector<T> a, std::vector<T> b) {
  auto mag = [](T v) { return v < 0 ? -v : v; };
  const int n = static_cast<int>(b.size());
  for (int k = 0; k < n; k++) {
    int p = k;
    for (int i = k + 1; i < n; i++)
      if (mag(a[i * n + k]) > mag(a[p * n + k])) p = i;
    for (int j = 0; j < n; j++) std::swap(a[k * n + j], a[p * n + j]);
    std::swap(b[k], b[p]);
    for (int i = k + 1; i < n; i++) {
      const T f = a[i * n + k] / a[k * n + k];
      for (int j = k; j < n; j++) a[i * n + j] -= f * a[k * n + j];
      b[i] -= f * b[k];
    }
  }
  std::vector<T> x(n);
  for (int i = n - 1; i >= 0; i--) {
    T s = b[i];
    for (int j = i + 1; j < n; j++) s -= a[i * n + j] * x[j];
    x[i] = s / a[i * n + i];
  }
  return x;
}

struct StepEnv : IterEnv {
  int n = 0, m = 0;
  // Loads the LP and installs the iterate (tau 1, kappa 0).
  void setupiterate() {
    load(threekinds());
    makework();
    n = lp.n;
    m = static_cast<int>(lp.rows.size());
    for (int k = 0; k < n + m; k++) w->boundtype[k] = static_cast<unsigned char>((lower(k) ? 1 : 0) | (upper(k) ? 2 : 0));
    for (int j = 0; j < n; j++) {
      w->obj[j] = lp.obj[j];  // the record's copy without its own column flips
      w->lb[j] = lp.lb[j] > -1e30 ? lp.lb[j] : -1e30;
      w->ub[j] = lp.ub[j] < 1e30 ? lp.ub[j] - std::max(lp.lb[j], 0.0) : 1e30;
    }
    w->ubfirst = 1;
    w->ublast = 3;
    w->nu = 2 + 2 + 2;
    const double x[] = {1.5, 0.7, 2.0, 0.8, 0, 0.6};
    const double z[] = {0.4, 0.9, 0, 0.35, 0, 0.25};
    const double y[] = {-0.3, 0.5, -0.2};
    const double ww[] = {0, 2.1, 1.7};
    const double v[] = {0, 0.3, 0.6};
    for (int k = 0; k < n + m; k++) {
      w->x[k] = x[k];
      w->z[k] = z[k];
    }
    for (int i = 0; i < m; i++) w->y[i] = y[i];
    for (int j = 0; j < n; j++) {
      w->w[j] = ww[j];
      w->v[j] = v[j];
    }
    w->tau = 1;
    w->kappa = 0;
  }
  bool lower(int k) const { return k < n ? lp.lb[k] > -1e30 : lp.sense[k - n] != '='; }
  bool upper(int j) const { return j < n && lp.ub[j] < 1e30; }
  // Entry (i, k) of [A S].
  double ap(int i, int k) const {
    if (k < n) return a(i, k);
    return k - n == i && lp.sense[i] != '=' ? 1 : 0;
  }
  // Feasibility residuals of the iterate from the model data, written to
  // the record's rowres, colres and ubresvec.
  void residuals() {
    for (int i = 0; i < m; i++) {
      double s = lp.rhs[i];
      for (int k = 0; k < n + m; k++) s -= ap(i, k) * w->x[k];
      w->rowres[i] = s;
    }
    for (int k = 0; k < n + m; k++) {
      double s = k < n ? lp.obj[k] : 0;
      for (int i = 0; i < m; i++) s -= ap(i, k) * w->y[i];
      s -= w->z[k];
      if (upper(k)) s += w->v[k];
      w->colres[k] = s;
    }
    for (int j = 0; j < n; j++) w->ubresvec[j] = upper(j) ? w->ub[j] - w->x[j] - w->w[j] : 0;
  }
  // Solves -D dx + A''dy = rx, A'dx = ry with D = z/x + v/w of the iterate
  // (an '=' row's slack is held at 0), in the arithmetic of T.
  template <class T = double>
  void newtonsolve(const T *rx, const T *ry, T *dx, T *dy) {
    const int N = n + m + m;
    std::vector<T> A(N * N, T(0)), b(N, T(0));
    for (int k = 0; k < n + m; k++) {
      if (k >= n && lp.sense[k - n] == '=') {
        A[k * N + k] = 1;
        continue;
      }
      T d = 0;
      if (lower(k)) d += T(w->z[k]) / T(w->x[k]);
      if (upper(k)) d += T(w->v[k]) / T(w->w[k]);
      A[k * N + k] = -d;
      for (int i = 0; i < m; i++) A[k * N + n + m + i] = ap(i, k);
      b[k] = rx[k];
    }
    for (int i = 0; i < m; i++) {
      for (int k = 0; k < n + m; k++) A[(n + m + i) * N + k] = ap(i, k);
      b[n + m + i] = ry[i];
    }
    std::vector<T> s = densesolve(A, b);
    for (int k = 0; k < n + m; k++) dx[k] = s[k];
    for (int i = 0; i < m; i++) dy[i] = s[n + m + i];
  }
};

}  // namespace bartest
