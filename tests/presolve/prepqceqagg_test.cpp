// Whole solves through the public calls, with default parameters, of small
// models whose quadratic equalities define a column: the presolve
// aggregates the column out, and the point handed back must give it the
// value its equality fixes. Each optimum is solved by hand in the case's
// comment; the point is checked against every constraint as given.
#include <cmath>
#include <string>
#include <vector>

#include "../quietenv.h"
#include "qcpmodel.h"

namespace {

using tvktest::Lin;
using tvktest::QcRow;
using tvktest::Terms;

constexpr double INF = 1e30;

double value(const Lin &lin, const Terms &quad, const std::vector<double> &x) {
  double v = 0;
  for (auto [j, a] : lin) v += a * x[static_cast<size_t>(j)];
  for (auto [i, j, q] : quad) v += q * x[static_cast<size_t>(i)] * x[static_cast<size_t>(j)];
  return v;
}

bool holds(char sense, double lhs, double rhs, double tol) {
  if (sense == '<') return lhs <= rhs + tol;
  if (sense == '>') return lhs >= rhs - tol;
  return std::fabs(lhs - rhs) <= tol;
}

struct Case {
  const char *name;
  std::vector<double> obj, lb, ub;
  std::vector<QcRow> qcs;
  double optimum;
  std::vector<double> point;  // the optimal point, unique in every case
};

// Columns x (0), y (1), z (2), u (3). Two definitions each time, so that
// neither is the model's lone quadratic constraint.
std::vector<Case> cases() {
  const QcRow sphere{{{0, 1}}, {{1, 1, 1}, {2, 2, 1}}, '=', 5};  // x = 5 - y^2 - z^2
  const QcRow parabola{{{3, 1}}, {{1, 1, 1}}, '=', 1};           // u = 1 - y^2
  return {
      // min -y - 2z over the box [-1, 2]^2: (2, 2), so x = -3 and u = -3.
      {"no cost on the defined columns", {0, -1, -2, 0}, {-INF, -1, -1, -INF}, {INF, 2, 2, INF}, {sphere, parabola}, -6,
       {-3, 2, 2, -3}},
      // x = y^2 + z^2 and u = y^2 with costs 1 and 2: min 3y^2 + z^2 - 6y - 4z
      // at (1, 2), so x = 5 and u = 1.
      {"costs on the defined columns",
       {1, -6, -4, 2},
       {-INF, -3, -3, -INF},
       {INF, 3, 3, INF},
       {{{{0, 1}}, {{1, 1, -1}, {2, 2, -1}}, '=', 0}, {{{3, 1}}, {{1, 1, -1}}, '=', 0}},
       -7,
       {5, 1, 2, 1}},
      // x in [-10, 10] is implied by y, z in [-1, 2] (x = 5 - y^2 - z^2 lies
      // in [-3, 5]), and u >= -5 by u = 1 - y^2 in [-3, 1]. min -u - z =
      // y^2 - 1 - z at y = 0, z = 2: x = 1, u = 1.
      {"implied bounds", {0, 0, -1, -1}, {-10, -1, -1, -5}, {10, 2, 2, INF}, {sphere, parabola}, -3, {1, 0, 2, 1}},
  };
}

struct QcEqAggSolve : tvktest::QuietEnv {};

TEST_F(QcEqAggSolve, DefinedColumnsComeBackFromTheirEqualities) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    TVKmodel *m = tvktest::buildqcp(env, c.name, c.obj, c.lb, c.ub, "", {}, {}, c.qcs);
    ASSERT_NE(m, nullptr);
    const int rc = TVKoptimize(m);
    EXPECT_EQ(rc, 0) << TVKgeterrormsg(env);
    int status = 0;
    if (!rc) {
      EXPECT_EQ(TVKgetintattr(m, "Status", &status), 0);
    }
    EXPECT_EQ(status, TVK_OPTIMAL);
    if (status == TVK_OPTIMAL) {
      double z = 0;
      ASSERT_EQ(TVKgetdblattr(m, "ObjVal", &z), 0);
      EXPECT_NEAR(z, c.optimum, 1e-5);
      std::vector<double> x(4);
      ASSERT_EQ(TVKgetdblattrarray(m, "X", 0, 4, x.data()), 0);
      for (size_t j = 0; j < 4; j++) EXPECT_NEAR(x[j], c.point[j], 1e-4) << "column " << j;
      for (const QcRow &q : c.qcs) EXPECT_TRUE(holds(q.sense, value(q.lin, q.quad, x), q.rhs, 1e-5));
    }
    TVKfreemodel(m);
  }
}

}  // namespace
