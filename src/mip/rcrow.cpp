#include "mip/rcrow.h"

#include <cmath>

#include "runtime/vtime.h"

namespace tvk {

namespace {

// A column that raises the activity at a price: cost per unit of the
// column, activity per unit and the units its domain allows.
struct RcItem {
  double cost, weight, range;
};

// The five cheapest items by cost per unit of activity, cheapest first.
struct RcItems {
  static constexpr int CAP = 5;
  RcItem item[CAP];
  int count = 0;
  static double ratio(const RcItem &t) { return t.cost / t.weight; }
  void offer(const RcItem &t) {
    double r = ratio(t);
    if (count > 0 && !(r < ratio(item[count - 1]))) {
      if (count < CAP) item[count++] = t;
      return;
    }
    int k = count < CAP ? count++ : CAP - 1;
    while (k > 0 && r < ratio(item[k - 1])) {
      item[k] = item[k - 1];
      k--;
    }
    item[k] = t;
  }
};

inline bool integralvalue(double v) { return v - std::floor(v + 1e-10) <= 1e-10; }

}  // namespace

int rcrowredundant(int n, const int32_t *cols, const double *coefs, const char *types, const double *lb,
                   const double *ub, const double *rc, WorkCounter *counter, double b, double c) {
  if (!rc) return 0;
  workcounteradd(counter, 14.0 * n);
  // A: the activity every column reaches without raising the objective;
  // the columns that raise it further only at a price are the items.
  double A = 0;
  bool integral = true;
  RcItems items;
  for (int k = 0; k < n; k++) {
    int j = cols[k];
    double a = coefs[k];
    char t = types ? types[j] : 'C';
    if (t != 'C' && t != 'B' && t != 'I') return 0;
    double L = lb[j], U = ub[j], d = rc[j];
    if (U - L <= 1e-10) {
      A += 0.5 * (U + L) * a;
      continue;
    }
    if (t == 'C' || !integralvalue(std::fabs(a))) integral = false;
    if (std::fabs(a) <= 1e-6) return 0;
    if (a > 0 && d <= 1e-10) {
      if (U >= 1e30) return 0;
      A += U * a;
    } else if (a < 0 && d >= -1e-10) {
      if (L <= -1e30) return 0;
      A += L * a;
    } else if (a > 0) {
      if (L <= -1e30) return 0;
      A += L * a;
      items.offer(RcItem{std::fabs(d), a, U - L});
    } else {
      if (U >= 1e30) return 0;
      A += U * a;
      items.offer(RcItem{std::fabs(d), -a, U - L});
    }
  }
  // The cheapest way up to the target: the items in order of their price,
  // each up to its range; the last kept item stands for every dearer
  // column and is not limited, so the cost never exceeds the true one.
  double T = integral ? std::floor(b + 1e-4) + 1 : b;
  if (A >= T - 1e-6) return 0;
  double cost = 0;
  for (int i = 0; i < items.count; i++) {
    const RcItem &it = items.item[i];
    double m = (T - A) / it.weight;
    if (i < items.count - 1 && m > it.range) m = it.range;
    A += m * it.weight;
    cost += m * it.cost;
    workcounteradd(counter, 4.0);
    if (A >= T - 1e-6) break;
  }
  return cost > c ? 1 : 0;
}

int rcrowredundantsense(int n, const int32_t *cols, const double *coefs, char sense, const char *types,
                        const double *lb, const double *ub, const double *rc, WorkCounter *counter, double b,
                        double c, double *scratch) {
  if (sense == '<') return rcrowredundant(n, cols, coefs, types, lb, ub, rc, counter, b, c);
  if (sense != '>') return 0;
  for (int k = 0; k < n; k++) scratch[k] = -coefs[k];
  return rcrowredundant(n, cols, scratch, types, lb, ub, rc, counter, -b, c);
}

}  // namespace tvk
