// The closed-form solve of one knapsack row with hyperbolic pairs
// x y >= r: the shapes it takes and leaves, the unconstrained and the
// row-bound optimum (worked out by hand from the optimality conditions:
// x = sqrt(c_y r / (c_x + lambda a)), y = r / x), pairs whose product
// bound is zero, and whole solves through the public API.
#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "prepfixture.h"
#include "presolve/presolvequad.h"
#include "presolve/redlog.h"
#include "qcpmodel.h"

namespace {

using tvk::PresolveModel;
using tvktest::QcRow;

// x y >= r as the public call takes it.
QcRow product(int x, int y, double r) { return {{}, {{x, y, 1.0}}, '>', r}; }

struct Hyper : PrepTest {
  tvk::Env *penv = nullptr;

  // One row over the columns with the given coefficients (0: not in the
  // row), costs, bounds [lb, ub] and quadratic constraints.
  PresolveModel *model(const std::vector<double> &row, char sense, double rhs, const std::vector<double> &obj,
                       const std::vector<QcRow> &qcs, std::vector<double> lb = {}, std::vector<double> ub = {},
                       bool compressed = false) {
    int n = static_cast<int>(obj.size());
    if (lb.empty()) lb.assign(n, 0.0);
    if (ub.empty()) ub.assign(n, 1e30);
    tvktest::Lin lin;
    for (int j = 0; j < n; j++)
      if (row[j] != 0) lin.emplace_back(j, row[j]);
    TVKmodel *h = tvktest::buildqcp(env, "hyper", obj, lb, ub, "", {}, {{lin, {sense, rhs}}}, qcs);
    if (!h) return nullptr;
    owned.push_back(h);
    penv = E(h);
    PresolveModel *pm = compressed ? build(h, 0) : linkedwork(h, 0);
    if (pm && compressed && !pm->compressed) {
      ADD_FAILURE() << "the build did not give the compressed form";
      return nullptr;
    }
    return pm;
  }
};

// Column j left the model through a fixing record at v (within tol); the
// record holds the value in either storage form.
bool fixedat(const PresolveModel *pm, int j, double v, double tol) {
  if (pm->colcnt[j] >= 0) return false;
  for (const tvk::ReductionRec *r = pm->loghead; r; r = r->next) {
    if (r->type != tvk::RED_FIXCOL) continue;
    const auto *f = static_cast<const tvk::RedFixCol *>(r->payload);
    if (f->col == j) return std::fabs(f->val - v) <= tol;
  }
  return false;
}

// The value of the fixing record of column j (NaN when there is none).
double fixval(const PresolveModel *pm, int j) {
  for (const tvk::ReductionRec *r = pm->loghead; r; r = r->next)
    if (r->type == tvk::RED_FIXCOL && static_cast<const tvk::RedFixCol *>(r->payload)->col == j)
      return static_cast<const tvk::RedFixCol *>(r->payload)->val;
  return std::nan("");
}

int livecols(const PresolveModel *pm) {
  int c = 0;
  for (int j = 0; j < pm->ncols; j++) c += pm->colcnt[j] >= 0;
  return c;
}

int liveqcs(const PresolveModel *pm) {
  int c = 0;
  for (int k = 0; k < pm->nqc; k++) c += pm->qcqend[k] > pm->qcqbeg[k] || pm->qclinend[k] > pm->qclinbeg[k];
  return c;
}

// Columns x1, x2, y1, y2; x1 + x2 <= side; costs 1, 1, 4, 9; x1 y1 >= 1,
// x2 y2 >= 1. Alone each pair costs x + k / x with k = 4 and 9, so x1 = 2,
// x2 = 3 (sum 5). Below 5 the row binds: x_i = sqrt(k_i / (1 + lambda)),
// (2 + 3) / sqrt(1 + lambda) = side.
TEST_F(Hyper, SolvesTheRowInClosedForm) {
  struct Case {
    const char *what;
    double side;
    bool compressed;
    double x1, x2;
  } cases[] = {
      {"the unconstrained optimum fits", 10, false, 2, 3},
      {"the unconstrained optimum fits, compressed form", 10, true, 2, 3},
      {"the row binds: 5 / sqrt(1 + lambda) = 4", 4, false, 1.6, 2.4},
      {"the row binds, compressed form", 4, true, 1.6, 2.4},
      {"a tight row: 5 / sqrt(1 + lambda) = 0.5", 0.5, false, 0.2, 0.3},
  };
  for (const Case &c : cases) {
    PresolveModel *pm = model({1, 1, 0, 0}, '<', c.side, {1, 1, 4, 9}, {product(0, 2, 1), product(1, 3, 1)}, {}, {},
                              c.compressed);
    ASSERT_NE(pm, nullptr) << c.what;
    int rowsdel = pm->nrowsdel, qcdel = pm->nqcdel;
    ASSERT_EQ(tvk::prepqchyperbolic(penv, pm), 0) << c.what;
    const double tol = 1e-5;
    EXPECT_TRUE(fixedat(pm, 0, c.x1, tol)) << c.what << ": x1 = " << fixval(pm, 0);
    EXPECT_TRUE(fixedat(pm, 1, c.x2, tol)) << c.what << ": x2 = " << fixval(pm, 1);
    EXPECT_TRUE(fixedat(pm, 2, 1 / c.x1, tol)) << c.what << ": y1 = " << fixval(pm, 2);
    EXPECT_TRUE(fixedat(pm, 3, 1 / c.x2, tol)) << c.what << ": y2 = " << fixval(pm, 3);
    // The products hold exactly and the row within the tolerance.
    EXPECT_NEAR(fixval(pm, 0) * fixval(pm, 2), 1.0, 1e-12) << c.what;
    EXPECT_NEAR(fixval(pm, 1) * fixval(pm, 3), 1.0, 1e-12) << c.what;
    EXPECT_LE(fixval(pm, 0) + fixval(pm, 1), c.side + 1e-6) << c.what;
    EXPECT_LT(pm->rowcnt[0], 0) << c.what;
    EXPECT_EQ(pm->nrowsdel, rowsdel + 1) << c.what;
    EXPECT_EQ(pm->nqcdel, qcdel + 2) << c.what;
    EXPECT_EQ(liveqcs(pm), 0) << c.what;
    double cost = c.x1 + c.x2 + 4 / c.x1 + 9 / c.x2;
    EXPECT_NEAR(pm->objconst, cost, 1e-5) << c.what;
  }
}

// Columns outside the row: an unpaired one goes to its lower bound, a
// pair with neither column in the row to its own optimum, an unpaired row
// column to 0.
TEST_F(Hyper, ColumnsOutsideTheRowAndUnpairedRowColumns) {
  // x1 (row, pair with y1), z (row, unpaired), u (unpaired, no row),
  // p, q (pair outside the row: 2 p + 8 q with p q >= 2: p = sqrt(8 * 2 / 2)
  // = 2 * sqrt(2), q = 2 / p).
  enum { X1, Y1, Z, U, P, Q };
  PresolveModel *pm =
      model({1, 0, 3, 0, 0, 0}, '<', 10, {1, 4, 5, 7, 2, 8}, {product(X1, Y1, 1), product(P, Q, 2)});
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(tvk::prepqchyperbolic(penv, pm), 0);
  const double p = 2 * std::sqrt(2.0);
  EXPECT_TRUE(fixedat(pm, X1, 2, 1e-9));
  EXPECT_TRUE(fixedat(pm, Y1, 0.5, 1e-9));
  EXPECT_TRUE(fixedat(pm, Z, 0, 0));
  EXPECT_TRUE(fixedat(pm, U, 0, 0));
  EXPECT_TRUE(fixedat(pm, P, p, 1e-12));
  EXPECT_TRUE(fixedat(pm, Q, 2 / p, 1e-12));
  EXPECT_EQ(livecols(pm), 0);
  EXPECT_EQ(liveqcs(pm), 0);
  EXPECT_NEAR(pm->objconst, 2 + 4 * 0.5 + 2 * p + 8 * 2 / p, 1e-9);
}

// x y >= 0 holds wherever both columns are nonnegative, so with positive
// costs both belong at 0 (the closed form would give y = 0 / 0).
TEST_F(Hyper, AZeroProductBoundPutsBothColumnsAtZero) {
  struct Case {
    const char *what;
    std::vector<double> row;
  } cases[] = {
      {"pair outside the row", {0, 0, 1}},
      {"pair in the row", {1, 0, 1}},
  };
  for (const Case &c : cases) {
    // Columns x, y, w; x y >= 0; w alone in the row (or with x).
    PresolveModel *pm = model(c.row, '<', 6, {3, 5, 1}, {product(0, 1, 0)});
    ASSERT_NE(pm, nullptr) << c.what;
    ASSERT_EQ(tvk::prepqchyperbolic(penv, pm), 0) << c.what;
    for (int j = 0; j < 3; j++) {
      EXPECT_TRUE(fixedat(pm, j, 0, 0)) << c.what << ": column " << j << " at " << fixval(pm, j);
    }
    EXPECT_EQ(liveqcs(pm), 0) << c.what;
    EXPECT_EQ(pm->objconst, 0) << c.what;
  }
}

// Models of another shape are left exactly as they are.
TEST_F(Hyper, OtherShapesAreLeftAlone) {
  struct Case {
    const char *what;
    std::vector<double> row;
    char sense;
    double side;
    std::vector<double> obj, lb, ub;
    std::vector<QcRow> qcs;
  } cases[] = {
      {"a negative row coefficient", {1, 0, -1, 0}, '<', 10, {1, 4, 1, 9}, {}, {},
       {product(0, 1, 1), product(2, 3, 1)}},
      {"a finite upper bound", {1, 1, 0, 0}, '<', 10, {1, 1, 4, 9}, {}, {1e30, 1e30, 1e30, 50},
       {product(0, 2, 1), product(1, 3, 1)}},
      {"an equality row", {1, 1, 0, 0}, '=', 10, {1, 1, 4, 9}, {}, {}, {product(0, 2, 1), product(1, 3, 1)}},
      {"a negative side", {1, 1, 0, 0}, '<', -1, {1, 1, 4, 9}, {}, {}, {product(0, 2, 1), product(1, 3, 1)}},
      {"a zero cost", {1, 1, 0, 0}, '<', 10, {1, 1, 0, 9}, {}, {}, {product(0, 2, 1), product(1, 3, 1)}},
      {"a positive lower bound", {1, 1, 0, 0}, '<', 10, {1, 1, 4, 9}, {0, 0, 0.5, 0}, {},
       {product(0, 2, 1), product(1, 3, 1)}},
      {"both columns of a pair in the row", {1, 1, 0, 0}, '<', 10, {1, 1, 4, 9}, {}, {},
       {product(0, 1, 1), product(2, 3, 1)}},
      {"a column in two pairs", {1, 1, 0, 0}, '<', 10, {1, 1, 4, 9}, {}, {}, {product(0, 2, 1), product(1, 2, 1)}},
      {"a product bounded above (x y <= 1)", {1, 1, 0, 0}, '<', 10, {1, 1, 4, 9}, {}, {},
       {product(0, 2, 1), {{}, {{1, 3, 1.0}}, '<', 1}}},
      {"a linear part", {1, 1, 0, 0}, '<', 10, {1, 1, 4, 9}, {}, {},
       {product(0, 2, 1), {{{3, 1.0}}, {{1, 3, 1.0}}, '>', 1}}},
      {"a square term", {1, 1, 0, 0}, '<', 10, {1, 1, 4, 9}, {}, {}, {product(0, 2, 1), {{}, {{1, 1, 1.0}}, '>', 1}}},
  };
  for (const Case &c : cases) {
    PresolveModel *pm = model(c.row, c.sense, c.side, c.obj, c.qcs, c.lb, c.ub);
    ASSERT_NE(pm, nullptr) << c.what;
    std::vector<double> lb(pm->lb, pm->lb + pm->ncols), ub(pm->ub, pm->ub + pm->ncols);
    std::vector<int32_t> cnt(pm->colcnt, pm->colcnt + pm->ncols);
    int nqc = liveqcs(pm), rows = pm->nrowsdel;
    ASSERT_EQ(tvk::prepqchyperbolic(penv, pm), 0) << c.what;
    EXPECT_EQ(std::vector<double>(pm->lb, pm->lb + pm->ncols), lb) << c.what;
    EXPECT_EQ(std::vector<double>(pm->ub, pm->ub + pm->ncols), ub) << c.what;
    EXPECT_EQ(std::vector<int32_t>(pm->colcnt, pm->colcnt + pm->ncols), cnt) << c.what;
    EXPECT_EQ(liveqcs(pm), nqc) << c.what;
    EXPECT_EQ(pm->nrowsdel, rows) << c.what;
    EXPECT_GE(pm->rowcnt[0], 0) << c.what;
  }
}

// A pair whose weight c_y r is too small for the closed form: the solve
// gives up, the row stays with that pair, and what was fixed before (the
// pair outside the row, the unpaired row column) stays fixed with its
// constraint gone.
TEST_F(Hyper, GivingUpKeepsTheRowAndTheEarlierFixes) {
  // x y >= 1e-12 with c_y = 0.01: weight 1e-14. z in the row unpaired;
  // p q >= 1 outside the row at p = q = 1.
  enum { X, Y, Z, P, Q };
  PresolveModel *pm = model({1, 0, 1, 0, 0}, '<', 10, {1, 0.01, 1, 1, 1}, {product(X, Y, 1e-12), product(P, Q, 1)});
  ASSERT_NE(pm, nullptr);
  int rowsdel = pm->nrowsdel;
  ASSERT_EQ(tvk::prepqchyperbolic(penv, pm), 0);
  EXPECT_EQ(pm->rowcnt[0], 1);  // x alone is left in the row
  EXPECT_EQ(pm->nrowsdel, rowsdel);
  EXPECT_EQ(pm->colcnt[X], 1);
  EXPECT_EQ(pm->colcnt[Y], 0);
  EXPECT_TRUE(fixedat(pm, Z, 0, 0));
  EXPECT_TRUE(fixedat(pm, P, 1, 1e-12));
  EXPECT_TRUE(fixedat(pm, Q, 1, 1e-12));
  ASSERT_EQ(liveqcs(pm), 1);
  for (int k = 0; k < pm->nqc; k++)
    if (pm->qcqend[k] > pm->qcqbeg[k]) {
      int p = pm->qcqbeg[k];
      EXPECT_EQ(std::min(pm->qcqrow[p], pm->qcqcol[p]), X);
      EXPECT_EQ(std::max(pm->qcqrow[p], pm->qcqcol[p]), Y);
    }
}

// ---- Whole solves ----------------------------------------------------------------

struct HyperSolve : PrepTest {
  std::string log;
  static int capture(char *msg, void *data) {
    static_cast<std::string *>(data)->append(msg);
    return 0;
  }
};

// The model of the closed-form case through the public API, defaults: the
// presolve solves it and the answer is the hand optimum.
TEST_F(HyperSolve, ReachesTheHandOptimum) {
  struct Case {
    double side, x1, x2;
  } cases[] = {{10, 2, 3}, {4, 1.6, 2.4}};
  for (const Case &c : cases) {
    TVKmodel *h = tvktest::buildqcp(env, "hyper", {1, 1, 4, 9}, {0, 0, 0, 0}, {1e30, 1e30, 1e30, 1e30}, "", {},
                                    {{{{0, 1.0}, {1, 1.0}}, {'<', c.side}}}, {product(0, 2, 1), product(1, 3, 1)});
    ASSERT_NE(h, nullptr);
    owned.push_back(h);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "LogToConsole", 0), 0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "OutputFlag", 1), 0);
    ASSERT_EQ(TVKsetlogcallbackfunc(h, capture, &log), 0);
    ASSERT_EQ(TVKoptimize(h), 0) << TVKgeterrormsg(TVKgetenv(h));
    int st = 0;
    ASSERT_EQ(TVKgetintattr(h, "Status", &st), 0);
    ASSERT_EQ(st, TVK_OPTIMAL) << log;
    double obj = 0, x[4];
    ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &obj), 0);
    ASSERT_EQ(TVKgetdblattrarray(h, "X", 0, 4, x), 0);
    const double want[4] = {c.x1, c.x2, 1 / c.x1, 1 / c.x2};
    for (int j = 0; j < 4; j++) EXPECT_NEAR(x[j], want[j], 1e-5) << "side " << c.side << " column " << j;
    EXPECT_NEAR(obj, c.x1 + c.x2 + 4 / c.x1 + 9 / c.x2, 1e-5) << "side " << c.side;
    EXPECT_NE(log.find("All rows and columns removed"), std::string::npos) << log;
    log.clear();
  }
}

}  // namespace
