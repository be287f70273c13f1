// A started environment, small LPs loaded through the public API, their
// solutions read back, and the optimality conditions of an LP checked from
// its own data: primal feasibility, dual feasibility and complementary
// slackness of user values (X, Pi, RC), and the objective.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "env/env.h"
#include "handmodel.h"
#include "lp/solrec.h"
#include "model/model.h"
#include "model/pdata.h"
#include "torvek_c.h"

namespace tvktest {

struct LpSol {
  int status = 0;
  double obj = 0.0;
  std::vector<double> x, pi, rc;
  std::vector<int> vbasis, cbasis;
};

inline tvk::Model *internal(TVKmodel *m) { return reinterpret_cast<tvk::Model *>(m); }
inline TVKmodel *handle(tvk::Model *m) { return reinterpret_cast<TVKmodel *>(m); }

struct PostFixture : ::testing::Test {
  TVKenv *h = nullptr;
  tvk::Env *env = nullptr;
  std::vector<TVKmodel *> models;
  std::vector<std::string> lines;

  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&h), 0);
    ASSERT_EQ(TVKsetintparam(h, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKsetintparam(h, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKstartenv(h), 0);
    env = reinterpret_cast<tvk::Env *>(h);
  }
  void TearDown() override {
    for (TVKmodel *m : models) TVKfreemodel(m);
    TVKfreeenv(h);
  }

  static int capture(char *msg, void *data) {
    static_cast<PostFixture *>(data)->lines.emplace_back(msg);
    return 0;
  }
  // Logs the model's lines into `lines`.
  void watch(TVKmodel *m) {
    ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "OutputFlag", 1), 0);
    ASSERT_EQ(TVKsetlogcallbackfunc(m, capture, this), 0);
  }

  TVKmodel *load(const HandLp &lp, int objsense = 1) {
    std::vector<int> beg, len, ind;
    std::vector<double> val;
    for (int j = 0; j < lp.n; j++) {
      beg.push_back(static_cast<int>(ind.size()));
      for (int i = 0; i < lp.m; i++)
        if (lp.at(i, j) != 0.0) {
          ind.push_back(i);
          val.push_back(lp.at(i, j));
        }
      len.push_back(static_cast<int>(ind.size()) - beg.back());
    }
    std::string sense = lp.sense + " ";
    std::vector<double> rhs = lp.rhs;
    rhs.push_back(0.0);
    ind.push_back(0);
    val.push_back(0.0);
    TVKmodel *m = nullptr;
    // Costs in the user's terms: a maximisation stores them negated.
    std::vector<double> obj = lp.obj;
    for (double &c : obj) c *= objsense;
    EXPECT_EQ(TVKloadmodel(h, &m, "lp", lp.n, lp.m, objsense, 0.0, obj.data(), sense.data(), rhs.data(),
                           beg.data(), len.data(), ind.data(), val.data(), lp.lb.data(), lp.ub.data(), nullptr,
                           nullptr, nullptr),
              0);
    models.push_back(m);
    return m;
  }

  // Optimises and reads the result through the attributes (read: values
  // and duals, and with basis set the objective value and the basis).
  LpSol solve(TVKmodel *m, int n, int rows) {
    EXPECT_EQ(TVKoptimize(m), 0);
    return read(m, n, rows, true);
  }
  LpSol read(TVKmodel *m, int n, int rows, bool basis) {
    LpSol s;
    EXPECT_EQ(TVKgetintattr(m, "Status", &s.status), 0);
    if (s.status != 2) return s;
    s.x.resize(n);
    s.rc.resize(n);
    s.pi.resize(rows);
    EXPECT_EQ(TVKgetdblattrarray(m, "X", 0, n, s.x.data()), 0);
    EXPECT_EQ(TVKgetdblattrarray(m, "RC", 0, n, s.rc.data()), 0);
    if (rows > 0) {
      EXPECT_EQ(TVKgetdblattrarray(m, "Pi", 0, rows, s.pi.data()), 0);
    }
    // A postsolved answer has no objective record of its own: that is the
    // LP entry's; a solve has one, with a basis.
    if (basis) {
      EXPECT_EQ(TVKgetdblattr(m, "ObjVal", &s.obj), 0);
      s.vbasis.resize(n);
      s.cbasis.resize(rows);
      EXPECT_EQ(TVKgetintattrarray(m, "VBasis", 0, n, s.vbasis.data()), 0);
      if (rows > 0) {
        EXPECT_EQ(TVKgetintattrarray(m, "CBasis", 0, rows, s.cbasis.data()), 0);
      }
    }
    return s;
  }
};

// The optimality conditions of the LP (user data, objective sense) at the
// user values x, pi, rc, and the objective value against want.
inline void expectoptimal(const HandLp &lp, int objsense, const LpSol &s, double want, double tol = 1e-7) {
  ASSERT_EQ(static_cast<int>(s.x.size()), lp.n);
  double obj = lp.objcon;
  for (int j = 0; j < lp.n; j++) obj += objsense * lp.obj[j] * s.x[j];
  EXPECT_NEAR(obj, want, tol * (1 + std::fabs(want)));
  for (int j = 0; j < lp.n; j++) {
    EXPECT_GE(s.x[j], lp.lb[j] - tol) << "column " << j;
    EXPECT_LE(s.x[j], lp.ub[j] + tol) << "column " << j;
  }
  std::vector<double> act(lp.m, 0.0);
  for (int i = 0; i < lp.m; i++)
    for (int j = 0; j < lp.n; j++) act[i] += lp.at(i, j) * s.x[j];
  for (int i = 0; i < lp.m; i++) {
    char c = lp.sense[i];
    if (c != '>') {
      EXPECT_LE(act[i], lp.rhs[i] + tol) << "row " << i;
    }
    if (c != '<') {
      EXPECT_GE(act[i], lp.rhs[i] - tol) << "row " << i;
    }
  }
  // In minimisation form: rc = c - A' pi, pi <= 0 on '<' rows and >= 0 on
  // '>' rows; rc >= 0 off the upper bound, <= 0 off the lower bound.
  for (int j = 0; j < lp.n; j++) {
    double r = lp.obj[j];
    for (int i = 0; i < lp.m; i++) r -= lp.at(i, j) * objsense * s.pi[i];
    EXPECT_NEAR(objsense * s.rc[j], r, tol * (1 + std::fabs(r))) << "reduced cost " << j;
    double rc = objsense * s.rc[j];
    if (s.x[j] > lp.lb[j] + tol) {
      EXPECT_LE(rc, tol) << "column " << j;
    }
    if (s.x[j] < lp.ub[j] - tol) {
      EXPECT_GE(rc, -tol) << "column " << j;
    }
  }
  for (int i = 0; i < lp.m; i++) {
    double p = objsense * s.pi[i];
    char c = lp.sense[i];
    if (c == '<') {
      EXPECT_LE(p, tol) << "row " << i;
    }
    if (c == '>') {
      EXPECT_GE(p, -tol) << "row " << i;
    }
    if (c != '=' && std::fabs(act[i] - lp.rhs[i]) > tol) {
      EXPECT_NEAR(p, 0.0, tol) << "row " << i;
    }
  }
}

}  // namespace tvktest
