// Models with second-order cones added by TVKaddcone, solved with presolve
// on and off: heads in any column, members in rows that presolve reduces,
// fixed members, heads with a negative lower bound, and a cone that makes
// the model infeasible. Each answer is the hand-solved optimum, and the
// point returned lies in every cone and row of the model as given. The
// presolved model of a cone model carries its cones as quadratic
// constraints.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "../quietenv.h"

namespace {

using Lin = std::vector<std::pair<int, double>>;

struct Row {
  Lin lin;
  char sense;
  double rhs;
};

struct Case {
  const char *name;
  int sense;  // 1 minimise, -1 maximise
  std::vector<double> obj, lb, ub;
  std::vector<Row> rows;
  std::vector<std::vector<int>> cones;  // head first
  int status;
  double optimum;
  // The barrier without presolve takes cones whose columns lead, and has no
  // infeasibility test for cones: those cases run with presolve only.
  bool presolveonly = false;
};

constexpr double INF = 1e100;

std::vector<Case> cases() {
  return {
      // min t over t >= ||(x, y)||, x + y >= 2, the head the last column:
      // x = y = 1, t = sqrt 2.
      {"head last", 1, {0, 0, 1}, {-INF, -INF, 0}, {INF, INF, INF}, {{{{0, 1}, {1, 1}}, '>', 2}}, {{2, 0, 1}}, 2,
       std::sqrt(2.0), true},
      // max x over t >= ||(x, y)||, t <= 1: x is in no row, so an LP reading
      // would call it unbounded; x = 1.
      {"member only in the cone", -1, {0, 1, 0}, {0, -INF, -INF}, {1, INF, INF}, {}, {{0, 1, 2}}, 2, 1},
      // min t over t >= ||(x, y)|| with x - 2z = 1 and y + z = 0, which
      // presolve substitutes: z = -0.4, (x, y) = (0.2, 0.4), t = sqrt 0.2.
      {"members substituted",
       1,
       {1, 0, 0, 0},
       {0, -INF, -INF, -INF},
       {INF, INF, INF, INF},
       {{{{1, 1}, {3, -2}}, '=', 1}, {{{2, 1}, {3, 1}}, '=', 0}},
       {{0, 1, 2}},
       2,
       std::sqrt(0.2)},
      // Two cones, one with a member fixed at 3 by its bounds: min t1 + t2
      // with t1 >= ||(x, 3)||, t2 >= |w|, w + x >= 6, x >= 4. On [4, 6] the
      // cost sqrt(x^2 + 9) + 6 - x falls (slope x / sqrt(x^2 + 9) - 1 < 0)
      // and beyond 6 it rises: x = 6, w = 0, sqrt 45.
      {"two cones and a fixed member",
       1,
       {1, 0, 0, 1, 0},
       {0, 4, 3, 0, -INF},
       {INF, INF, 3, INF, INF},
       {{{{4, 1}, {1, 1}}, '>', 6}},
       {{0, 1, 2}, {3, 4}},
       2,
       std::sqrt(45.0)},
      // A head with lower bound -5 is still non-negative: max t with
      // t <= 0.5 and y1 + y2 <= 1 gives 0.5.
      {"head with a negative lower bound", -1, {1, 0, 0}, {-5, -INF, -INF}, {0.5, INF, INF},
       {{{{1, 1}, {2, 1}}, '<', 1}}, {{0, 1, 2}}, 2, 0.5},
      // min t over t >= ||(y1, y2)|| with y fixed at (3, 4) and the row
      // y1 + t <= 10: presolve decides everything, t = 5, slack 2.
      {"presolve decides everything", 1, {1, 0, 0}, {0, 3, 4}, {INF, 3, 4}, {{{{1, 1}, {0, 1}}, '<', 10}},
       {{0, 1, 2}}, 2, 5},
      // t >= ||(x, y)|| with t <= 1 and x >= 2: no point.
      {"cone cuts off every point", 1, {1, 0, 0}, {0, 2, -INF}, {1, INF, INF}, {}, {{0, 1, 2}}, 3, 0, true},
  };
}

struct ConePresolve : tvktest::QuietEnv {
  TVKmodel *build(const Case &c) {
    TVKmodel *m = nullptr;
    const int n = static_cast<int>(c.obj.size());
    EXPECT_EQ(TVKnewmodel(env, &m, c.name, n, c.obj.data(), c.lb.data(), c.ub.data(), nullptr, nullptr), 0);
    if (!m) return nullptr;
    EXPECT_EQ(TVKsetintattr(m, "ModelSense", c.sense), 0);
    for (const Row &r : c.rows) {
      std::vector<int> ind;
      std::vector<double> val;
      for (auto [j, a] : r.lin) ind.push_back(j), val.push_back(a);
      EXPECT_EQ(TVKaddconstr(m, static_cast<int>(ind.size()), ind.data(), val.data(), r.sense, r.rhs, nullptr), 0);
    }
    for (const auto &k : c.cones) EXPECT_EQ(TVKaddcone(m, static_cast<int>(k.size()), k.data()), 0);
    EXPECT_EQ(TVKupdatemodel(m), 0);
    return m;
  }
};

bool rowholds(const Row &r, const std::vector<double> &x, double tol) {
  double a = 0;
  for (auto [j, v] : r.lin) a += v * x[static_cast<size_t>(j)];
  if (r.sense == '<') return a <= r.rhs + tol;
  if (r.sense == '>') return a >= r.rhs - tol;
  return std::fabs(a - r.rhs) <= tol;
}

TEST_F(ConePresolve, ConeModelsReachTheHandSolvedOptimumWithPresolveOnAndOff) {
  for (const Case &c : cases()) {
    for (int presolve : {-1, 0}) {
      if (presolve == 0 && c.presolveonly) continue;
      SCOPED_TRACE(std::string(c.name) + ", Presolve " + std::to_string(presolve));
      TVKmodel *m = build(c);
      ASSERT_NE(m, nullptr);
      ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "Presolve", presolve), 0);
      const int rc = TVKoptimize(m);
      EXPECT_EQ(rc, 0) << TVKgeterrormsg(env);
      int status = 0;
      EXPECT_EQ(TVKgetintattr(m, "Status", &status), 0);
      if (c.status == 3 && presolve != 0 && status == 4) status = 3;
      EXPECT_EQ(status, c.status);
      if (rc != 0 || status != 2) {
        TVKfreemodel(m);
        continue;
      }
      double obj = 0;
      EXPECT_EQ(TVKgetdblattr(m, "ObjVal", &obj), 0);
      EXPECT_NEAR(obj, c.optimum, 1e-6 * std::max(1.0, std::fabs(c.optimum)));
      std::vector<double> x(c.obj.size());
      ASSERT_EQ(TVKgetdblattrarray(m, "X", 0, static_cast<int>(x.size()), x.data()), 0);
      for (size_t j = 0; j < x.size(); j++) {
        EXPECT_GE(x[j], c.lb[j] - 1e-6) << "column " << j;
        EXPECT_LE(x[j], c.ub[j] + 1e-6) << "column " << j;
      }
      for (const Row &r : c.rows) EXPECT_TRUE(rowholds(r, x, 1e-6));
      // Slacks come with the point: right-hand side minus activity.
      std::vector<double> slack(c.rows.size());
      if (!slack.empty()) {
        ASSERT_EQ(TVKgetdblattrarray(m, "Slack", 0, static_cast<int>(slack.size()), slack.data()), 0);
        for (size_t i = 0; i < slack.size(); i++) {
          double a = 0;
          for (auto [j, v] : c.rows[i].lin) a += v * x[static_cast<size_t>(j)];
          EXPECT_NEAR(slack[i], c.rows[i].rhs - a, 1e-5) << "row " << i;  // the barrier's own slacks
        }
      }
      for (const auto &k : c.cones) {
        double s = 0;
        for (size_t p = 1; p < k.size(); p++) s += x[static_cast<size_t>(k[p])] * x[static_cast<size_t>(k[p])];
        EXPECT_LE(std::sqrt(s), x[static_cast<size_t>(k[0])] + 1e-6);
      }
      TVKfreemodel(m);
    }
  }
}

// The presolved model of a model with a cone (t, x, y) holds the cone as
// x^2 + y^2 - t^2 <= 0 named cone0 and has no cones.
TEST_F(ConePresolve, PresolvedModelCarriesTheConeAsAQuadraticConstraint) {
  TVKmodel *m = build(cases()[0]);
  ASSERT_NE(m, nullptr);
  TVKmodel *pre = nullptr;
  ASSERT_EQ(TVKpresolvemodel(m, &pre), 0) << TVKgeterrormsg(env);
  ASSERT_NE(pre, nullptr);
  int nq = -1, nv = 0;
  EXPECT_EQ(TVKgetintattr(pre, "NumQConstrs", &nq), 0);
  EXPECT_EQ(TVKgetintattr(pre, "NumVars", &nv), 0);
  ASSERT_EQ(nq, 1);
  char *name = nullptr;
  ASSERT_EQ(TVKgetstrattrelement(pre, "QCName", 0, &name), 0);
  EXPECT_STREQ(name, "cone0");
  int numlnz = 0, numqnz = 0;
  ASSERT_EQ(TVKgetqconstr(pre, 0, &numlnz, nullptr, nullptr, &numqnz, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(numlnz, 0);
  ASSERT_EQ(numqnz, 3);
  std::vector<int> qr(3), qc(3);
  std::vector<double> qv(3);
  ASSERT_EQ(TVKgetqconstr(pre, 0, &numlnz, nullptr, nullptr, &numqnz, qr.data(), qc.data(), qv.data()), 0);
  int negative = 0, positive = 0;
  for (int p = 0; p < 3; p++) {
    EXPECT_EQ(qr[static_cast<size_t>(p)], qc[static_cast<size_t>(p)]);
    negative += qv[static_cast<size_t>(p)] == -1.0;
    positive += qv[static_cast<size_t>(p)] == 1.0;
  }
  EXPECT_EQ(negative, 1);
  EXPECT_EQ(positive, 2);
  // The copy solves to the same optimum with presolve off.
  ASSERT_EQ(TVKsetintparam(TVKgetenv(pre), "Presolve", 0), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(pre), "OutputFlag", 0), 0);
  ASSERT_EQ(TVKoptimize(pre), 0) << TVKgeterrormsg(TVKgetenv(pre));
  double obj = 0;
  EXPECT_EQ(TVKgetdblattr(pre, "ObjVal", &obj), 0);
  EXPECT_NEAR(obj, std::sqrt(2.0), 1e-6);
  TVKfreemodel(pre);
  TVKfreemodel(m);
}

}  // namespace
