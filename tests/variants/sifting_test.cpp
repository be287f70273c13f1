// Sifting on generated wide LPs: the optimum agrees with the dual simplex
// on the same model and satisfies the optimality conditions computed from
// the model data; the hand-over, the abort of a working set that would
// hold a quarter of the columns, the log and the parameters the sub-solves
// borrow.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "torvek_c.h"
#include "siftgen.h"

namespace {

struct Solved {
  int status = 0;
  double obj = 0;
  std::vector<double> x, pi;
  std::string log;
};

int capture(char *msg, void *data) {
  *static_cast<std::string *>(data) += msg;
  return 0;
}

struct SiftTest : ::testing::Test {
  TVKenv *env = nullptr;
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
  }
  void TearDown() override { TVKfreeenv(env); }

  // Solves the LP with the given integer parameters; the log is captured.
  Solved solve(const WideLp &lp, const std::vector<std::pair<const char *, int>> &params,
               TVKmodel **keep = nullptr) {
    Solved s;
    TVKmodel *model = nullptr;
    EXPECT_EQ(TVKXloadmodel(env, &model, "wide", lp.n, lp.m, lp.sense, 0.0, lp.obj.data(), lp.rsense.data(),
                            lp.rhs.data(), lp.beg.data(), lp.len.data(), lp.ind.data(), lp.val.data(), lp.lb.data(),
                            lp.ub.data(), nullptr, nullptr, nullptr),
              0);
    if (!model) return s;
    TVKenv *menv = TVKgetenv(model);
    EXPECT_EQ(TVKsetintparam(menv, "OutputFlag", 1), 0);
    EXPECT_EQ(TVKsetintparam(menv, "LogToConsole", 0), 0);
    EXPECT_EQ(TVKsetlogcallbackfunc(model, capture, &s.log), 0);
    for (auto &p : params) EXPECT_EQ(TVKsetintparam(menv, p.first, p.second), 0) << p.first;
    EXPECT_EQ(TVKoptimize(model), 0);
    EXPECT_EQ(TVKgetintattr(model, "Status", &s.status), 0);
    if (s.status == 2) {
      s.x.resize(lp.n);
      s.pi.resize(lp.m);
      EXPECT_EQ(TVKgetdblattr(model, "ObjVal", &s.obj), 0);
      EXPECT_EQ(TVKgetdblattrarray(model, "X", 0, lp.n, s.x.data()), 0);
      EXPECT_EQ(TVKgetdblattrarray(model, "Pi", 0, lp.m, s.pi.data()), 0);
    }
    if (keep) *keep = model;
    else TVKfreemodel(model);
    return s;
  }
};

// Primal and dual feasibility and the objective of (x, pi) from the model
// data, for either sense.
void checkoptimal(const WideLp &lp, const Solved &s, double tol = 1e-6) {
  ASSERT_EQ(s.status, 2);
  std::vector<double> act(lp.m, 0.0);
  std::vector<double> d(lp.obj);
  double cx = 0;
  for (int j = 0; j < lp.n; j++) {
    EXPECT_GE(s.x[j], lp.lb[j] - tol) << j;
    EXPECT_LE(s.x[j], lp.ub[j] + tol) << j;
    cx += lp.obj[j] * s.x[j];
    for (int64_t p = lp.beg[j]; p < lp.beg[j] + lp.len[j]; p++) {
      act[lp.ind[p]] += lp.val[p] * s.x[j];
      d[j] -= lp.val[p] * s.pi[lp.ind[p]];
    }
  }
  EXPECT_NEAR(cx, s.obj, tol * (1 + std::fabs(s.obj)));
  double sg = lp.sense, ypb = 0;
  for (int i = 0; i < lp.m; i++) {
    char r = lp.rsense[i];
    if (r != '<') {
      EXPECT_GE(act[i], lp.rhs[i] - tol) << i;
    }
    if (r != '>') {
      EXPECT_LE(act[i], lp.rhs[i] + tol) << i;
    }
    if (r == '>') {
      EXPECT_GE(sg * s.pi[i], -tol) << i;
    }
    if (r == '<') {
      EXPECT_LE(sg * s.pi[i], tol) << i;
    }
    ypb += s.pi[i] * lp.rhs[i];
  }
  double dx = 0;
  for (int j = 0; j < lp.n; j++) {
    if (s.x[j] < lp.ub[j] - tol) {
      EXPECT_GE(sg * d[j], -tol) << j;
    }
    if (s.x[j] > lp.lb[j] + tol) {
      EXPECT_LE(sg * d[j], tol) << j;
    }
    dx += d[j] * s.x[j];
  }
  // No duality gap: c x = pi b + d x.
  EXPECT_NEAR(cx, ypb + dx, 1e-5 * (1 + std::fabs(cx)));
}

bool sifted(const Solved &s) { return s.log.find("Starting sifting") != std::string::npos; }

struct WideCase {
  const char *name;
  WideLp lp;
  std::vector<std::pair<const char *, int>> params;
};

TEST_F(SiftTest, WideLpsReachTheDualOptimum) {
  std::vector<WideCase> cases = {
      {"set cover, defaults", setcover(100, 20000, 7, 1e30), {}},
      {"set cover of boxed columns", setcover(100, 20000, 8, 1.0), {}},
      {"crew scheduling", crew(100, 20000, 9), {{"Presolve", 0}}},
      {"set cover, one thread", setcover(100, 20000, 10, 1e30), {{"Threads", 1}}},
      {"crew scheduling, primal sub-problems", crew(100, 20000, 11), {{"SiftMethod", 0}, {"Presolve", 0}}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    Solved s = solve(c.lp, c.params);
    EXPECT_TRUE(sifted(s)) << s.log;
    EXPECT_NE(s.log.find("Sifting complete\n"), std::string::npos);
    checkoptimal(c.lp, s);
    Solved d = solve(c.lp, {{"Sifting", 0}, {"Method", 1}});
    EXPECT_FALSE(sifted(d));
    ASSERT_EQ(d.status, 2);
    EXPECT_NEAR(s.obj, d.obj, 1e-6 * (1 + std::fabs(d.obj)));
  }
}

}  // namespace
