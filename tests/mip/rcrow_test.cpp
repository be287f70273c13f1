// The reduced-cost row test: a row is redundant at a node only when every
// point whose objective stays within the gap (by the reduced costs) keeps
// it; hand-made rows with known answers, and random rows checked against
// the enumerated integer points of their box.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "mipgen.h"
#include "mip/rcrow.h"
#include "runtime/vtime.h"

using namespace tvk;

namespace {

// The largest activity of the row over the integer points x of the box
// whose objective rise sum rc_j (x_j - at_j) stays within gap, at_j the
// bound a column with rc_j of that sign sits at (-1e300: no such point).
double maxwithingap(const std::vector<double> &a, const std::vector<double> &lb, const std::vector<double> &ub,
                    const std::vector<double> &rc, double gap) {
  size_t n = a.size();
  std::vector<double> x(lb);
  double best = -1e300;
  for (;;) {
    double rise = 0, act = 0;
    for (size_t j = 0; j < n; j++) {
      rise += rc[j] > 0 ? rc[j] * (x[j] - lb[j]) : rc[j] < 0 ? rc[j] * (x[j] - ub[j]) : 0.0;
      act += a[j] * x[j];
    }
    if (rise <= gap + 1e-12) best = std::max(best, act);
    size_t j = 0;
    for (; j < n; j++) {
      if (x[j] < ub[j]) {
        x[j] += 1;
        break;
      }
      x[j] = lb[j];
    }
    if (j == n) break;
  }
  return best;
}

std::vector<int32_t> iota(size_t n) {
  std::vector<int32_t> c(n);
  for (size_t j = 0; j < n; j++) c[j] = static_cast<int32_t>(j);
  return c;
}

}  // namespace

TEST(RcRowRedundant, RowsWithKnownAnswers) {
  struct Case {
    const char *what;
    std::vector<double> a, lb, ub, rc;
    const char *types;
    char sense;
    double b, gap;
    int expect;
  };
  std::vector<Case> cases = {
      // Target 2 for x1 + x2 <= 1 over binaries: cost 3 + 4 = 7.
      {"binaries priced above the gap", {1, 1}, {0, 0}, {1, 1}, {3, 4}, "BB", '<', 1, 2, 1},
      {"binaries priced within the gap", {1, 1}, {0, 0}, {1, 1}, {3, 4}, "BB", '<', 1, 8, 0},
      {"tiny coefficient on a free column", {1, 1e-7}, {0, 0}, {1, 1}, {3, 4}, "BC", '<', 1, 2, 0},
      {"tiny coefficient on a fixed column", {1, 1e-7}, {0, 1}, {1, 1}, {3, 4}, "BC", '<', 0.5, 2, 1},
      // x0 at no cost reaches 4 = the target of x0 + x1 <= 3.
      {"free columns reach the target", {1, 1}, {0, 0}, {4, 4}, {0, 1}, "II", '<', 3, 0.5, 0},
      // x0 + x1 <= 3 over [0, 4] integers: target 4 costs 4.
      {"integer target above the gap", {1, 1}, {0, 0}, {4, 4}, {1, 1}, "II", '<', 3, 2.5, 1},
      {"integer target within the gap", {1, 1}, {0, 0}, {4, 4}, {1, 1}, "II", '<', 3, 4.5, 0},
      // Continuous columns: the target is b itself.
      {"continuous target above the gap", {1, 1}, {0, 0}, {4, 4}, {1, 1}, "CC", '<', 2, 1.9, 1},
      {"continuous target within the gap", {1, 1}, {0, 0}, {4, 4}, {1, 1}, "CC", '<', 2, 2.1, 0},
      {"fractional coefficient", {1.5, 1}, {0, 0}, {4, 4}, {1.5, 1}, "II", '<', 3, 2.9, 1},
      // A fixed column counts at its value: x0 = 2 leaves 1 for x1.
      {"fixed column", {1, 1}, {2, 0}, {2, 4}, {0, 3}, "II", '<', 2, 2.5, 1},
      {"column at its upper bound", {-1}, {0}, {4}, {-2}, "I", '<', -3, 1, 1},
      {"infinite bound on a free column", {1, 1}, {0, 0}, {1e30, 4}, {0, 1}, "CI", '<', 100, 0.5, 0},
      {"no cutoff", {1}, {0}, {4}, {1}, "I", '<', 3, 1e100, 0},
      // A semi-continuous column in [2, 4] may sit at 0.
      {"semi-continuous column", {-1}, {2}, {4}, {0}, "S", '<', -2, 1, 0},
      // Six binaries at 0, target 5: the five cheap ones cost 5 even when
      // the dear one comes first.
      {"cheapest five kept", {1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}, {10, 1, 1, 1, 1, 1},
       "BBBBBB", '<', 4, 5.5, 0},
      // x1 + x2 >= 1 over binaries at 0 is violated at no cost.
      {"'>' row violated for free", {1, 1}, {0, 0}, {1, 1}, {3, 4}, "BB", '>', 1, 2, 0},
      // x1 + x2 >= 1 over binaries at 1: going down to 0 costs 7.
      {"'>' row priced above the gap", {1, 1}, {0, 0}, {1, 1}, {-3, -4}, "BB", '>', 1, 2, 1},
      {"'=' row", {1, 1}, {0, 0}, {1, 1}, {3, 4}, "BB", '=', 1, 2, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<int32_t> cols = iota(k.a.size());
    std::vector<double> scratch(k.a.size());
    WorkCounter c{};
    EXPECT_EQ(rcrowredundantsense(static_cast<int>(k.a.size()), cols.data(), k.a.data(), k.sense, k.types,
                                  k.lb.data(), k.ub.data(), k.rc.data(), &c, k.b, k.gap, scratch.data()),
              k.expect);
    if (k.sense != '=') {
      EXPECT_GE(c.work, 14.0 * static_cast<double>(k.a.size()));
    }
  }
}

// Random rows over three integer columns, in both senses: whenever a row is
// declared redundant, no integer point within the gap violates it; and the
// test finds rows that the bounds alone leave binding.
TEST(RcRowRedundant, RedundantRowsHoldAtEveryPointWithinTheGap) {
  tvktest::GenRand r(17);
  int dropped = 0, onlybygap = 0;
  for (int t = 0; t < 600; t++) {
    std::vector<double> a(3), lb(3), ub(3), rc(3), scratch(3);
    std::vector<int32_t> cols = iota(3);
    double boxmax = 0;
    for (int j = 0; j < 3; j++) {
      a[j] = r.in(-4, 4) * (t % 3 == 2 ? 0.75 : 1.0);
      lb[j] = r.in(-2, 1);
      ub[j] = lb[j] + r.in(0, 4);
      rc[j] = r.in(-3, 3) * 0.5;
    }
    char sense = t % 2 ? '>' : '<';
    double s = sense == '>' ? -1.0 : 1.0;
    for (int j = 0; j < 3; j++) boxmax += s * a[j] > 0 ? s * a[j] * ub[j] : s * a[j] * lb[j];
    double b = r.in(-6, 10), gap = r.in(0, 8) * 0.75;
    if (!rcrowredundantsense(3, cols.data(), a.data(), sense, "III", lb.data(), ub.data(), rc.data(), nullptr, b,
                             gap, scratch.data()))
      continue;
    dropped++;
    onlybygap += boxmax > s * b + 1e-9;
    std::vector<double> sa(a);
    for (double &v : sa) v *= s;
    EXPECT_LE(maxwithingap(sa, lb, ub, rc, gap), s * b + 1e-9) << "case " << t;
  }
  EXPECT_GT(onlybygap, 10);
  EXPECT_GT(dropped, onlybygap);
}
