// Outer approximation of quadratic rows: the gradient of a row, tangent
// cuts of convex rows, of rows whose first term is a concave square or a
// product, the square-root form of a pure quadratic part and the moves
// onto the boundary; the cuts of the recognised row forms (with the
// hyperbola cut refused on columns that may be negative); the tangents of
// square bilinear rows; and the separator over a record with quadratic
// rows in both modes. Every cut is checked on a grid of points that meet
// the row.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cuts/qcouter.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/pdata.h"
#include "node/node.h"
#include "nodefixture.h"
#include "runtime/vtime.h"

using namespace tvk;

namespace {

struct Row {
  std::vector<int32_t> lind;
  std::vector<double> lval;
  std::vector<int32_t> qi, qj;
  std::vector<double> qv;
  double b = 0;
  QRowView view() const {
    return QRowView{static_cast<int>(lind.size()), lind.data(), lval.data(), static_cast<int>(qi.size()),
                    qi.data(),  qj.data(), qv.data(), b};
  }
};

struct Scratch {
  int n;
  std::vector<int32_t> ind, touched;
  std::vector<double> val, acc, wpt;
  explicit Scratch(int cols)
      : n(cols), ind(2 * cols), touched(cols), val(2 * cols), acc(cols, QC_EMPTY), wpt(cols, 0.0) {}
  QcCut cut() { return QcCut{0, ind.data(), val.data(), 0, 0}; }
};

std::map<int, double> coefs(const QcCut &c) {
  std::map<int, double> m;
  for (int k = 0; k < c.cnt; k++) m[c.ind[k]] += c.val[k];
  return m;
}

double act(const QcCut &c, const std::vector<double> &x) {
  double a = 0;
  for (int k = 0; k < c.cnt; k++) a += c.val[k] * x[c.ind[k]];
  return a;
}

// Every point of a grid over the box [lo, hi] (integer columns at integer
// values only) that satisfies feasible must satisfy the cut.
void holdsongrid(const QcCut &c, const std::vector<double> &lo, const std::vector<double> &hi, const char *types,
                 const std::function<bool(const std::vector<double> &)> &feasible) {
  int n = static_cast<int>(lo.size());
  std::vector<double> x(lo);
  const int steps = 24;
  std::vector<int> at(n, 0);
  for (;;) {
    for (int j = 0; j < n; j++) {
      bool integer = types && types[j] != 'C';
      int s = integer ? static_cast<int>(hi[j] - lo[j]) : steps;
      x[j] = s == 0 ? lo[j] : lo[j] + (hi[j] - lo[j]) * at[j] / s;
    }
    if (feasible(x)) {
      ASSERT_LE(act(c, x), c.rhs + 1e-7 * (1 + std::fabs(c.rhs))) << "at " << x[0] << ", " << (n > 1 ? x[1] : 0);
    }
    int j = 0;
    for (; j < n; j++) {
      bool integer = types && types[j] != 'C';
      int s = integer ? static_cast<int>(hi[j] - lo[j]) : steps;
      if (at[j] < s) {
        at[j]++;
        break;
      }
      at[j] = 0;
    }
    if (j == n) return;
  }
}

}  // namespace

TEST(QcOuter, GradientOfLinearPartAndTerms) {
  // 3 x0 + 2 x0 x1 + x1^2 at (1, 2): (3 + 4, 2 + 4); x2 untouched.
  Row r{{0}, {3}, {0, 1}, {1, 1}, {2, 1}, 0};
  std::vector<double> x = {1, 2, 5}, acc(3, QC_EMPTY);
  std::vector<int32_t> touched(3);
  int nt = 0;
  qrowgradient(1, r.lind.data(), r.lval.data(), 2, r.qi.data(), r.qj.data(), r.qv.data(), x.data(), acc.data(),
               touched.data(), &nt);
  ASSERT_EQ(nt, 2);
  EXPECT_EQ(touched[0], 0);
  EXPECT_EQ(touched[1], 1);
  EXPECT_EQ(acc[0], 7);
  EXPECT_EQ(acc[1], 6);
  EXPECT_EQ(acc[2], QC_EMPTY);
  EXPECT_EQ(qrowvalue(r.view(), x.data()), 3 + 4 + 4);
}

TEST(QcOuter, TangentCutsHoldAndCutThePointOff) {
  struct Case {
    const char *what;
    Row row;
    std::vector<double> x, lo, hi;
    std::map<int, double> expect;  // the cut scaled to this (empty: not checked)
    double rhs;
  } cases[] = {
      // x0^2 + x1^2 <= 1 at (1, 1): the square-root form gives the
      // tangent at (1/sqrt2, 1/sqrt2), x0 + x1 <= sqrt2, not 2x0 + 2x1 <= 3.
      {"pure convex quadratic part", {{}, {}, {0, 1}, {0, 1}, {1, 1}, 1}, {1, 1}, {-1.5, -1.5}, {1.5, 1.5},
       {{0, 1}, {1, 1}}, std::sqrt(2.0)},
      // x0^2 - x1 <= 0 at (2, 1): the gradient cut 4x0 - x1 <= 4, moved
      // onto the parabola and deepened.
      {"convex row with a linear part", {{1}, {-1}, {0}, {0}, {1}, 0}, {2, 1}, {-3, 0}, {3, 9}, {}, 0},
      // -x1^2 + x0^2 <= 0 with x1 >= 0 at (1, 1/2): the tangent x0 <= x1
      // at the boundary point (1, 1).
      {"concave first square", {{}, {}, {1, 0}, {1, 0}, {-1, 1}, 0}, {1, 0.5}, {-3, 0}, {3, 3}, {{0, 1}, {1, -1}},
       0},
      // -x0 x1 <= -1 on the positive quadrant at (1/2, 1/2): the tangent
      // x0 + x1 >= 2 at (1, 1).
      {"product first term", {{}, {}, {0}, {1}, {-1}, -1}, {0.5, 0.5}, {0, 0}, {4, 4}, {{0, -1}, {1, -1}}, -2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Scratch S(2);
    QcCut cut = S.cut();
    TVKenv *henv = nullptr;
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
    Env *env = reinterpret_cast<Env *>(henv);
    QRowView v = c.row.view();
    ASSERT_EQ(qctangentcut(env, c.lo.data(), c.hi.data(), v, 1e-4, c.x.data(), S.wpt.data(), S.acc.data(),
                           S.touched.data(), &cut),
              1);
    for (double a : S.acc) EXPECT_EQ(a, QC_EMPTY);
    EXPECT_GT(act(cut, c.x), cut.rhs + 1e-3);
    double amax = 0;
    for (int k = 0; k < cut.cnt; k++) amax = std::max(amax, std::fabs(cut.val[k]));
    EXPECT_NEAR(cut.relviol, (act(cut, c.x) - cut.rhs) / amax, 1e-12);
    if (!c.expect.empty()) {
      std::map<int, double> m = coefs(cut);
      ASSERT_EQ(m.size(), c.expect.size());
      double s = m.begin()->second / c.expect.begin()->second;
      ASSERT_GT(s, 0);
      for (auto [j, a] : c.expect) EXPECT_NEAR(m[j] / s, a, 1e-9);
      EXPECT_NEAR(cut.rhs / s, c.rhs, 1e-9);
    }
    holdsongrid(cut, c.lo, c.hi, nullptr, [&](const std::vector<double> &p) {
      return qrowvalue(v, p.data()) <= c.row.b;
    });
    TVKfreeenv(henv);
  }
}

TEST(QcOuter, RefinedCutIsDeeperAndRowsBarelyViolatedGetNone) {
  TVKenv *henv = nullptr;
  ASSERT_EQ(TVKemptyenv(&henv), 0);
  ASSERT_EQ(TVKstartenv(henv), 0);
  Env *env = reinterpret_cast<Env *>(henv);
  Row r{{1}, {-1}, {0}, {0}, {1}, 0};  // x0^2 <= x1
  std::vector<double> lo = {-3, 0}, hi = {3, 9}, x = {2, 1};
  Scratch S(2);
  QcCut cut = S.cut();
  ASSERT_EQ(qctangentcut(env, lo.data(), hi.data(), r.view(), 1e-4, x.data(), S.wpt.data(), S.acc.data(),
                         S.touched.data(), &cut),
            1);
  // The plain gradient cut 4 x0 - x1 <= 4 lies 9/17 (squared) from x.
  double n2 = 0;
  for (int k = 0; k < cut.cnt; k++) n2 += cut.val[k] * cut.val[k];
  double d = act(cut, x) - cut.rhs;
  EXPECT_GT(d * d / n2, 1.05 * 9.0 / 17.0);
  // The final cut touches the parabola: max over x0 of a0 x0 - a1 x0^2 is rhs.
  std::map<int, double> m = coefs(cut);
  ASSERT_LT(m[1], 0);
  EXPECT_NEAR(m[0] * m[0] / (-4 * m[1]), cut.rhs, 1e-6 * (1 + std::fabs(cut.rhs)));
  // A point violating the row by less than the tolerance gives no cut.
  std::vector<double> y = {1, 1 - 5e-5};
  EXPECT_EQ(qctangentcut(env, lo.data(), hi.data(), r.view(), 1e-4, y.data(), S.wpt.data(), S.acc.data(),
                         S.touched.data(), &cut),
            0);
  TVKfreeenv(henv);
}

TEST(QcOuter, SpecialFormCuts) {
  struct Case {
    const char *what;
    int code;
    Row row;
    std::string types;
    std::vector<double> x, lo, hi;
    std::vector<int32_t> linked;
    int made;
    std::map<int, double> expect;
    double rhs;
    std::function<bool(const std::vector<double> &)> feasible;
  };
  auto hyper = [](const std::vector<double> &p) { return p[0] * p[1] >= 2 - 1e-12; };
  Case cases[] = {
      // y <= w / (1 + w), continuous w at 1: tangent y - w/4 <= 1/4.
      {"saturation, continuous", 1, {{0, 1}, {1, -1}, {}, {}, {}, 0}, "CC", {0.6, 1}, {0, 0}, {1, 4}, {}, 1,
       {{0, 1}, {1, -0.25}}, 0.25, [](const std::vector<double> &p) { return p[0] <= p[1] / (1 + p[1]) + 1e-12; }},
      // Integer w at 1.5: the secant through 1 and 2.
      {"saturation, integer", 1, {{0, 1}, {1, -1}, {}, {}, {}, 0}, "CI", {0.7, 1.5}, {0, 0}, {1, 4}, {}, 1,
       {{0, 1}, {1, 0.5 - 2.0 / 3}}, 0.5 + (0.5 - 2.0 / 3), [](const std::vector<double> &p) {
         return p[0] <= p[1] / (1 + p[1]) + 1e-12;
       }},
      // x y >= 2, x integer in [0, 5]: x >= 1 below 1, else the secant
      // x + y >= 3 through (1, 2) and (2, 1).
      {"hyperbola below one", 4, {{}, {}, {0}, {1}, {-1}, -2}, "IC", {0.5, 1}, {0, 0}, {5, 10}, {}, 1, {{0, -1}},
       -1, hyper},
      {"hyperbola secant", 4, {{}, {}, {0}, {1}, {-1}, -2}, "IC", {1.5, 1}, {0, 0}, {5, 10}, {}, 1,
       {{0, -1}, {1, -1}}, -3, hyper},
      // With x in [-3, 3] the point (-1, -2) meets x y >= 2, and both x >= 1
      // and the secant would cut it off: no cut.
      {"hyperbola on columns that may be negative", 4, {{}, {}, {0}, {1}, {-1}, -2}, "IC", {0.5, 1}, {-3, -3},
       {3, 3}, {}, 0, {}, 0, hyper},
      {"hyperbola with the continuous column negative", 4, {{}, {}, {0}, {1}, {-1}, -2}, "IC", {1.5, 1}, {0, -3},
       {5, 3}, {}, 0, {}, 0, hyper},
      // 2 x^2 - y <= 0: tangent at 1.5, secant through 1 and 2 for integer x.
      {"parabola, continuous", 5, {{1}, {-1}, {0}, {0}, {2}, 0}, "CC", {1.5, 1}, {-3, 0}, {3, 20}, {}, 1,
       {{0, 6}, {1, -1}}, 4.5, [](const std::vector<double> &p) { return 2 * p[0] * p[0] <= p[1]; }},
      {"parabola, integer", 5, {{1}, {-1}, {0}, {0}, {2}, 0}, "IC", {1.5, 1}, {-3, 0}, {3, 20}, {}, 1,
       {{0, 6}, {1, -1}}, 4, [](const std::vector<double> &p) { return 2 * p[0] * p[0] <= p[1]; }},
      // With x linked to z (column 2): the right-hand side moves onto z.
      {"parabola with a linked column", 6, {{1}, {-1}, {0}, {0}, {2}, 0}, "CCB", {1.5, 1, 1}, {-3, 0, 1},
       {3, 20, 1}, {2, -1, -1}, 1, {{0, 6}, {1, -1}, {2, -4.5}}, 0,
       [](const std::vector<double> &p) { return 2 * p[0] * p[0] <= p[1]; }},
      // -x y + 4 z^2 <= 0 with z binary at (1, 1, 1): tangent point (2, 2).
      {"product against a binary square", 8, {{}, {}, {0, 2}, {1, 2}, {-1, 4}, 0}, "CCB", {1, 1, 1}, {0, 0, 0},
       {6, 6, 1}, {}, 1, {{0, -2}, {1, -2}, {2, 8}}, 0,
       [](const std::vector<double> &p) { return -p[0] * p[1] + 4 * p[2] * p[2] <= 1e-12; }},
      {"unknown code", 3, {{}, {}, {0}, {1}, {-1}, -2}, "IC", {0.5, 1}, {0, 0}, {5, 10}, {}, 0, {}, 0, hyper},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Scratch S(3);
    QcCut cut = S.cut();
    int made = qcspecialcut(c.lo.data(), c.types.data(), c.linked.empty() ? nullptr : c.linked.data(), c.row.view(),
                            c.x.data(), c.code, 0, &cut);
    ASSERT_EQ(made, c.made);
    if (!made) continue;
    std::map<int, double> m = coefs(cut);
    ASSERT_EQ(m.size(), c.expect.size());
    for (auto [j, a] : c.expect) EXPECT_NEAR(m[j], a, 1e-12);
    EXPECT_NEAR(cut.rhs, c.rhs, 1e-12);
    holdsongrid(cut, c.lo, c.hi, c.types.data(), c.feasible);
  }
}

TEST(QcOuter, SquareBilinearRowsOnTheirConvexSide) {
  struct Case {
    const char *what;
    double c;
    char sense;
    double r;
    std::vector<double> x;
    int made;
  } cases[] = {
      // 2 x0^2 + x1 <= 3 at (2, 1): violated by 6.
      {"'<' with a positive square", 2, '<', 3, {2, 1}, 1},
      // -2 x0^2 - x1 >= -3, the same row negated.
      {"'>' with a negative square", -2, '>', -3, {2, 1}, 1},
      {"'=' takes the convex side", 2, '=', 3, {2, 1}, 1},
      {"'<' with a negative square is not convex", -2, '<', 3, {2, 1}, 0},
      // 2 x0^2 + x1 <= 2.95 at (1, 1): violated by 0.05 only.
      {"violation of 0.1 or less", 2, '<', 2.95, {1, 1}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Scratch S(2);
    QcCut cut = S.cut();
    int32_t lind[] = {1};
    double lval[] = {c.sense == '>' ? -1.0 : 1.0};
    double work = 0;
    int made = squarebilincut(c.c, c.sense, 1, lind, lval, 0, c.r, c.x.data(), &work, &cut);
    ASSERT_EQ(made, c.made);
    // 3 units per linear entry of a row on its convex side.
    EXPECT_EQ(work, c.sense == '<' && c.c < 0 ? 0.0 : 3.0);
    if (!made) continue;
    // The tangent 8 x0 + x1 <= 3 + 8 of 2 x0^2 + x1 <= 3 at x0 = 2.
    std::map<int, double> m = coefs(cut);
    EXPECT_NEAR(m[0], 8, 1e-12);
    EXPECT_NEAR(m[1], 1, 1e-12);
    EXPECT_NEAR(cut.rhs, 11, 1e-12);
  }
}

struct QcSepTest : CutNodeTest {
  // x0^2 + x1^2 <= 1 and -x0 x1 <= -1/4 over [-2, 2]^2, beside one linear row.
  void make() {
    // The record refuses quadratic rows at set-up, so they join its model
    // afterwards.
    TVKmodel *h = load(1, 2, {1, 1}, "<", {10}, {}, {-2, -2}, {2, 2}, "CC");
    w = record(h);
    ASSERT_NE(w, nullptr);
    TVKmodel *p = reinterpret_cast<TVKmodel *>(w->model);
    int qi[] = {0, 1}, qj[] = {0, 1}, pi[] = {0}, pj[] = {1};
    double qv[] = {1, 1}, pv[] = {-1};
    ASSERT_EQ(TVKaddqconstr(p, 0, nullptr, nullptr, 2, qi, qj, qv, '<', 1, nullptr), 0);
    ASSERT_EQ(TVKaddqconstr(p, 0, nullptr, nullptr, 1, pi, pj, pv, '<', -0.25, nullptr), 0);
    ASSERT_EQ(TVKupdatemodel(p), 0);
    ASSERT_EQ(w->model->pdata->numqconstrs, 2);
    newpools();
    if (HasFatalFailure()) return;
    newnode(ASROOT);
  }
  // The queued cuts, as views into held.
  std::vector<QcCut> separate(std::vector<double> x, int mode, int *count, double *work) {
    clearqueue();
    WorkCounter counter{};
    workcounterinit(&counter, 0);
    *count = 0;
    EXPECT_EQ(sepqcouter(node, w, x.data(), mode, 0, count, work, 1e-4, 1e-6, 0, &counter), 0);
    std::vector<Cut> got = queued(17);
    held.assign(got.size(), {});
    std::vector<QcCut> cuts;
    for (size_t k = 0; k < got.size(); k++) {
      EXPECT_EQ(got[k].rank, 1);
      Held &h = held[k];
      for (auto [j, a] : got[k].coef) {
        h.ind.push_back(j);
        h.val.push_back(a);
      }
      cuts.push_back(QcCut{static_cast<int>(h.ind.size()), h.ind.data(), h.val.data(), got[k].rhs, 0});
    }
    return cuts;
  }
  struct Held {
    std::vector<int32_t> ind;
    std::vector<double> val;
  };
  std::vector<Held> held;
};

TEST_F(QcSepTest, ViolatedRowsInModeTwoEveryRowOnItsBoundaryInModeThree) {
  make();
  auto feasible = [](const std::vector<double> &p) {
    return p[0] * p[0] + p[1] * p[1] <= 1 && p[0] * p[1] >= 0.25;
  };
  std::vector<double> lo = {-2, -2}, hi = {2, 2};
  // (1, 1) violates the disc only: one cut, x0 + x1 <= sqrt2.
  int count = 0;
  double work = 0;
  std::vector<QcCut> cuts = separate({1, 1}, 2, &count, &work);
  ASSERT_EQ(count, 1);
  ASSERT_EQ(cuts.size(), 1u);
  EXPECT_NEAR(cuts[0].rhs / cuts[0].val[0], std::sqrt(2.0), 1e-9);
  // 5 per row, column and nonzero of the quadratic rows.
  EXPECT_EQ(work, 5.0 * (2 + 2 + 3));
  holdsongrid(cuts[0], lo, hi, nullptr, feasible);
  // A point inside both rows: nothing in mode 2; in mode 3 the tangent at
  // the disc's boundary on the ray through the point (the hyperbola's
  // quadratic part is negative there, so that row is left).
  cuts = separate({0.6, 0.6}, 2, &count, &work);
  EXPECT_EQ(count, 0);
  cuts = separate({0.6, 0.6}, 3, &count, &work);
  ASSERT_EQ(count, 1);
  ASSERT_EQ(cuts.size(), 1u);
  for (const QcCut &c : cuts) holdsongrid(c, lo, hi, nullptr, feasible);
  std::vector<double> onto = {std::sqrt(0.5), std::sqrt(0.5)};
  EXPECT_NEAR(act(cuts[0], onto), cuts[0].rhs, 1e-9);
}
