// The network test on small matrices: every answer it gives, and which
// answer wins when a matrix fails in several ways.
#include "netfixture.h"
#include "variants/network.h"

namespace {

using Col = std::vector<std::pair<int, double>>;

struct NetDetect : NetFixture {};

// Every row keeps three rows and mostly varies the base in one place, so a wrong code points at
// the check that misfired. Rows with two defects pin the order: an unbalanced right-hand side
// together with a lower bound of 1 must give 2, not 1, so code 1 also implies balanced supplies.
TEST_F(NetDetect, EachCodeOnATableOfSmallMatrices) {
  const double inf = 1e30;
  // Base: three nodes, arcs 0->1, 1->2, 0->2; two units from node 0 to 2.
  Col a01 = {{0, -1}, {1, 1}}, a12 = {{1, -1}, {2, 1}}, a02 = {{0, -1}, {2, 1}};
  struct Case {
    const char *what;
    int m;
    // Nonzeros must be counted per column, not only in total: the case with three in one column
    // has 3 + 1 + 2 = 6 entries, the same total as a valid three-arc network, and still expects 5.
    std::vector<Col> cols;
    // A finite lower bound, 3 or -1, still leaves a network and gives 1; a lower bound of -1e30
    // makes the column free and gives 4.
    std::vector<double> lb, ub;
    std::string sense;
    // One entry per row, negative where flow leaves: -2, 0, 2 sums to zero and balances, while -2,
    // 0, 3 leaves 1 over and expects 2.
    std::vector<double> rhs;
    int code;
  } cases[] = {
      {"a network", 3, {a01, a12, a02}, {0, 0, 0}, {inf, 4, inf}, "===", {-2, 0, 2}, 0},
      {"entries in either row order", 3, {{{0, 1}, {1, -1}}, a12, {{0, -1}, {2, 1}}}, {0, 0, 0}, {9, 9, 9}, "===",
       {1, -3, 2}, 0},
      {"a nonzero lower bound", 3, {a01, a12, a02}, {0, 3, 0}, {inf, 10, inf}, "===", {-2, 0, 2}, 1},
      {"a negative lower bound", 3, {a01, a12, a02}, {-1, 0, 0}, {inf, inf, inf}, "===", {-2, 0, 2}, 1},
      {"supplies out of balance", 3, {a01, a12, a02}, {0, 0, 0}, {inf, inf, inf}, "===", {-2, 0, 3}, 2},
      {"out of balance with a lower bound", 3, {a01, a12, a02}, {0, 1, 0}, {inf, inf, inf}, "===", {-2, 0, 3}, 2},
      {"a '<' row", 3, {a01, a12, a02}, {0, 0, 0}, {inf, inf, inf}, "=<=", {-2, 0, 2}, 3},
      {"a '>' row", 3, {a01, a12, a02}, {0, 0, 0}, {inf, inf, inf}, "==>", {-2, 0, 2}, 3},
      {"a free column", 3, {a01, a12, a02}, {0, -inf, 0}, {inf, inf, inf}, "===", {-2, 0, 2}, 4},
      {"three nonzeros in a column", 3, {{{0, -1}, {1, 1}, {2, 1}}, {{1, -1}}, a02}, {0, 0, 0}, {inf, inf, inf},
       "===", {-2, 0, 2}, 5},
      {"one nonzero short in total", 3, {a01, {{1, -1}}, a02}, {0, 0, 0}, {inf, inf, inf}, "===", {-2, 0, 2}, 5},
      {"coefficients 2 and -2", 3, {a01, {{1, 2}, {2, -2}}, a02}, {0, 0, 0}, {inf, inf, inf}, "===", {-2, 0, 2}, 6},
      {"two coefficients +1", 3, {a01, {{1, 1}, {2, 1}}, a02}, {0, 0, 0}, {inf, inf, inf}, "===", {-2, 0, 2}, 6},
      {"coefficients 1 and -2", 3, {a01, {{1, 1}, {2, -2}}, a02}, {0, 0, 0}, {inf, inf, inf}, "===", {-2, 0, 2}, 6},
      {"an all-zero right-hand side", 3, {a01, a12, a02}, {0, 0, 0}, {inf, inf, inf}, "===", {0, 0, 0}, 7},
      {"no right-hand side above 1e-10", 3, {a01, a12, a02}, {0, 0, 0}, {inf, inf, inf}, "===", {1e-11, 0, -1e-11},
       7},
      {"no columns", 3, {}, {}, {}, "===", {-2, 0, 2}, 8},
      // First failure wins: rows before columns, columns in order.
      {"a '<' row and a free column", 3, {a01, a12, a02}, {0, -inf, 0}, {inf, inf, inf}, "=<=", {-2, 0, 2}, 3},
      {"bad coefficients before a free column", 3, {{{0, 2}, {1, -2}}, a12, a02}, {0, 0, -inf}, {inf, inf, inf},
       "===", {-2, 0, 2}, 6},
      {"a free column before bad coefficients", 3, {a01, {{1, 2}, {2, -2}}, a02}, {-inf, 0, 0}, {inf, inf, inf},
       "===", {-2, 0, 2}, 4},
      {"a bad count before an unbalanced right-hand side", 3, {a01, {{1, -1}}, a02}, {0, 0, 0}, {inf, inf, inf},
       "===", {-2, 0, 5}, 5},
      {"unbalanced before all zero", 3, {a01, a12, a02}, {0, 0, 0}, {inf, inf, inf}, "===", {0, 0, -1}, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> obj(c.cols.size(), 1.0);
    TVKmodel *h = loadlp(c.m, c.cols, obj, c.lb, c.ub, c.sense, c.rhs);
    // A failed load ends the whole test, later rows included, because the handle is used next; a
    // wrong code only marks its own row and the loop goes on.
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(tvk::isnetworklp(M(h)), c.code);
  }
}

TEST_F(NetDetect, NoRowsIsNotAttempted) {
  TVKmodel *h = nullptr;
  double obj = 1.0;
  ASSERT_EQ(TVKnewmodel(env, &h, "empty", 1, &obj, nullptr, nullptr, nullptr, nullptr), 0);
  // Registered before the next assertion, which returns on failure, so TearDown still frees the
  // model.
  owned.push_back(h);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  EXPECT_EQ(tvk::isnetworklp(M(h)), 8);
}

// The balance test uses the feasibility tolerance of the model's
// environment.
TEST_F(NetDetect, BalanceWithinTheFeasibilityTolerance) {
  Col a01 = {{0, -1}, {1, 1}};
  // The right-hand sides sum to 5e-7, between the two tolerances set below: within 1e-6, outside
  // 1e-7.
  TVKmodel *h = loadlp(2, {a01}, {1.0}, {0.0}, {1e30}, "==", {-1.0, 1.0 + 5e-7});
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(TVKsetdblparam(menv(h), "FeasibilityTol", 1e-6), 0);
  EXPECT_EQ(tvk::isnetworklp(M(h)), 0);
  // The same loaded model is tested again, so the tolerance has to be read at each call, not kept
  // from loading.
  ASSERT_EQ(TVKsetdblparam(menv(h), "FeasibilityTol", 1e-7), 0);
  EXPECT_EQ(tvk::isnetworklp(M(h)), 2);
}

}  // namespace
