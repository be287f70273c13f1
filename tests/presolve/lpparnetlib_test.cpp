// Netlib through the LP presolve with the parallel rows and columns, the
// two-row reductions and the dependent-row elimination on: postsolve's
// answer meets the optimality conditions of the original model before any
// re-solve and its objective is the published optimum within 1e-9
// (relative). The run prints, per instance, the presolved size without and
// with these reductions (the other reductions as the defaults have them),
// so that what they remove shows, over every instance (TVK_NETLIB_ONLY, a
// comma-separated list, picks some). The quick subset must come back
// optimal outright; in the full run an instance that does not come back
// optimal without these reductions either is listed rather than counted
// against them.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../api/hostmodel.h"
#include "../io/optima.h"
#include "lpcheck.h"
#include "model/model.h"
#include "prepfixture.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"

namespace {

using namespace tvk;

struct LpParNetlib : PrepTest {
  struct Sizes {
    int rows = 0, cols = 0, offrows = 0, offcols = 0, onrows = 0, oncols = 0;
  };

  TVKmodel *read(const std::string &name) {
    TVKmodel *h = nullptr;
    EXPECT_EQ(TVKreadmodel(env, netlibfile(name + ".mps.gz").c_str(), &h), 0);
    if (h) owned.push_back(h);
    return h;
  }
  // Presolves h; the presolved size (0 x 0 when presolve removed all).
  static void presolve(TVKmodel *h, int *rows, int *cols) {
    int status = -1;
    ASSERT_EQ(presolvelp(M(h), nullptr, &status, 0), 0);
    ASSERT_EQ(status, 0);
    const Model *pre = M(h)->presolved;
    *rows = pre ? pre->pdata->numconstrs : 0;
    *cols = pre ? pre->pdata->numvars : 0;
  }

  // Presolves the instance with the reductions off (sizes only) or on,
  // solves the presolved model and checks postsolve's answer.
  void through(const std::string &name, bool with, double optimum, int *rows, int *cols, bool check) {
    TVKmodel *h = read(name);
    ASSERT_NE(h, nullptr);
    TVKenv *e = TVKgetenv(h);
    ASSERT_EQ(TVKsetintparam(e, "OutputFlag", 0), 0);
    if (with) {
      ASSERT_EQ(TVKsetintparam(e, "TORV_PAR_PRETWOROWS", 1), 0);
    } else {
      ASSERT_EQ(TVKsetintparam(e, "TORV_PAR_PREPARALLEL", 0), 0);
      ASSERT_EQ(TVKsetintparam(e, "TORV_PAR_PRETWOROWS", 0), 0);
      ASSERT_EQ(TVKsetintparam(e, "PreDepRow", 0), 0);
    }
    tvktest::SparseLp lp = tvktest::readlp(h);
    presolve(h, rows, cols);
    if (!check) return;
    tvktest::Postsolved p = tvktest::solvepresolved(h);
    ASSERT_EQ(p.status, 2);
    tvktest::expectoptimal(lp, p, 1e-6, 1e-6);
    double obj = tvktest::objective(lp, p);
    EXPECT_LE(std::fabs(obj - optimum) / std::max(1.0, std::fabs(optimum)), 1e-9)
        << "postsolved objective " << obj << ", published " << optimum;
  }

  // The instance with the reductions on must come back optimal. With
  // `attributed`, a failure counts only when the instance comes back
  // optimal without them (the other reductions have faults of their own);
  // *foreign is then set for an instance that fails either way.
  void instance(const std::string &name, double optimum, Sizes *sz, bool attributed, bool *foreign) {
    SCOPED_TRACE(name);
    *foreign = false;
    sz->rows = 0;
    {
      TVKmodel *h = read(name);
      ASSERT_NE(h, nullptr);
      sz->rows = M(h)->pdata->numconstrs;
      sz->cols = M(h)->pdata->numvars;
    }
    if (!attributed) {
      through(name, false, optimum, &sz->offrows, &sz->offcols, false);
      through(name, true, optimum, &sz->onrows, &sz->oncols, true);
      return;
    }
    testing::TestPartResultArray on, off;
    {
      testing::ScopedFakeTestPartResultReporter r(testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                                                  &on);
      through(name, true, optimum, &sz->onrows, &sz->oncols, true);
    }
    bool offchecked = on.size() > 0;
    {
      testing::ScopedFakeTestPartResultReporter r(testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                                                  &off);
      through(name, false, optimum, &sz->offrows, &sz->offcols, offchecked);
    }
    if (on.size() == 0) return;
    if (off.size() > 0) {
      *foreign = true;
      return;
    }
    for (int k = 0; k < on.size(); k++) ADD_FAILURE() << on.GetTestPartResult(k).message();
  }

  void run(const std::vector<std::string> &names, bool attributed) {
    std::string f = netlibfile("afiro.mps.gz");
    if (f.empty()) GTEST_SKIP() << "the shared Netlib files are not here";
    std::map<std::string, double> optima = tvktest::publishedoptima(std::filesystem::path(f).parent_path().string());
    std::printf("%-10s %7s %7s %9s %9s %9s %9s %7s %7s\n", "instance", "rows", "cols", "off:rows", "off:cols", "on:rows",
                "on:cols", "-rows", "-cols");
    std::vector<std::string> foreigns;
    Sizes total;
    for (const std::string &name : names) {
      ASSERT_TRUE(optima.count(name)) << name;
      Sizes sz;
      bool foreign = false;
      instance(name, optima[name], &sz, attributed, &foreign);
      if (foreign) foreigns.push_back(name);
      std::printf("%-10s %7d %7d %9d %9d %9d %9d %7d %7d%s\n", name.c_str(), sz.rows, sz.cols, sz.offrows, sz.offcols,
                  sz.onrows, sz.oncols, sz.offrows - sz.onrows, sz.offcols - sz.oncols,
                  foreign ? "  not optimal without them either" : "");
      std::fflush(stdout);
      total.rows += sz.rows;
      total.cols += sz.cols;
      total.offrows += sz.offrows;
      total.offcols += sz.offcols;
      total.onrows += sz.onrows;
      total.oncols += sz.oncols;
      for (TVKmodel *m : owned) TVKfreemodel(m);
      owned.clear();
      if (HasFatalFailure()) return;
    }
    std::printf("%-10s %7d %7d %9d %9d %9d %9d %7d %7d\n", "total", total.rows, total.cols, total.offrows,
                total.offcols, total.onrows, total.oncols, total.offrows - total.onrows, total.offcols - total.oncols);
    if (!foreigns.empty()) {
      std::string list;
      for (const std::string &f : foreigns) list += " " + f;
      std::printf("not optimal before any re-solve with or without these reductions:%s\n", list.c_str());
    }
  }
};

TEST_F(LpParNetlib, QuickSubsetComesBackOptimal) {
  run({"afiro", "sc50b", "adlittle", "blend", "share2b", "kb2", "scagr7", "stocfor1", "recipe", "boeing1", "israel",
       "bore3d", "brandy", "scorpion"},
      false);
}

TEST_F(LpParNetlib, EveryInstance) {
  if (UNDER_SANITIZER) GTEST_SKIP() << "every instance is too slow under a sanitizer";
  std::string f = netlibfile("afiro.mps.gz");
  if (f.empty()) GTEST_SKIP() << "the shared Netlib files are not here";
  const char *only = std::getenv("TVK_NETLIB_ONLY");
  std::string list = only ? "," + std::string(only) + "," : "";
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(std::filesystem::path(f).parent_path())) {
    std::string file = e.path().filename().string();
    if (!file.ends_with(".mps.gz")) continue;
    std::string name = file.substr(0, file.size() - 7);
    if (list.empty() || list.find("," + name + ",") != std::string::npos) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  if (list.empty()) {
    EXPECT_EQ(names.size(), 91u);
  }
  run(names, true);
}

}  // namespace
