// The fixture of the rounding heuristics' tests: a MIP record over a small
// model with its locks and repair order, a root node whose relaxation
// result the test sets, and the check of a submitted point on the model's
// own data.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../api/hostmodel.h"
#include "../api/modelcheck.h"
#include "../mip/mipfixture.h"
#include "heuristics/roundrepair.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "runtime/vtime.h"

struct RoundTest : MipTest {
  TVKmodel *host = nullptr;
  tvk::MipWork *w = nullptr;
  tvk::NodeHandle *root = nullptr;
  tvk::WorkCounter counter{};
  int n = 0;

  void TearDown() override {
    if (root) tvk::releasenode(E(w), root, nullptr, 0);
    root = nullptr;
    MipTest::TearDown();
  }
  // The record over h with its locks and repair order, and a root node.
  void setup(TVKmodel *h) {
    host = h;
    ASSERT_EQ(TVKgetintattr(h, "NumVars", &n), 0);
    tvk::workcounterinit(&counter, 0);
    w = record(h);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(tvk::mipworksets(w, 0, &counter), 0);
    ASSERT_EQ(tvk::computelocks(w), 0);
    ASSERT_EQ(tvk::computelockchains(E(w), w, &counter), 0);
    ASSERT_EQ(tvk::createnode(nullptr, w, &root), 0);
    w->root = root;
  }
  // The root's relaxation: values x, its fractional columns and violated
  // SOS, solve status, and the bound (the objective of x on the model).
  void relax(const std::vector<double> &x, const std::vector<int> &frac, const std::vector<int> &sos = {},
             int status = 2) {
    ASSERT_EQ(tvk::newnodelpresult(root), 0);
    tvk::NodeLpResult *r = root->data->lpresult;
    int m = 0;
    ASSERT_EQ(TVKgetintattr(host, "NumConstrs", &m), 0);
    r->x = tvk::envalloc<double>(E(w), 2 * static_cast<size_t>(n + m) + 1);
    ASSERT_NE(r->x, nullptr);
    r->slack = r->x + n;
    r->rc = r->slack + m;
    r->pi = r->rc + n;
    // Slacks, reduced costs and duals are zero unless a test sets them.
    std::fill(r->x, r->x + 2 * (n + m) + 1, 0.0);
    std::copy(x.begin(), x.end(), r->x);
    r->lpstatus = status;
    r->fraclist = tvk::envalloc<int32_t>(E(w), frac.size() + 1);
    r->sosviollist = tvk::envalloc<int32_t>(E(w), sos.size() + 1);
    ASSERT_NE(r->fraclist, nullptr);
    ASSERT_NE(r->sosviollist, nullptr);
    r->nfrac = static_cast<int>(frac.size());
    std::copy(frac.begin(), frac.end(), r->fraclist);
    r->nsosviol = static_cast<int>(sos.size());
    std::copy(sos.begin(), sos.end(), r->sosviollist);
    root->data->bound = objective(x);
  }
  // The objective of x on the host model, in the search's minimising sense.
  double objective(const std::vector<double> &x) {
    std::vector<double> c(n);
    int sense = 1;
    EXPECT_EQ(TVKgetintattr(host, "ModelSense", &sense), 0);
    EXPECT_EQ(TVKgetdblattrarray(host, "Obj", 0, n, c.data()), 0);
    for (double &v : c) v *= sense;
    double z = 0;
    for (int j = 0; j < n; j++) z += c[j] * x[j];
    return z;
  }
  // Runs the rounding with ordered repair; the incumbent it left (empty:
  // none) after its reported objective was checked against the point.
  std::vector<double> run(int useorder) {
    double obj = 0;
    EXPECT_EQ(tvk::roundrepairheur(root, nullptr, &obj, useorder, &counter), 0);
    return submitted(obj);
  }
  // The incumbent after a heuristic reported objective obj (1e100: none),
  // checked on the model's data.
  std::vector<double> submitted(double obj) {
    if (obj >= 1e100) return {};
    EXPECT_TRUE(tvk::hasincumbent(w));
    if (!tvk::hasincumbent(w)) return {};
    std::vector<double> x(tvk::getincumbentx(w), tvk::getincumbentx(w) + n);
    EXPECT_NEAR(obj, objective(x), 1e-9 * (1 + std::fabs(obj)));
    EXPECT_NEAR(obj, tvk::getincumbentobj(w), 1e-9 * (1 + std::fabs(obj)));
    tvktest::Violations v = tvktest::primalviolations(tvktest::readmodeldata(host), x);
    EXPECT_LE(std::max(v.primal, v.integrality), 1e-6);
    return x;
  }
  // A shared model with its relaxation solved at the root.
  void openshared(const std::string &name) {
    int m = 0;
    std::string f = shareddatafile("mip", name + ".mps.gz");
    if (f.empty()) GTEST_SKIP() << "shared data missing";
    TVKmodel *h = nullptr;
    ASSERT_EQ(TVKreadmodel(env, f.c_str(), &h), 0);
    owned.push_back(h);
    ASSERT_EQ(TVKgetintattr(h, "NumConstrs", &m), 0);
    int sense = 1;
    ASSERT_EQ(TVKgetintattr(h, "ModelSense", &sense), 0);
    TVKmodel *rel = nullptr;
    ASSERT_EQ(TVKrelaxmodel(h, &rel), 0);
    owned.push_back(rel);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(rel), "OutputFlag", 0), 0);
    ASSERT_EQ(TVKoptimize(rel), 0);
    setup(h);
    std::vector<double> xr(n);
    std::string vt(n, 'C');
    ASSERT_EQ(TVKgetdblattrarray(rel, "X", 0, n, xr.data()), 0);
    ASSERT_EQ(TVKgetcharattrarray(h, "VType", 0, n, vt.data()), 0);
    std::vector<int> frac;
    for (int j = 0; j < n; j++)
      if (vt[j] != 'C' && std::fabs(xr[j] - std::round(xr[j])) > 1e-5) frac.push_back(j);
    relax(xr, frac);
    double zr = 0;
    ASSERT_EQ(TVKgetdblattr(rel, "ObjVal", &zr), 0);
    root->data->bound = sense * zr;
  }
  // A fresh environment for the next case of a table.
  void fresh() {
    TearDown();
    owned.clear(), linked.clear(), records.clear();
    SetUp();
  }
};

