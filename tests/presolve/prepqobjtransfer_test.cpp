// Multiples of quadratic equalities added to the objective: the objective
// after the transfer equals the one before at points that meet the
// equality (an independent check of every accepted case), the hand-worked
// shapes of the results, the transfers that are refused, and a whole solve
// through the public API against the hand optimum.
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "prepfixture.h"
#include "presolve/presolvequad.h"
#include "qcpmodel.h"

namespace {

using tvk::PresolveModel;
using Terms = std::vector<std::tuple<int, int, double>>;
using Point = std::vector<double>;

constexpr int X = 0, Y = 1, Z = 2;

// The objective as the caller gave it: linear terms and terms c x_i x_j.
double given(const std::vector<double> &lin, const Terms &q, const Point &v) {
  double s = 0;
  for (size_t j = 0; j < lin.size(); j++) s += lin[j] * v[j];
  for (auto [i, j, c] : q) s += c * v[i] * v[j];
  return s;
}

// The working model's objective at the point.
double working(const PresolveModel *pm, const Point &v) {
  double s = pm->objconst;
  for (int j = 0; j < 3; j++) s += pm->obj[j] * v[j];
  if (!pm->qdiag) return s;
  for (int j = 0; j < 3; j++) {
    s += 0.5 * pm->qdiag[j] * v[j] * v[j];
    for (int e = 0; pm->qbeg && e < pm->qcnt[j]; e++) {
      int k = pm->qind[pm->qbeg[j] + e];
      if (k > j) s += pm->qval[pm->qbeg[j] + e] * v[j] * v[k];
    }
  }
  return s;
}

struct Snapshot {
  std::vector<double> obj, diag, offd;
  double objconst;
  explicit Snapshot(const PresolveModel *pm) : objconst(pm->objconst) {
    for (int j = 0; j < pm->ncols; j++) {
      obj.push_back(pm->obj[j]);
      diag.push_back(pm->qdiag ? pm->qdiag[j] : 0.0);
      for (int e = 0; pm->qbeg && e < pm->qcnt[j]; e++) offd.push_back(pm->qval[pm->qbeg[j] + e]);
    }
  }
  bool operator==(const Snapshot &o) const {
    return obj == o.obj && diag == o.diag && offd == o.offd && objconst == o.objconst;
  }
};

struct ObjTransfer : PrepTest {
  // Columns x, y, z in [-10, 10] and a last column alone in one linear row;
  // objective lin + q; one quadratic equality. MIP mode (z integer keeps it
  // a MIP build), linked.
  PresolveModel *model(const std::vector<double> &lin, const Terms &q, const std::vector<std::pair<int, double>> &elin,
                       const Terms &equad, double rhs) {
    std::vector<double> obj = lin;
    obj.resize(4, 0.0);
    TVKmodel *h = load(1, 4, {0, 0, 0, 1}, "<", {5}, obj, {-10, -10, -10, 0}, {10, 10, 10, 10}, "CCIC");
    for (auto [i, j, c] : q) EXPECT_EQ(TVKaddqpterms(h, 1, &i, &j, &c), 0);
    std::vector<int> li, qr, qc;
    std::vector<double> lv, qv;
    for (auto [j, a] : elin) li.push_back(j), lv.push_back(a);
    for (auto [i, j, a] : equad) qr.push_back(i), qc.push_back(j), qv.push_back(a);
    EXPECT_EQ(TVKaddqconstr(h, static_cast<int>(li.size()), li.data(), lv.data(), static_cast<int>(qr.size()),
                            qr.data(), qc.data(), qv.data(), '=', rhs, nullptr),
              0);
    EXPECT_EQ(TVKupdatemodel(h), 0);
    return linkedwork(h, 1);
  }
};

const Terms SQUARED_SUM = {{X, X, 1}, {Y, Y, 1}, {X, Y, 2}};  // (x + y)^2

// Accepted transfers: the objective is unchanged on the equality, and has
// the hand-worked shape.
TEST_F(ObjTransfer, AcceptedTransfersKeepTheObjectiveOnTheEquality) {
  struct Case {
    const char *name;
    std::vector<double> lin;
    Terms q;
    std::vector<std::pair<int, double>> elin;
    Terms equad;
    double rhs;
    std::vector<Point> onequality;
    double dx, dy, constant;  // squares and constant after the transfer
    bool quadleft;
    int vanished;
  } cases[] = {
      // K = -1 cancels the product: x^2 + y^2 + 1.
      {"product cancels", {}, SQUARED_SUM, {}, {{X, Y, 2}}, 1,
       {{1, 0.5, 0}, {2, 0.25, 0}, {-1, -0.5, 0}, {0.5, 1, 0}}, 2, 2, 1, true, 1},
      // K = -1 from both squares: the constant 3 alone.
      {"difference of squares", {}, {{X, X, 1}, {Y, Y, -1}}, {}, {{X, X, 1}, {Y, Y, -1}}, 3,
       {{2, 1, 0}, {-2, 1, 0}, {2, -1, 0}, {std::sqrt(12.0), 3, 0}}, 0, 0, 3, false, 2},
      // The linear part moves too: x^2 + y^2 + y - 3x + 1.
      {"linear part", {0, 1, 0}, SQUARED_SUM, {{X, 3}}, {{X, Y, 2}}, 1,
       {{1, -1, 0}, {0.5, -0.5, 0}, {2, -1.25, 0}}, 2, 2, 1, true, 1},
      // A non-convex objective takes a transfer that leaves a product:
      // x^2 - y^2 + xy - (x^2 - y^2 - 3) = xy + 3.
      {"non-convex keeps a product", {}, {{X, X, 1}, {Y, Y, -1}, {X, Y, 1}}, {}, {{X, X, 1}, {Y, Y, -1}}, 3,
       {{2, 1, 0}, {-2, -1, 0}, {2, -1, 0}}, 0, 0, 3, true, 2},
  };
  for (const Case &c : cases) {
    PresolveModel *pm = model(c.lin, c.q, c.elin, c.equad, c.rhs);
    ASSERT_NE(pm, nullptr);
    int del0 = pm->nqobjdel;
    ASSERT_EQ(tvk::prepqobjtransfer(E(owned.back()), pm), 0) << c.name;
    for (const Point &p : c.onequality) {
      Point v = p;
      v.push_back(0);
      EXPECT_NEAR(working(pm, v), given(c.lin, c.q, v), 1e-9) << c.name << " at " << p[0] << ", " << p[1];
    }
    EXPECT_NEAR(pm->objconst, c.constant, 1e-12) << c.name;
    EXPECT_EQ(pm->qdiag != nullptr, c.quadleft) << c.name;
    if (pm->qdiag) {
      EXPECT_NEAR(pm->qdiag[X], c.dx, 1e-12) << c.name;
      EXPECT_NEAR(pm->qdiag[Y], c.dy, 1e-12) << c.name;
    }
    // The squares alone mark their columns; a product keeps both.
    bool prods = pm->qcnt && pm->qcnt[X] > 0;
    EXPECT_EQ((pm->colflags[X] & tvk::PCF_QOBJ) != 0, c.dx != 0 || prods) << c.name;
    EXPECT_EQ((pm->colflags[Y] & tvk::PCF_QOBJ) != 0, c.dy != 0 || prods) << c.name;
    EXPECT_EQ(pm->nqobjdel - del0, c.vanished) << c.name;
  }
}

// Transfers that change nothing.
TEST_F(ObjTransfer, RefusedTransfersChangeNothing) {
  struct Case {
    const char *name;
    Terms q;
    std::vector<std::pair<int, double>> elin;
    Terms equad;
  } cases[] = {
      // z^2 has no objective counterpart.
      {"term the objective lacks", SQUARED_SUM, {}, {{X, Y, 2}, {Z, Z, 1}}},
      // Candidates -2 (product) and -1 (square): K = -1 leaves the product
      // x y in a convex objective, which is not a sum of squares.
      {"convex objective would keep a product", SQUARED_SUM, {}, {{X, Y, 1}, {X, X, 1}}},
      // Every coefficient is too small to give a candidate.
      {"tiny coefficients", SQUARED_SUM, {{X, 1}}, {{X, Y, 1e-7}}},
  };
  for (const Case &c : cases) {
    PresolveModel *pm = model({}, c.q, c.elin, c.equad, 1);
    ASSERT_NE(pm, nullptr);
    Snapshot before(pm);
    int del0 = pm->nqobjdel;
    ASSERT_EQ(tvk::prepqobjtransfer(E(owned.back()), pm), 0) << c.name;
    EXPECT_TRUE(Snapshot(pm) == before) << c.name;
    EXPECT_EQ(pm->nqobjdel, del0) << c.name;
  }
}

// ---- Whole solve -------------------------------------------------------------------

// min 2bx + 2by  s.t.  bx + by - x = 2, x in [-5, 5], y in [0, 5], b
// binary. The equality gives the objective 2(2 + x) on every feasible
// point, and the transfer leaves that linear objective. b = 0 forces
// x = -2 (objective 0); b = 1 forces y = 2 with x free, best at x = -5
// (objective -6). The enumeration below confirms -6 on a grid that holds
// the optimum.
TEST_F(ObjTransfer, WholeSolveMatchesEnumeration) {
  const int B = 2;
  const tvktest::QcRow eq{{{X, -1.0}}, {{B, X, 1.0}, {B, Y, 1.0}}, '=', 2.0};
  TVKmodel *h = tvktest::buildqcp(env, "objtransfer", {0, 0, 0}, {-5, 0, 0}, {5, 5, 1}, "CCB",
                                  {{B, X, 2.0}, {B, Y, 2.0}}, {}, {eq});
  ASSERT_NE(h, nullptr);
  owned.push_back(h);
  double best = 1e100;
  for (int b = 0; b <= 1; b++)
    for (double x = -5; x <= 5; x += 0.25)
      for (double y = 0; y <= 5; y += 0.25)
        if (std::fabs(b * x + b * y - x - 2) <= 1e-12) best = std::min(best, 2 * b * x + 2 * b * y);
  ASSERT_EQ(best, -6);
  ASSERT_EQ(TVKoptimize(h), 0) << TVKgeterrormsg(TVKgetenv(h));
  int st = 0;
  ASSERT_EQ(TVKgetintattr(h, "Status", &st), 0);
  ASSERT_EQ(st, TVK_OPTIMAL);
  double obj = 0, x[3];
  ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &obj), 0);
  ASSERT_EQ(TVKgetdblattrarray(h, "X", 0, 3, x), 0);
  EXPECT_NEAR(obj, best, 1e-6);
  EXPECT_NEAR(x[0], -5, 1e-6);
  EXPECT_NEAR(x[1], 2, 1e-6);
  EXPECT_NEAR(x[2], 1, 1e-6);
}

}  // namespace
