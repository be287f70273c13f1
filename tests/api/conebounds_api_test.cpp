// Second-order cone models whose heads and members carry bounds of every
// kind (lower bound 0, none, another value, an upper bound, fixed), solved
// by the barrier through the public calls. Each optimum is known in closed
// form; the reported point is checked against the model's own data, read
// back through the query calls: bounds, rows, cones and the objective.
//
// LP presolve does not keep cones, so the models are solved with Presolve 0.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "hostmodel.h"
#include "torvek_c.h"

namespace {

constexpr double INF = 1e100;

struct Row {
  std::vector<double> coef;  // one per column
  char sense;
  double rhs;
};

struct ConeCase {
  const char *name;
  std::vector<double> obj, lb, ub;
  std::vector<Row> rows;
  double optimum;  // minimisation
};

// Every case has the cone x0 >= ||(x1, x2)|| over its first three columns.
const std::vector<int> CONE = {0, 1, 2};

const double R2 = std::sqrt(2.0);

const std::vector<ConeCase> &cases() {
  static const std::vector<ConeCase> all = {
      // max t over t >= ||y||, y1 + y2 <= 1, y >= 0: t at its upper bound 0.5.
      {"head lb -5, ub 0.5", {-1, 0, 0}, {-5, 0, 0}, {0.5, INF, INF}, {{{0, 1, 1}, '<', 1}}, -0.5},
      {"head lb 0, ub 0.5", {-1, 0, 0}, {0, 0, 0}, {0.5, INF, INF}, {{{0, 1, 1}, '<', 1}}, -0.5},
      {"head lb -inf, ub 0.5", {-1, 0, 0}, {-INF, 0, 0}, {0.5, INF, INF}, {{{0, 1, 1}, '<', 1}}, -0.5},
      {"head lb 0.2, ub 0.5", {-1, 0, 0}, {0.2, 0, 0}, {0.5, INF, INF}, {{{0, 1, 1}, '<', 1}}, -0.5},
      // min t over t >= ||y||, y1 + y2 >= 1: 1/sqrt(2) unless the head's
      // lower bound is above it.
      {"head lb 1 active, ub 3", {1, 0, 0}, {1, -INF, -INF}, {3, INF, INF}, {{{0, 1, 1}, '>', 1}}, 1.0},
      {"head lb 0.5 inactive, ub 3", {1, 0, 0}, {0.5, -INF, -INF}, {3, INF, INF}, {{{0, 1, 1}, '>', 1}}, 1 / R2},
      {"head lb -5 inactive, ub 0.8", {1, 0, 0}, {-5, -INF, -INF}, {0.8, INF, INF}, {{{0, 1, 1}, '>', 1}}, 1 / R2},
      // max y1 + y2 over the ball of radius 2.
      {"head fixed at 2", {0, -1, -1}, {2, -INF, -INF}, {2, INF, INF}, {}, -2 * R2},
      // min t with y fixed at (3, 4).
      {"members fixed", {1, 0, 0}, {-1, 3, 4}, {INF, 3, 4}, {}, 5.0},
      // min t - 3 y1 with y1 in [1, 2] and y2 <= -3: y = (2, -3), as the
      // slope of t in y1 stays below 3.
      {"member lb 1 ub 2, member ub -3", {1, -3, 0}, {-INF, 1, -INF}, {INF, 2, -3}, {}, std::sqrt(13.0) - 6},
      // min t - 2 y1: t = y1, y2 = 0, and y1 at its upper bound 1.
      {"member lb 0, ub 1", {1, -2, 0}, {0, 0, -INF}, {INF, 1, INF}, {}, -1.0},
      {"member lb -inf, ub 1", {1, -2, 0}, {0, -INF, -INF}, {INF, 1, INF}, {}, -1.0},
      // min t + 2 y1: t = -y1 and y1 at its lower bound -1.5.
      {"member lb -1.5, ub 4", {1, 2, 0}, {0, -1.5, -INF}, {INF, 4, INF}, {}, -1.5},
      // min t - y1 with t in [2, 5] above every bounded y: t = 2, y1 = 1.
      {"head lb 2 over bounded members", {1, -1, 0}, {2, -1, 0}, {5, 1, 1}, {}, 1.0},
  };
  return all;
}

struct ConeBounds : ModelHost {
  void build(const ConeCase &c) {
    TVKfreemodel(model);
    model = nullptr;
    const int n = static_cast<int>(c.obj.size());
    TVKmodel *m = nullptr;
    ASSERT_EQ(TVKnewmodel(env, &m, "cone", n, c.obj.data(), c.lb.data(), c.ub.data(), nullptr, nullptr), 0);
    adopt(m);
    for (const Row &r : c.rows) {
      std::vector<int> ind;
      std::vector<double> val;
      for (int j = 0; j < n; j++)
        if (r.coef[j] != 0) {
          ind.push_back(j);
          val.push_back(r.coef[j]);
        }
      ASSERT_EQ(TVKaddconstr(model, static_cast<int>(ind.size()), ind.data(), val.data(), r.sense, r.rhs, nullptr),
                0);
    }
    ASSERT_EQ(TVKaddcone(model, static_cast<int>(CONE.size()), CONE.data()), 0);
    ASSERT_EQ(update(), 0);
  }
  bool read(const char *file) {
    const std::string f = shareddatafile("qp-regressions", file);
    if (f.empty()) return false;
    TVKfreemodel(model);
    model = nullptr;
    TVKmodel *m = nullptr;
    EXPECT_EQ(TVKreadmodel(env, f.c_str(), &m), 0);
    adopt(m);
    return true;
  }

  // Solves with the default settings but Presolve 0 and checks the
  // reported point from the model's data: inside the bounds, the rows and
  // the cone, with the objective of the point reported and equal to the
  // known optimum (in the model's own sense).
  void solveandcheck(const std::vector<int> &cone, double optimum) {
    TVKenv *e = TVKgetenv(model);
    ASSERT_EQ(TVKsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(TVKoptimize(model), 0) << msg();
    const int status = intattr("Status");
    EXPECT_EQ(status, TVK_OPTIMAL);
    if (status != TVK_OPTIMAL) return;
    const int n = intattr("NumVars"), m = intattr("NumConstrs");
    const std::vector<double> x = dbls("X"), lb = dbls("LB"), ub = dbls("UB"), c = dbls("Obj");
    const double tol = 1e-5;
    for (int j = 0; j < n; j++) {
      EXPECT_GE(x[j], lb[j] - tol * (1 + std::fabs(lb[j]))) << "column " << j;
      EXPECT_LE(x[j], ub[j] + tol * (1 + std::fabs(ub[j]))) << "column " << j;
    }
    const std::vector<double> rhs = dbls("RHS");
    const std::string sense = chars("Sense");
    for (int i = 0; i < m; i++) {
      double act = 0;
      for (auto [j, a] : row(i)) act += a * x[j];
      const double slack = tol * (1 + std::fabs(rhs[i]));
      if (sense[i] != '>') {
        EXPECT_LE(act, rhs[i] + slack) << "row " << i;
      }
      if (sense[i] != '<') {
        EXPECT_GE(act, rhs[i] - slack) << "row " << i;
      }
    }
    double tail = 0;
    for (size_t k = 1; k < cone.size(); k++) tail += x[cone[k]] * x[cone[k]];
    EXPECT_GE(x[cone[0]], std::sqrt(tail) - tol) << "cone";
    double obj = dblattr("ObjCon");
    for (int j = 0; j < n; j++) obj += c[j] * x[j];
    EXPECT_NEAR(dblattr("ObjVal"), obj, 1e-6 * (1 + std::fabs(obj)));
    EXPECT_NEAR(obj, optimum, tol * (1 + std::fabs(optimum)));
  }
};

TEST_F(ConeBounds, HeadsAndMembersBoundedEachWayReachTheirOptimum) {
  for (const ConeCase &c : cases()) {
    SCOPED_TRACE(c.name);
    build(c);
    if (HasFatalFailure()) return;
    solveandcheck(CONE, c.optimum);
  }
}

// The models of the shared regression folder; its README gives the optima:
// the head bounded in [-5, 0.5], the members fixed by their bounds, and the
// ball with a fixed head, -0.1807143080 = the centre value + 2 ||a||.
TEST_F(ConeBounds, RegressionModelsReachTheirOptimum) {
  const double a1 = 0.33043707618338714, a2 = -1.303157231604361;
  const double ball = a1 * 1.0367525761943581 + a2 * 2.464854430503475 + 2 * std::hypot(a1, a2);
  EXPECT_NEAR(ball, -0.1807143080, 1e-10);
  const struct {
    const char *file;
    double optimum;
  } files[] = {{"cone_head_ub.lp", -0.5}, {"cone_fixedmembers.lp", 5.0}, {"socp_fixedhead.lp", ball}};
  for (const auto &f : files) {
    SCOPED_TRACE(f.file);
    if (!read(f.file)) GTEST_SKIP() << "no regression models";
    solveandcheck(CONE, f.optimum);
  }
}

}  // namespace
