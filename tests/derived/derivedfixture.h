// A started environment for the derived-model tests, the log lines of the
// models it watches, and readers of a model through the public calls.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
  // The optimum of a MIP found without a MIP search: every assignment of
  // its binaries and, per SOS1 set, of the one member that may be nonzero,
  // each solved as an LP on a copy (binaries fixed and continuous, the
  // other members of the sets held at 0). The best value by the model's
  // sense, NAN when no assignment is feasible; *x the best solution (see
  // values).
  static double enumeratedoptimum(TVKmodel *m, std::vector<double> *x = nullptr) {
    int n = intattr(m, "NumVars"), nsos = intattr(m, "NumSOS"), sense = intattr(m, "ModelSense");
    std::string vtype = chars(m, "VType", n);
    std::vector<int> bins;
    for (int j = 0; j < n; j++)
      if (vtype[j] == 'B') bins.push_back(j);
    std::vector<std::vector<int>> sets;
    for (int s = 0; s < nsos; s++) {
      int nm = 0, type = 0, beg = 0;
      EXPECT_EQ(TVKgetsos(m, &nm, nullptr, nullptr, nullptr, nullptr, s, 1), 0);
      std::vector<int> ind(static_cast<size_t>(nm) + 1);
      std::vector<double> w(static_cast<size_t>(nm) + 1);
      EXPECT_EQ(TVKgetsos(m, &nm, &type, &beg, ind.data(), w.data(), s, 1), 0);
      EXPECT_EQ(type, 1);
      ind.resize(static_cast<size_t>(nm));
      sets.push_back(ind);
    }
    std::vector<int> delsets(static_cast<size_t>(nsos));
    for (int s = 0; s < nsos; s++) delsets[s] = s;
    long combos = 1L << bins.size();
    for (const auto &set : sets) combos *= static_cast<long>(set.size());
    double best = NAN;
    for (long k = 0; k < combos; k++) {
      TVKmodel *c = TVKcopymodel(m);
      EXPECT_NE(c, nullptr);
      if (!c) return NAN;
      long code = k;
      for (int j : bins) {
        double v = static_cast<double>(code & 1);
        code >>= 1;
        EXPECT_EQ(TVKsetcharattrelement(c, "VType", j, 'C'), 0);
        EXPECT_EQ(TVKsetdblattrelement(c, "LB", j, v), 0);
        EXPECT_EQ(TVKsetdblattrelement(c, "UB", j, v), 0);
      }
      if (nsos > 0) {
        EXPECT_EQ(TVKdelsos(c, nsos, delsets.data()), 0);
      }
      for (const auto &set : sets) {
        long pick = code % static_cast<long>(set.size());
        code /= static_cast<long>(set.size());
        for (size_t i = 0; i < set.size(); i++)
          if (static_cast<long>(i) != pick) {
            EXPECT_EQ(TVKsetdblattrelement(c, "UB", set[i], 0.0), 0);
          }
      }
      EXPECT_EQ(TVKsetintparam(TVKgetenv(c), "OutputFlag", 0), 0);
      EXPECT_EQ(TVKupdatemodel(c), 0);
      EXPECT_EQ(TVKoptimize(c), 0) << TVKgetmerrormsg(c);
      int status = 0;
      double value = 0;
      TVKgetintattr(c, "Status", &status);
      if (status == 2 && TVKgetdblattr(c, "ObjVal", &value) == 0 &&
          (std::isnan(best) || (sense == -1 ? value > best : value < best))) {
        best = value;
        if (x) values(c, x);
      }
      TVKfreemodel(c);
    }
    return best;
  }
  // Optimises an LP and returns its objective value, NAN when it does not
  // end optimal.
  static double lpoptimum(TVKmodel *m, std::vector<double> *x = nullptr) {
    EXPECT_EQ(TVKoptimize(m), 0) << TVKgetmerrormsg(m);
    if (intattr(m, "Status") != 2) return NAN;
    if (x) values(m, x);
    return dblattr(m, "ObjVal");
  }
  // The X values of a solved model; false when they cannot be read.
  static bool values(TVKmodel *m, std::vector<double> *x) {
    int n = intattr(m, "NumVars");
    x->assign(static_cast<size_t>(n), 0.0);
    int rc = TVKgetdblattrarray(m, "X", 0, n, x->data());
    EXPECT_EQ(rc, 0) << TVKgetmerrormsg(m);
    return rc == 0;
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
