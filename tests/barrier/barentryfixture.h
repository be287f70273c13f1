// Small LPs and QPs loaded through the C API, with the model environment's
// log captured, for the tests of the barrier entry.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "env/env.h"
#include "lp/solrec.h"
#include "model/model.h"
#include "torvek_c.h"

namespace barentry {

struct Lp {
  int sense = 1;  // 1 min, -1 max
  std::vector<double> obj, lb, ub;
  std::vector<char> rsense;
  std::vector<double> rhs;
  std::vector<std::vector<double>> a;  // dense rows
  std::vector<double> qdiag;           // coefficient of x_j * x_j in the objective
};

struct BarEntry : ::testing::Test {
  TVKenv *env = nullptr;
  std::vector<TVKmodel *> owned;
  std::vector<std::string> lines;

  static int capture(char *msg, void *data) {
    static_cast<BarEntry *>(data)->lines.emplace_back(msg);
    return 0;
  }
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
  }
  void TearDown() override {
    for (TVKmodel *m : owned) TVKfreemodel(m);
    TVKfreeenv(env);
  }
  TVKmodel *load(const Lp &lp) {
    int n = static_cast<int>(lp.obj.size()), m = static_cast<int>(lp.rhs.size());
    std::vector<int> beg, len, ind;
    std::vector<double> val;
    for (int j = 0; j < n; j++) {
      beg.push_back(static_cast<int>(ind.size()));
      for (int i = 0; i < m; i++)
        if (lp.a[i][j] != 0) {
          ind.push_back(i);
          val.push_back(lp.a[i][j]);
        }
      len.push_back(static_cast<int>(ind.size()) - beg.back());
    }
    // Empty arrays still get a valid address.
    beg.push_back(0);
    len.push_back(0);
    ind.push_back(0);
    val.push_back(0);
    std::vector<double> obj = lp.obj, lb = lp.lb, ub = lp.ub, rhs = lp.rhs;
    std::vector<char> rsense = lp.rsense;
    obj.push_back(0);
    lb.push_back(0);
    ub.push_back(0);
    rhs.push_back(0);
    rsense.push_back('<');
    TVKmodel *mod = nullptr;
    EXPECT_EQ(TVKloadmodel(env, &mod, "t", n, m, lp.sense, 0.0, obj.data(), rsense.data(), rhs.data(), beg.data(),
                           len.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr, nullptr, nullptr),
              0);
    owned.push_back(mod);
    for (int j = 0; j < static_cast<int>(lp.qdiag.size()); j++)
      if (lp.qdiag[j] != 0) {
        EXPECT_EQ(TVKaddqpterms(mod, 1, &j, &j, &lp.qdiag[j]), 0);
      }
    EXPECT_EQ(TVKupdatemodel(mod), 0);
    tvk::Env *e = menv(mod);
    e->logcb = capture;
    e->logcbdata = this;
    EXPECT_EQ(TVKsetintparam(TVKgetenv(mod), "OutputFlag", 1), 0);
    return mod;
  }
  static tvk::Model *internal(TVKmodel *m) { return reinterpret_cast<tvk::Model *>(m); }
  static tvk::Env *menv(TVKmodel *m) { return internal(m)->env; }
  void setint(TVKmodel *m, const char *name, int v) { ASSERT_EQ(TVKsetintparam(TVKgetenv(m), name, v), 0); }
  void setdbl(TVKmodel *m, const char *name, double v) { ASSERT_EQ(TVKsetdblparam(TVKgetenv(m), name, v), 0); }
  int status(TVKmodel *m) {
    int s = -1;
    EXPECT_EQ(TVKgetintattr(m, "Status", &s), 0);
    return s;
  }
  double objval(TVKmodel *m) {
    double v = NAN;
    EXPECT_EQ(TVKgetdblattr(m, "ObjVal", &v), 0);
    return v;
  }
  // The objective the call left: the basic solution's after crossover,
  // else the interior solution's (a direct call binds no attributes).
  double result(TVKmodel *m) {
    const tvk::Model *mod = internal(m);
    if (mod->lpwork || !mod->interiorsol) return objval(m);
    return mod->interiorsol->objval;
  }
  std::string log() const {
    std::string all;
    for (const auto &l : lines) all += l;
    return all;
  }
  bool logged(const std::string &line) const {
    for (const auto &l : lines)
      if (l == line) return true;
    return false;
  }
  bool startswith(const std::string &prefix) const {
    for (const auto &l : lines)
      if (l.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }
};

// min 2x + y  s.t.  x = 3,  y in [1, 5]: presolve fixes both columns and
// removes the row; the optimum is 7 at (3, 1).
inline Lp removablelp(int sense) {
  Lp lp;
  lp.sense = sense;
  lp.obj = {2.0 * sense, 1.0 * sense};
  lp.lb = {0, 1};
  lp.ub = {10, 5};
  lp.rsense = {'='};
  lp.rhs = {3};
  lp.a = {{1, 0}};
  return lp;
}

// max 3x + 2y  s.t.  x + y <= 4,  x + 3y <= 6,  x - y >= -2,  x, y >= 0:
// optimum 12 at (4, 0).
inline Lp smalllp() {
  Lp lp;
  lp.sense = -1;
  lp.obj = {3, 2};
  lp.lb = {0, 0};
  lp.ub = {1e100, 1e100};
  lp.rsense = {'<', '<', '>'};
  lp.rhs = {4, 6, -2};
  lp.a = {{1, 1}, {1, 3}, {1, -1}};
  return lp;
}

}  // namespace barentry
