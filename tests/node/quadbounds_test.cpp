// Bounds of the univariate problem c x^2 + t x + f <= 0 for some t in
// [tlo, thi] against intervals worked out by hand, and which of them are
// recorded as changes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "node/prop.h"

using namespace tvk;

namespace {

struct Case {
  const char *what;
  char type;
  double lb, ub, c, tlo, thi, f;
  int infeasible;
  double newlb, newub;
};

// Zeroed scratch of the accumulating rule over n columns.
struct Scratch {
  std::vector<double> A, B, C, D, E;
  std::vector<int32_t> mark, pos, touched;
  QuadScratch q{};
  explicit Scratch(int n)
      : A(n), B(n), C(n), D(n), E(n), mark(n), pos(n), touched(2 * n + 1) {
    q = QuadScratch{A.data(), B.data(), C.data(), D.data(), E.data(), mark.data(), pos.data(), touched.data(), 0};
  }
  bool zero() const {
    for (size_t j = 0; j < A.size(); j++)
      if (A[j] != 0 || B[j] != 0 || C[j] != 0 || D[j] != 0 || E[j] != 0 || mark[j] != 0 || pos[j] != 0) return false;
    return q.ntouched == 0;
  }
};

}  // namespace

TEST(QuadBounds, UnivariateIntervals) {
  const double r2 = std::sqrt(2.0);
  std::vector<Case> cases = {
      {"x^2 - 4", 'C', -10, 10, 1, 0, 0, -4, 0, -2, 2},
      {"x^2 - 4 integral", 'I', -10, 10, 1, 0, 0, -4, 0, -2, 2},
      {"x^2 - 2", 'C', -10, 10, 1, 0, 0, -2, 0, -r2, r2},
      {"x^2 - 2 integral", 'I', -10, 10, 1, 0, 0, -2, 0, -1, 1},
      {"x^2 + 4", 'C', -10, 10, 1, 0, 0, 4, 1, 0, 0},
      {"-x^2 + 4 both sides possible", 'C', -10, 10, -1, 0, 0, 4, 0, -10, 10},
      {"-x^2 + 4 on [0, 10]", 'C', 0, 10, -1, 0, 0, 4, 0, 2, 10},
      {"-x^2 + 4 on [-10, 1]", 'C', -10, 1, -1, 0, 0, 4, 0, -10, -2},
      // Roots -3, 1 at t = 2 and -1, 3 at t = -2.
      {"x^2 + t x - 3, t in [-2, 2]", 'C', -10, 10, 1, -2, 2, -3, 0, -3, 3},
      // Positive slopes of a convex side with f > 0: both roots at t = 4.
      {"x^2 + t x + 2, t in [3, 4]", 'C', -10, 10, 1, 3, 4, 2, 0, -2 - r2, -2 + r2},
      {"x^2 + t x + 2, t in [-4, -3]", 'C', -10, 10, 1, -4, -3, 2, 0, 2 - r2, 2 + r2},
      // Slopes inside the gap |t| < 2 sqrt(2) leave no point.
      {"x^2 + t x + 2, t in [-1, 1]", 'C', -10, 10, 1, -1, 1, 2, 1, 0, 0},
      // Concave with f < 0: roots 1 and 4 at t = 5, the end nearer zero.
      {"-x^2 + t x - 4, t in [5, 6] on [2, 10]", 'C', 2, 10, -1, 5, 6, -4, 0, 4, 10},
      {"-x^2 + t x - 4, t in [5, 6] on [0, 3]", 'C', 0, 3, -1, 5, 6, -4, 0, 0, 1},
      {"-x^2 + t x - 4, slopes meet the gap", 'C', 0, 3, -1, -1, 1, -4, 0, 0, 3},
      // An infinite slope end: its root runs off, that side stays.
      {"x^2 + t x - 4, t in [0, inf]", 'C', -10, 10, 1, 0, 1e100, -4, 0, -10, 2},
      {"2 x - 6", 'C', 0, 10, 0, 2, 2, -6, 0, 0, 3},
      {"t x + 6, t in [2, 4]", 'C', -10, 10, 0, 2, 4, 6, 0, -10, -1.5},
      {"t x + 6, t in [2, 4] integral", 'I', -10, 10, 0, 2, 4, 6, 0, -10, -2},
      {"t x + 3, t in [-3, -1]", 'C', -10, 10, 0, -3, -1, 3, 0, 1, 10},
      {"t x + 3, t in [-3, -1], infinite lower slope", 'C', -10, 10, 0, -1e100, -1, 3, 0, 0, 10},
      // Slopes around zero: x <= -2 or x >= 4.
      {"t x + 4, t in [-1, 2] on [0, 10]", 'C', 0, 10, 0, -1, 2, 4, 0, 4, 10},
      {"t x + 4, t in [-1, 2] on [-10, 3]", 'C', -10, 3, 0, -1, 2, 4, 0, -10, -2},
      {"t x + 4, t in [-1, 2] on [-10, 10]", 'C', -10, 10, 0, -1, 2, 4, 0, -10, 10},
      {"t x + 4, t in [0, 2]: no side below", 'C', -10, 10, 0, 0, 2, 4, 0, -10, -2},
      {"0 x + 1", 'C', -10, 10, 0, 0, 0, 1, 1, 0, 0},
      {"x^2 - 4 on [3, 10]", 'C', 3, 10, 1, 0, 0, -4, 1, 0, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    double lb = k.lb, ub = k.ub;
    int infeasible = -1;
    quadvarbounds(k.type, &lb, &ub, &infeasible, 1e30, 1e-6, k.c, k.tlo, k.thi, k.f);
    EXPECT_EQ(infeasible, k.infeasible);
    if (k.infeasible) continue;
    EXPECT_NEAR(lb, k.newlb, 1e-9);
    EXPECT_NEAR(ub, k.newub, 1e-9);
  }
}

// Every point the interval leaves out violates the side for all slopes of
// the interval, and its end points satisfy it for some slope (sampled).
TEST(QuadBounds, IntervalsAreTightAndValid) {
  std::vector<std::vector<double>> sides = {
      {1, -2, 2, -3}, {1, 3, 4, 2}, {-1, 5, 6, -4}, {2, -1, 3, -5}, {-1, -2, 1, 6}, {0.5, 1, 1, -1}};
  for (const auto &s : sides) {
    double c = s[0], tlo = s[1], thi = s[2], f = s[3];
    SCOPED_TRACE(testing::Message() << c << " " << tlo << " " << thi << " " << f);
    double lb = -20, ub = 20;
    int infeasible = 0;
    quadvarbounds('C', &lb, &ub, &infeasible, 1e30, 1e-6, c, tlo, thi, f);
    ASSERT_EQ(infeasible, 0);
    auto holds = [&](double x) {
      // c x^2 + t x + f is linear in t: its least value is at an end.
      return std::min(c * x * x + tlo * x + f, c * x * x + thi * x + f) <= 1e-9;
    };
    for (double x = -20; x <= 20; x += 0.01)
      if (holds(x)) {
        EXPECT_GE(x, lb - 1e-9);
        EXPECT_LE(x, ub + 1e-9);
      }
    if (lb > -20) {
      EXPECT_TRUE(holds(lb));
    }
    if (ub < 20) {
      EXPECT_TRUE(holds(ub));
    }
  }
}

TEST(QuadBounds, RecordedChanges) {
  struct Rec {
    const char *what;
    double lb, ub, c, f;
    int infeasible, recorded;
    double newlb, newub;
  };
  std::vector<Rec> cases = {
      {"both bounds move", -10, 10, 1, -4, 0, 1, -2, 2},
      {"one bound moves, the other kept", 0, 10, 1, -4, 0, 1, 0, 2},
      {"no move", -2, 2, 1, -4, 0, 0, 0, 0},
      {"a move of 1e-7 only", -2.0000001, 2.0000001, 1, -4, 0, 0, 0, 0},
      {"new bounds of magnitude 1e13", -1e30, 1e30, 1, -1e26, 0, 0, 0, 0},
      {"new upper bound 1e9", 0, 1e30, 1, -1e18, 0, 0, 0, 0},
      {"new lower bound -1e9", -1e30, 0, 1, -1e18, 0, 0, 0, 0},
      {"infeasible", -10, 10, 1, 4, 1, 0, 0, 0},
  };
  for (const Rec &k : cases) {
    SCOPED_TRACE(k.what);
    double lb[2] = {5, k.lb}, ub[2] = {6, k.ub};
    int32_t cols[2] = {-1, -1};
    double nl[2] = {0, 0}, nu[2] = {0, 0};
    int count = 0, infeasible = 0;
    quadtightenvar("CC", lb, ub, 1, &infeasible, &count, cols, nl, nu, 1e30, 1e-6, k.c, 0, 0, k.f);
    EXPECT_EQ(infeasible, k.infeasible);
    ASSERT_EQ(count, k.recorded);
    if (!k.recorded) continue;
    EXPECT_EQ(cols[0], 1);
    EXPECT_NEAR(nl[0], k.newlb, 1e-12);
    EXPECT_NEAR(nu[0], k.newub, 1e-12);
  }
}

// Whole constraint sides over two columns x0, x1, each case worked out by
// hand: the bounds recorded per column (or none), infeasibility and
// redundancy.
TEST(QuadBounds, ConstraintSides) {
  struct Side {
    const char *what;
    std::vector<int32_t> lind;
    std::vector<double> lval;
    std::vector<int32_t> qrow, qcol;
    std::vector<double> qval;
    double rhs, g;
    const char *types;
    std::vector<double> lb, ub;
    int infeasible, redundant;
    // Per column the bounds after the changes (a column without a change
    // keeps its bounds).
    std::vector<double> newlb, newub;
  };
  const double I = 1e30;
  std::vector<Side> cases = {
      {"x0^2 <= 4", {}, {}, {0}, {0}, {1}, 4, 1, "CC", {-10, 0}, {10, 1}, 0, 0, {-2, 0}, {2, 1}},
      {"x0^2 <= 4 integral", {}, {}, {0}, {0}, {1}, 4, 1, "II", {-10, 0}, {10, 1}, 0, 0, {-2, 0}, {2, 1}},
      {"x0^2 + 4 <= 0", {}, {}, {0}, {0}, {1}, -4, 1, "CC", {-10, 0}, {10, 1}, 1, 0, {-10, 0}, {10, 1}},
      {"-x0^2 + 4 <= 0 on [-10, 10]", {}, {}, {0}, {0}, {-1}, -4, 1, "CC", {-10, 0}, {10, 1}, 0, 0, {-10, 0}, {10, 1}},
      {"-x0^2 + 4 <= 0 on [0, 10]", {}, {}, {0}, {0}, {-1}, -4, 1, "CC", {0, 0}, {10, 1}, 0, 0, {2, 0}, {10, 1}},
      // x0 x1 <= 4 with both in [1, 10]: each at most 4.
      {"x0 x1 <= 4", {}, {}, {0}, {1}, {1}, 4, 1, "CC", {1, 1}, {10, 10}, 0, 0, {1, 1}, {4, 4}},
      // The at-least side x0^2 + x1 >= 50 on [0, 10] x [0, 10] as g = -1:
      // x0^2 >= 40; x1 >= 50 - 100 moves nothing.
      {"x0^2 + x1 >= 50", {1}, {1}, {0}, {0}, {1}, 50, -1, "CC", {0, 0}, {10, 10}, 0, 0, {std::sqrt(40.0), 0},
       {10, 10}},
      // x0 + x1^2 <= 5 with x0 unbounded below: only x0's term is
      // unbounded, x1 keeps its bounds, x0 <= 5 - 0.
      {"one unbounded term", {0}, {1}, {1}, {1}, {1}, 5, 1, "CC", {-I, -3}, {10, 3}, 0, 0, {-I, -3}, {5, 3}},
      // x0 x1 + x0 <= 1 with both unbounded: two unbounded terms.
      {"two unbounded terms", {0}, {1}, {0}, {1}, {1}, 1, 1, "CC", {-I, -I}, {I, I}, 0, 0, {-I, -I}, {I, I}},
      // x0^2 + x1 <= 10 over [0, 1] x [0, 2]: at most 3, redundant.
      {"redundant", {1}, {1}, {0}, {0}, {1}, 10, 1, "CC", {0, 0}, {1, 2}, 0, 1, {0, 0}, {1, 2}},
  };
  for (const Side &k : cases) {
    SCOPED_TRACE(k.what);
    QuadSide q{static_cast<int>(k.lind.size()), k.lind.data(), k.lval.data(), static_cast<int>(k.qrow.size()),
               k.qrow.data(), k.qcol.data(), k.qval.data()};
    int32_t cols[2] = {-1, -1};
    double nl[2] = {0, 0}, nu[2] = {0, 0};
    QuadChangeList out{0, cols, nl, nu};
    int infeasible = -1, redundant = -1;
    double work = 0;
    propquadrowsimple(k.lb.data(), k.ub.data(), k.types, q, I, 1e-6, k.rhs, 1e101, 1e101, k.g, -1, &infeasible,
                      &redundant, &out, &work);
    auto check = [&]() {
      EXPECT_EQ(infeasible, k.infeasible);
      EXPECT_EQ(redundant, k.redundant);
      if (k.infeasible) return;
      std::vector<double> l = k.lb, u = k.ub;
      for (int t = 0; t < out.count; t++) {
        l[cols[t]] = nl[t];
        u[cols[t]] = nu[t];
      }
      for (int j = 0; j < 2; j++) {
        EXPECT_NEAR(l[j], k.newlb[j], 1e-9) << "column " << j;
        EXPECT_NEAR(u[j], k.newub[j], 1e-9) << "column " << j;
      }
    };
    check();
    // The accumulating form agrees where each column has one term, and
    // leaves its scratch zero.
    Scratch s(2);
    infeasible = redundant = -1;
    propquadrowpre(k.lb.data(), k.ub.data(), k.types, q, I, 1e-6, k.g, k.rhs, &s.q, &infeasible, &redundant, &out,
                   &work);
    {
      SCOPED_TRACE("accumulating");
      check();
    }
    EXPECT_TRUE(s.zero());
  }
}

// The largest spread of a column's univariate part over the box.
TEST(QuadBounds, LargestSpread) {
  struct Spread {
    const char *what;
    std::vector<int32_t> lind;
    std::vector<double> lval;
    std::vector<int32_t> qrow, qcol;
    std::vector<double> qval;
    std::vector<double> lb, ub;
    double spread;
  };
  const double I = 1e30;
  std::vector<Spread> cases = {
      // x0^2 on [-1, 2]: from 0 to 4.
      {"square", {}, {}, {0}, {0}, {1}, {-1, 0}, {2, 0}, 4},
      // x0^2 - 2 x0 on [0, 3]: minimum -1 at 1, maximum 3 at 3.
      {"square with its linear term", {0}, {-2}, {0}, {0}, {1}, {0, 0}, {3, 0}, 4},
      // x0 x1 on [0, 1] x [0, 2]: x0's part t x0 with t in [0, 2] spans 2,
      // x1's part t x1 with t in [0, 1] over [0, 2] spans 2.
      {"product", {}, {}, {0}, {1}, {1}, {0, 0}, {1, 2}, 2},
      // A linear column of its own: (ub - lb) |a| = 3 * 5.
      {"linear column", {1}, {-5}, {0}, {0}, {1}, {0, 0}, {1, 3}, 15},
      {"unbounded partner", {}, {}, {0}, {1}, {1}, {0, 0}, {1, I}, 1e100},
      // A partner fixed at zero makes the unbounded column harmless.
      {"partner fixed at zero", {}, {}, {0}, {1}, {1}, {-I, 0}, {I, 0}, 0},
  };
  for (const Spread &k : cases) {
    SCOPED_TRACE(k.what);
    QuadSide q{static_cast<int>(k.lind.size()), k.lind.data(), k.lval.data(), static_cast<int>(k.qrow.size()),
               k.qrow.data(), k.qcol.data(), k.qval.data()};
    std::vector<double> s0(2, 0.0), s1(2, 0.0), s2(2, 0.0), s3(2, 0.0);
    double *scratch[4] = {s0.data(), s1.data(), s2.data(), s3.data()};
    double work = 0;
    EXPECT_NEAR(quadmaxspread(k.lb.data(), k.ub.data(), q, I, scratch, &work), k.spread, 1e-9);
    for (int j = 0; j < 2; j++) EXPECT_TRUE(s0[j] == 0 && s1[j] == 0 && s2[j] == 0 && s3[j] == 0);
  }
}

// Coefficient tightening of a binary x (column 0) beside y (column 1):
// the side that holds with slack at x = 0 or x = 1 lends it to x's linear
// coefficient, and the rows stay equivalent over the box.
TEST(QuadBounds, CoefficientTightening) {
  struct Tight {
    const char *what;
    std::vector<int32_t> lind;
    std::vector<double> lval;
    std::vector<int32_t> qrow, qcol;
    std::vector<double> qval;
    double rhs;
    double yub;
    int lincap;
    int changes;
    std::vector<double> x0coef;  // x's linear coefficient afterwards (empty: no entry)
    double newrhs;
  };
  std::vector<Tight> cases = {
      // y - 100 x <= 0, y in [0, 10]: at x = 1 the slack 90 goes: y - 10 x <= 0.
      {"big M", {1, 0}, {1, -100}, {}, {}, {}, 0, 10, 2, 1, {-10}, 0},
      // 2 x + y <= 12, y in [0, 10]: at x = 0 slack 2: y <= 10, x leaves.
      {"slack at zero", {0, 1}, {2, 1}, {}, {}, {}, 12, 10, 2, 1, {}, 10},
      // y^2 - 10 x <= 0, y in [0, 2]: y^2 - 4 x <= 0.
      {"square beside x", {0}, {-10}, {1}, {1}, {1}, 0, 2, 1, 1, {-4}, 0},
      // x y + y <= 3, y in [0, 2]: x gets the entry -1: -x + x y + y <= 2.
      {"new entry", {1}, {1}, {0}, {1}, {1}, 3, 2, 2, 1, {-1}, 2},
      {"no room for a new entry", {1}, {1}, {0}, {1}, {1}, 3, 2, 1, 0, {}, 3},
  };
  for (const Tight &k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<int32_t> ind = k.lind;
    std::vector<double> val = k.lval;
    ind.resize(4);
    val.resize(4);
    int nlin = static_cast<int>(k.lind.size());
    double lb[2] = {0, 0}, ub[2] = {1, k.yub}, rhs = k.rhs, work = 0;
    int32_t cols[2];
    double nl[2], nu[2];
    QuadChangeList out{0, cols, nl, nu};
    Scratch s(2);
    int infeasible = -1, changes = -1;
    propquadrow(lb, ub, "BC", 1, k.lincap, &nlin, ind.data(), val.data(), 1e30, 1e-6, 1.0,
                static_cast<int>(k.qrow.size()), k.qrow.data(), k.qcol.data(), k.qval.data(), &rhs, &s.q, &infeasible,
                nullptr, &out, &changes, &work);
    EXPECT_EQ(infeasible, 0);
    EXPECT_EQ(changes, k.changes);
    EXPECT_NEAR(rhs, k.newrhs, 1e-12);
    std::vector<double> x0;
    for (int t = 0; t < nlin; t++)
      if (ind[t] == 0) x0.push_back(val[t]);
    ASSERT_EQ(x0.size(), k.x0coef.size());
    if (!x0.empty()) {
      EXPECT_NEAR(x0[0], k.x0coef[0], 1e-12);
    }
    EXPECT_TRUE(s.zero());
  }
}
