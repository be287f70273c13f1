// A host's view of one model for the end-to-end tests of model changes: a
// started environment with the log captured, a model, and typed readers of
// attributes and of the matrix through the public calls.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../undersanitizer.h"
#include "torvek_c.h"

// A file of a folder of the shared data beside the source tree, or beside
// the folder of work trees the source tree stands in; "" when missing.
inline std::string shareddatafile(const std::string &folder, const std::string &name) {
  for (const char *rel : {"/", "/../../../shared/data/"}) {
    std::string f = std::string(TVK_SHARED_DATA) + rel + folder + "/" + name;
    f = std::filesystem::path(f).lexically_normal().string();
    if (std::filesystem::exists(f)) return f;
  }
  return "";
}
inline std::string netlibfile(const std::string &name) { return shareddatafile("netlib", name); }

struct ModelHost : ::testing::Test {
  TVKenv *env = nullptr;
  TVKmodel *model = nullptr;
  std::vector<std::string> lines;

  static int capture(char *msg, void *data) {
    static_cast<ModelHost *>(data)->lines.emplace_back(msg);
    return 0;
  }
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
  }
  void TearDown() override {
    TVKfreemodel(model);
    TVKfreeenv(env);
  }
  // Takes over a model made by the test and captures its log.
  void adopt(TVKmodel *m) {
    model = m;
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(TVKsetlogcallbackfunc(model, capture, this), 0);
  }
  void newmodel(int n) {
    TVKmodel *m = nullptr;
    ASSERT_EQ(TVKnewmodel(env, &m, "host", n, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    adopt(m);
  }
  //   r0: x0 + 2 x1 <= 4;  r1: x1 + x2 >= 1;  r2: x0 + x2 = 3
  //   objective x0 + 2 x1 + 3 x2, 0 <= x <= 10, names x0.. and r0..
  void loadlp() {
    const int vbeg[] = {0, 2, 4}, vlen[] = {2, 2, 2}, vind[] = {0, 2, 0, 1, 1, 2};
    const double vval[] = {1, 1, 2, 1, 1, 1}, obj[] = {1, 2, 3}, lb[] = {0, 0, 0}, ub[] = {10, 10, 10};
    const double rhs[] = {4, 1, 3};
    const char *vn[] = {"x0", "x1", "x2"}, *cn[] = {"r0", "r1", "r2"};
    TVKmodel *m = nullptr;
    ASSERT_EQ(TVKloadmodel(env, &m, "lp", 3, 3, 1, 0.0, obj, "<>=", rhs, vbeg, vlen, vind, vval, lb, ub, nullptr,
                           const_cast<char **>(vn), const_cast<char **>(cn)),
              0);
    adopt(m);
  }

  std::string msg() const { return TVKgetmerrormsg(model); }
  int update() { return TVKupdatemodel(model); }
  int logged(const std::string &text) const {
    int n = 0;
    for (const auto &l : lines) n += l == text;
    return n;
  }
  void updatemode(int mode) { ASSERT_EQ(TVKsetintparam(TVKgetenv(model), "UpdateMode", mode), 0); }
  // Runs body(with) on a fresh model from make() in each update mode,
  // without and with the one option a case varies; the trace names both.
  template <class Make, class Body> void eachmode(const char *option, Make make, Body body) {
    for (int mode : {0, 1}) {
      for (bool with : {false, true}) {
        SCOPED_TRACE(testing::Message() << "UpdateMode " << mode << (with ? ", with " : ", without ") << option);
        TVKfreemodel(model);
        model = nullptr;
        make();
        updatemode(mode);
        body(with);
        if (HasFatalFailure()) return;
      }
    }
  }

  int intattr(const char *name) {
    int v = -12345;
    EXPECT_EQ(TVKgetintattr(model, name, &v), 0) << name << ": " << msg();
    return v;
  }
  double dblattr(const char *name) {
    double v = -12345;
    EXPECT_EQ(TVKgetdblattr(model, name, &v), 0) << name << ": " << msg();
    return v;
  }
  std::vector<double> dbls(const char *name, int n = -1) {
    if (n < 0) n = size(name);
    std::vector<double> v(static_cast<size_t>(n));
    EXPECT_EQ(TVKgetdblattrarray(model, name, 0, n, v.data()), 0) << name << ": " << msg();
    return v;
  }
  std::vector<int> ints(const char *name, int n = -1) {
    if (n < 0) n = size(name);
    std::vector<int> v(static_cast<size_t>(n));
    EXPECT_EQ(TVKgetintattrarray(model, name, 0, n, v.data()), 0) << name << ": " << msg();
    return v;
  }
  std::string chars(const char *name, int n = -1) {
    if (n < 0) n = size(name);
    std::string v(static_cast<size_t>(n), '?');
    EXPECT_EQ(TVKgetcharattrarray(model, name, 0, n, v.data()), 0) << name << ": " << msg();
    return v;
  }
  // NULL strings read as "<null>".
  std::vector<std::string> strs(const char *name, int n = -1) {
    if (n < 0) n = size(name);
    std::vector<std::string> v;
    for (int i = 0; i < n; i++) {
      char *s = nullptr;
      EXPECT_EQ(TVKgetstrattrelement(model, name, i, &s), 0) << name << "[" << i << "]: " << msg();
      v.emplace_back(s ? s : "<null>");
    }
    return v;
  }
  double coeff(int row, int col) {
    double v = -12345;
    EXPECT_EQ(TVKgetcoeff(model, row, col, &v), 0) << row << "," << col << ": " << msg();
    return v;
  }
  // One column as (row, value) pairs in stored order, or one row as
  // (column, value) pairs in column order.
  using Query = int (*)(TVKmodel *, int *, int *, int *, double *, int, int);
  std::vector<std::pair<int, double>> entries(Query query, int k) {
    int nz = 0, beg = 0;
    EXPECT_EQ(query(model, &nz, nullptr, nullptr, nullptr, k, 1), 0) << msg();
    std::vector<int> ind(static_cast<size_t>(nz) + 1);
    std::vector<double> val(static_cast<size_t>(nz) + 1);
    EXPECT_EQ(query(model, &nz, &beg, ind.data(), val.data(), k, 1), 0) << msg();
    std::vector<std::pair<int, double>> out;
    for (int e = 0; e < nz; e++) out.emplace_back(ind[e], val[e]);
    return out;
  }
  std::vector<std::pair<int, double>> column(int j) { return entries(TVKgetvars, j); }
  std::vector<std::pair<int, double>> row(int i) { return entries(TVKgetconstrs, i); }
  // The element count an attribute of each kind has.
  int size(const char *attr) {
    int kind = -1, type = -1, settable = -1;
    EXPECT_EQ(TVKgetattrinfo(model, attr, &type, &kind, &settable), 0) << attr;
    const char *counts[] = {nullptr, "NumVars", "NumConstrs", "NumSOS", "NumQConstrs", "NumGenConstrs"};
    return kind >= 1 && kind <= 5 ? intattr(counts[kind]) : 1;
  }
  // A model without queued changes has a fingerprint.
  bool queued() {
    int fp = 0;
    return TVKgetintattr(model, "Fingerprint", &fp) == TVK_ERROR_DATA_NOT_AVAILABLE;
  }
  int fingerprint() { return intattr("Fingerprint"); }
};

using Entries = std::vector<std::pair<int, double>>;
