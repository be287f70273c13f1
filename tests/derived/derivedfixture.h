// A started environment for the derived-model tests, the log lines of the
// models it watches, and readers of a model through the public calls.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/model.h"
#include "model/pdata.h"
#include "torvek_c.h"

struct DerivedTest : ::testing::Test {
  TVKenv *env = nullptr;
  std::vector<TVKmodel *> owned;
  std::vector<std::string> lines;

  static int capture(char *msg, void *data) {
    static_cast<DerivedTest *>(data)->lines.emplace_back(msg);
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
  // Frees the model with the fixture.
  TVKmodel *keep(TVKmodel *m) {
    if (m) owned.push_back(m);
    return m;
  }
  // Captures the model's log lines.
  TVKmodel *watch(TVKmodel *m) {
    EXPECT_EQ(TVKsetlogcallbackfunc(m, capture, this), 0);
    return m;
  }
  int logged(const std::string &text) const {
    int n = 0;
    for (const auto &l : lines) n += l == text;
    return n;
  }
  TVKmodel *newmodel(const char *name, int n, const double *obj = nullptr, const double *lb = nullptr,
                     const double *ub = nullptr, const char *vtype = nullptr, const char **names = nullptr) {
    TVKmodel *m = nullptr;
    EXPECT_EQ(TVKnewmodel(env, &m, name, n, obj, lb, ub, vtype, const_cast<char **>(names)), 0);
    return watch(keep(m));
  }
  static tvk::Model *M(TVKmodel *h) { return reinterpret_cast<tvk::Model *>(h); }
  static tvk::ProblemData *P(TVKmodel *h) { return M(h)->pdata; }

  static int intattr(TVKmodel *m, const char *name) {
    int v = -12345;
    EXPECT_EQ(TVKgetintattr(m, name, &v), 0) << name << ": " << TVKgetmerrormsg(m);
    return v;
  }
  static double dblattr(TVKmodel *m, const char *name) {
    double v = -12345;
    EXPECT_EQ(TVKgetdblattr(m, name, &v), 0) << name << ": " << TVKgetmerrormsg(m);
    return v;
  }
  static std::string strattr(TVKmodel *m, const char *name) {
    char *v = nullptr;
    EXPECT_EQ(TVKgetstrattr(m, name, &v), 0) << name << ": " << TVKgetmerrormsg(m);
    return v ? v : "";
  }
  static std::vector<double> dbls(TVKmodel *m, const char *name, int n) {
    std::vector<double> v(static_cast<size_t>(n));
    EXPECT_EQ(TVKgetdblattrarray(m, name, 0, n, v.data()), 0) << name << ": " << TVKgetmerrormsg(m);
    return v;
  }
  static std::string chars(TVKmodel *m, const char *name, int n) {
    std::string v(static_cast<size_t>(n), '?');
    EXPECT_EQ(TVKgetcharattrarray(m, name, 0, n, v.data()), 0) << name << ": " << TVKgetmerrormsg(m);
    return v;
  }
  static std::string strelem(TVKmodel *m, const char *name, int i) {
    char *v = nullptr;
    EXPECT_EQ(TVKgetstrattrelement(m, name, i, &v), 0) << name << ": " << TVKgetmerrormsg(m);
    return v ? v : "";
  }
  static double coeff(TVKmodel *m, int row, int col) {
    double v = -12345;
    EXPECT_EQ(TVKgetcoeff(m, row, col, &v), 0);
    return v;
  }
  // Row i as (column, value) pairs in column order.
  static std::vector<std::pair<int, double>> row(TVKmodel *m, int i) {
    int nz = 0, beg = 0;
    EXPECT_EQ(TVKgetconstrs(m, &nz, nullptr, nullptr, nullptr, i, 1), 0);
    std::vector<int> ind(static_cast<size_t>(nz) + 1);
    std::vector<double> val(static_cast<size_t>(nz) + 1);
    EXPECT_EQ(TVKgetconstrs(m, &nz, &beg, ind.data(), val.data(), i, 1), 0);
    std::vector<std::pair<int, double>> r;
    for (int k = 0; k < nz; k++) r.emplace_back(ind[k], val[k]);
    std::sort(r.begin(), r.end());
    return r;
  }
  // Whether x satisfies every bound and row of the model, within tol.
  static bool satisfies(TVKmodel *m, const std::vector<double> &x, double tol = 1e-12) {
    int n = intattr(m, "NumVars"), rows = intattr(m, "NumConstrs");
    std::vector<double> lb = dbls(m, "LB", n), ub = dbls(m, "UB", n), rhs = dbls(m, "RHS", rows);
    std::string sense = chars(m, "Sense", rows);
    for (int j = 0; j < n; j++)
      if (x[j] < lb[j] - tol || x[j] > ub[j] + tol) return false;
    for (int i = 0; i < rows; i++) {
      double act = 0;
      for (auto [j, a] : row(m, i)) act += a * x[j];
      if ((sense[i] != '>' && act > rhs[i] + tol) || (sense[i] != '<' && act < rhs[i] - tol)) return false;
    }
    return true;
  }
  // The user's objective value of the model at x (linear and quadratic
  // parts), checking that x satisfies every row and bound of it.
  static double feasiblevalue(TVKmodel *m, const std::vector<double> &x) {
    int n = intattr(m, "NumVars"), rows = intattr(m, "NumConstrs");
    EXPECT_EQ(static_cast<int>(x.size()), n);
    std::vector<double> lb = dbls(m, "LB", n), ub = dbls(m, "UB", n), c = dbls(m, "Obj", n);
    std::vector<double> rhs = dbls(m, "RHS", rows);
    std::string sense = chars(m, "Sense", rows);
    double value = dblattr(m, "ObjCon");
    for (int j = 0; j < n; j++) {
      EXPECT_GE(x[j], lb[j]) << "column " << j;
      EXPECT_LE(x[j], ub[j]) << "column " << j;
      value += c[j] * x[j];
    }
    int nq = 0;
    EXPECT_EQ(TVKgetq(m, &nq, nullptr, nullptr, nullptr), 0);
    std::vector<int> qr(static_cast<size_t>(nq) + 1), qc(static_cast<size_t>(nq) + 1);
    std::vector<double> qv(static_cast<size_t>(nq) + 1);
    EXPECT_EQ(TVKgetq(m, &nq, qr.data(), qc.data(), qv.data()), 0);
    for (int t = 0; t < nq; t++) value += qv[t] * x[qr[t]] * x[qc[t]];
    for (int i = 0; i < rows; i++) {
      double act = 0;
      for (auto [j, a] : row(m, i)) act += a * x[j];
      if (sense[i] == '<') {
        EXPECT_LE(act, rhs[i] + 1e-12) << "row " << i;
      } else if (sense[i] == '>') {
        EXPECT_GE(act, rhs[i] - 1e-12) << "row " << i;
      } else {
        EXPECT_NEAR(act, rhs[i], 1e-12) << "row " << i;
      }
    }
    return value;
  }
};
