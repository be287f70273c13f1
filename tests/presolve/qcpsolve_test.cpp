// Whole solves of small convex quadratically constrained models through
// the public calls, with presolve on and off: disks, second-order and
// rotated cones, a hyperbolic constraint and a quadratic objective under a
// quadratic constraint. Each answer is the hand-solved optimum, and the
// point returned satisfies every constraint of the model as given.
#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "../quietenv.h"
#include "qcpmodel.h"

namespace {

using tvktest::Lin;
using tvktest::QcRow;
using tvktest::Terms;

struct Case {
  const char *name;
  std::vector<double> obj, lb, ub;
  Terms qobj;  // coefficients as TVKaddqpterms takes them
  tvktest::LinRows rows;
  std::vector<QcRow> qcs;
  int status;
  double optimum;
};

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

const double R2 = std::sqrt(2.0);

std::vector<Case> cases() {
  return {
      // min -x - y over the disk of radius 2: (sqrt 2, sqrt 2).
      {"disk", {-1, -1}, {-10, -10}, {10, 10}, {}, {}, {{{}, {{0, 0, 1}, {1, 1, 1}}, '<', 4}}, 2, -2 * R2},
      // min t with x^2 + y^2 <= t^2, x + y >= 2, t >= 0: t = sqrt 2.
      {"second-order cone",
       {0, 0, 1},
       {-10, -10, 0},
       {10, 10, 10},
       {},
       {{{{0, 1}, {1, 1}}, {'>', 2}}},
       {{{}, {{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}, '<', 0}},
       2,
       R2},
      // min y + z with x^2 <= y z, x >= 2: y = z = 2.
      {"rotated cone",
       {0, 1, 1},
       {2, 0, 0},
       {10, 100, 100},
       {},
       {},
       {{{}, {{0, 0, 1}, {1, 2, -1}}, '<', 0}},
       2,
       4},
      // min x + 4y with x y >= 1, x, y >= 0: x = 2, y = 1/2.
      {"hyperbolic", {1, 4}, {0, 0}, {100, 100}, {}, {}, {{{}, {{0, 1, -1}}, '<', -1}}, 2, 4},
      // min x^2 + y^2 with x + y >= 2 and x^2 + y^2 <= 9: x = y = 1.
      {"quadratic objective",
       {0, 0},
       {-10, -10},
       {10, 10},
       {{0, 0, 1}, {1, 1, 1}},
       {{{{0, 1}, {1, 1}}, {'>', 2}}},
       {{{}, {{0, 0, 1}, {1, 1, 1}}, '<', 9}},
       2,
       2},
      // A disk with a linear part: (x - 1)^2 + y^2 <= 1 written as
      // x^2 - 2x + y^2 <= 0; min x + y: x = 1 - 1/sqrt 2, y = -1/sqrt 2.
      {"shifted disk",
       {1, 1},
       {-10, -10},
       {10, 10},
       {},
       {},
       {{{{0, -2}}, {{0, 0, 1}, {1, 1, 1}}, '<', 0}},
       2,
       1 - R2},
      // x^2 + y^2 <= -1 has no point.
      {"empty disk", {1, 1}, {-10, -10}, {10, 10}, {}, {}, {{{}, {{0, 0, 1}, {1, 1, 1}}, '<', -1}}, 3, 0},
  };
}

struct QcpSolve : tvktest::QuietEnv {
  TVKmodel *build(const Case &c) {
    return tvktest::buildqcp(env, c.name, c.obj, c.lb, c.ub, "", c.qobj, c.rows, c.qcs);
  }
};

TEST_F(QcpSolve, ConvexModelsReachTheHandSolvedOptimumWithPresolveOnAndOff) {
  for (const Case &c : cases()) {
    for (int presolve : {-1, 0}) {
      SCOPED_TRACE(std::string(c.name) + ", Presolve " + std::to_string(presolve));
      TVKmodel *m = build(c);
      ASSERT_NE(m, nullptr);
      ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "Presolve", presolve), 0);
      const int rc = TVKoptimize(m);
      EXPECT_EQ(rc, 0) << TVKgeterrormsg(env);
      if (rc) {
        TVKfreemodel(m);
        continue;
      }
      int status = 0;
      ASSERT_EQ(TVKgetintattr(m, "Status", &status), 0);
      EXPECT_EQ(status, c.status);
      if (status == c.status && c.status == TVK_OPTIMAL) {
        double z = 0;
        ASSERT_EQ(TVKgetdblattr(m, "ObjVal", &z), 0);
        EXPECT_NEAR(z, c.optimum, 1e-6 * (1 + std::fabs(c.optimum)));
        const int n = static_cast<int>(c.obj.size());
        std::vector<double> x(static_cast<size_t>(n));
        ASSERT_EQ(TVKgetdblattrarray(m, "X", 0, n, x.data()), 0);
        for (int j = 0; j < n; j++) {
          EXPECT_GE(x[static_cast<size_t>(j)], c.lb[static_cast<size_t>(j)] - 1e-6);
          EXPECT_LE(x[static_cast<size_t>(j)], c.ub[static_cast<size_t>(j)] + 1e-6);
        }
        for (const auto &[lin, side] : c.rows)
          EXPECT_TRUE(holds(side.first, value(lin, {}, x), side.second, 1e-6));
        for (const QcRow &q : c.qcs) EXPECT_TRUE(holds(q.sense, value(q.lin, q.quad, x), q.rhs, 1e-6));
      }
      TVKfreemodel(m);
    }
  }
}

}  // namespace
