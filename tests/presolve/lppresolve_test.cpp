// The LP presolve driver with the row and column reductions in place, end
// to end: random LPs and Netlib instances presolved, their presolved model
// solved, and postsolve's values, duals, reduced costs and basis checked
// against the optimality conditions of the original model before any
// re-solve; the optimum against the solve without presolve or the
// published one. The Netlib run prints the rows and columns presolve
// removed per instance over every instance.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../api/hostmodel.h"
#include "../io/optima.h"
#include "lpcheck.h"
#include "prepfixture.h"
#include "presolve/presolve.h"

namespace {

using namespace tvk;

struct LpPresolve : PrepTest {
  // Presolves h through the driver; the status it decided.
  static int presolve(TVKmodel *h) {
    int status = -1;
    EXPECT_EQ(presolvelp(M(h), nullptr, &status, 0), 0);
    return status;
  }
};

// ---- Random LPs through the driver -------------------------------------------

TEST_F(LpPresolve, RandomLpsKeepTheirOptimumThroughTheDriver) {
  struct Setting {
    const char *name;
    int presolve;
    tvktest::LpShape shape;
  } settings[4];
  settings[0] = {"default", -1, {}};
  settings[1] = {"aggressive", 2, {}};
  settings[2] = {"sparse with negligible coefficients, empty and free rows", -1, {}};
  settings[2].shape.density = 0.25;
  settings[2].shape.ptinycoef = 0.05;
  settings[2].shape.pempty = 0.05;
  settings[2].shape.pfreerow = 0.05;
  // Kept apart from negligible coefficients: with TORV_PAR_FIXTOL set the
  // simplex takes a column whose scaled range falls below it as fixed.
  settings[3] = {"nearly fixed columns", -1, {}};
  settings[3].shape.ptinyrange = 0.15;
  for (Setting &st : settings) {
    SCOPED_TRACE(st.name);
    std::mt19937 g(61);
    int optimal = 0, decided = 0, reduced = 0;
    for (int k = 0; k < 250; k++) {
      tvktest::DenseLp lp = tvktest::randomlp(g, st.shape);
      SCOPED_TRACE(testing::Message() << "instance " << k << "\n" << lp.text());
      TVKmodel *h = tvktest::loadlp(env, lp);
      ASSERT_NE(h, nullptr);
      owned.push_back(h);
      ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Presolve", st.presolve), 0);
      if (st.shape.ptinyrange > 0) {
        ASSERT_EQ(TVKsetdblparam(TVKgetenv(h), "TORV_PAR_FIXTOL", 1e-7), 0);
      }
      int status = presolve(h);
      tvktest::Postsolved p;
      int removed = 0;
      if (status == 0) {
        const PresolveRec *rec = M(h)->presolverec;
        ASSERT_NE(rec, nullptr);
        removed = rec->counters[3] + rec->counters[4];
        p = tvktest::solvepresolved(h);
      }
      tvktest::Plain plain = tvktest::solveplain(h);
      if (status != 0) {
        decided++;
        // Presolve's verdict: infeasible, or without optimum.
        EXPECT_TRUE(plain.status >= 3 && plain.status <= 5) << "presolve " << status << ", plain " << plain.status;
        if (status == 3) {
          EXPECT_NE(plain.status, 5);
        }
        continue;
      }
      if (plain.status != 2) {
        // Dual reductions reason about an optimum: on a model without one
        // they may leave a presolved model that has one (an inequality made
        // an equation cuts off the unbounded direction). Postsolve's answer
        // then fails the model's own conditions, and the public call, which
        // re-solves the model from it, still ends with the plain verdict.
        if (p.status == 2) {
          TVKmodel *again = tvktest::loadlp(env, lp);
          ASSERT_NE(again, nullptr);
          owned.push_back(again);
          ASSERT_EQ(TVKsetintparam(TVKgetenv(again), "Presolve", st.presolve), 0);
          ASSERT_EQ(TVKoptimize(again), 0);
          int status = -1;
          ASSERT_EQ(TVKgetintattr(again, "Status", &status), 0);
          EXPECT_TRUE(status == plain.status || status == 4) << "public solve " << status << ", plain " << plain.status;
        }
        continue;
      }
      ASSERT_EQ(p.status, 2);
      optimal++;
      reduced += removed > 0;
      tvktest::expectoptimal(lp, p);
      double tol = (st.shape.ptinyrange > 0 ? 1e-5 : 1e-8) * std::max(1.0, std::fabs(plain.obj));
      EXPECT_NEAR(tvktest::objective(lp, p), plain.obj, tol);
      if (HasFailure()) return;
    }
    EXPECT_GT(optimal, 80);
    EXPECT_GT(reduced, optimal / 2);
    EXPECT_GT(decided, 10);
  }
}

// ---- Netlib ------------------------------------------------------------------------

std::string netlibfolder() {
  std::string f = netlibfile("afiro.mps.gz");
  return f.empty() ? "" : std::filesystem::path(f).parent_path().string();
}

double relerror(double value, double ref) { return std::fabs(value - ref) / std::max(1.0, std::fabs(ref)); }

struct Sizes {
  int rows = 0, cols = 0, prerows = 0, precols = 0;
};

// Presolves, solves and postsolves one instance and checks postsolve's
// answer; then solves it through the public call and counts the
// re-solve's extra iterations. *extra is 1 when the log reports them.
void netlib(LpPresolve &t, const std::string &name, double optimum, Sizes *sz, int *extra) {
  SCOPED_TRACE(name);
  std::string file = netlibfile(name + ".mps.gz");
  ASSERT_FALSE(file.empty());
  TVKmodel *h = nullptr;
  ASSERT_EQ(TVKreadmodel(t.env, file.c_str(), &h), 0);
  t.owned.push_back(h);
  tvktest::SparseLp lp = tvktest::readlp(h);
  sz->rows = lp.m;
  sz->cols = lp.n;
  ASSERT_EQ(LpPresolve::presolve(h), 0);
  ASSERT_NE(PrepTest::M(h)->presolverec, nullptr);
  tvktest::Postsolved p = tvktest::solvepresolved(h);
  sz->prerows = p.nothingleft ? 0 : p.prerows;
  sz->precols = p.nothingleft ? 0 : p.precols;
  ASSERT_EQ(p.status, 2);
  tvktest::expectoptimal(lp, p, 1e-6, 1e-6);
  double obj = tvktest::objective(lp, p);
  EXPECT_LE(relerror(obj, optimum), 1e-9) << "postsolved objective " << obj << ", published " << optimum;
  // The public call: the same presolve, then the original re-solved from
  // postsolve's basis.
  struct Log {
    static int cb(char *msg, void *data) {
      if (std::string(msg).find("Extra simplex iterations after uncrush") != std::string::npos)
        *static_cast<int *>(data) = 1;
      return 0;
    }
  };
  *extra = 0;
  TVKenv *e = TVKgetenv(h);
  ASSERT_EQ(TVKsetintparam(e, "LogToConsole", 0), 0);
  ASSERT_EQ(TVKsetintparam(e, "OutputFlag", 1), 0);
  ASSERT_EQ(TVKsetlogcallbackfunc(h, Log::cb, extra), 0);
  ASSERT_EQ(TVKoptimize(h), 0);
  int status = 0;
  double value = 0;
  ASSERT_EQ(TVKgetintattr(h, "Status", &status), 0);
  ASSERT_EQ(status, 2);
  ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &value), 0);
  EXPECT_LE(relerror(value, optimum), 1e-9) << "objective " << value << ", published " << optimum;
}

void runnetlib(LpPresolve &t, const std::vector<std::string> &names, int maxextra) {
  std::string folder = netlibfolder();
  if (folder.empty()) GTEST_SKIP() << "the shared Netlib files are not here";
  std::map<std::string, double> optima = tvktest::publishedoptima(folder);
  std::printf("%-10s %7s %7s %7s %7s %8s %8s %s\n", "instance", "rows", "cols", "rowsdel", "colsdel", "rows%", "cols%",
              "extra");
  Sizes total;
  int extras = 0;
  for (const std::string &name : names) {
    ASSERT_TRUE(optima.count(name)) << name;
    Sizes sz;
    int extra = 0;
    netlib(t, name, optima[name], &sz, &extra);
    extras += extra;
    total.rows += sz.rows;
    total.cols += sz.cols;
    total.prerows += sz.prerows;
    total.precols += sz.precols;
    std::printf("%-10s %7d %7d %7d %7d %7.1f%% %7.1f%% %s\n", name.c_str(), sz.rows, sz.cols, sz.rows - sz.prerows,
                sz.cols - sz.precols, 100.0 * (sz.rows - sz.prerows) / std::max(sz.rows, 1),
                100.0 * (sz.cols - sz.precols) / std::max(sz.cols, 1), extra ? "yes" : "");
    std::fflush(stdout);
    for (TVKmodel *m : t.owned) TVKfreemodel(m);
    t.owned.clear();
  }
  std::printf("%-10s %7d %7d %7d %7d %7.1f%% %7.1f%% %d\n", "total", total.rows, total.cols,
              total.rows - total.prerows, total.cols - total.precols,
              100.0 * (total.rows - total.prerows) / std::max(total.rows, 1),
              100.0 * (total.cols - total.precols) / std::max(total.cols, 1), extras);
  EXPECT_LE(extras, maxextra) << "instances re-solved with extra iterations after uncrush";
}

TEST_F(LpPresolve, NetlibLpsSolveThroughPresolveAndPostsolve) {
  runnetlib(*this,
            {"afiro", "sc50a", "sc50b", "adlittle", "blend", "share2b", "kb2", "sc105", "stocfor1", "scagr7", "recipe",
             "boeing1", "israel", "lotfi", "bore3d"},
            0);
}

// TVK_NETLIB_ONLY (a comma-separated list of names) picks instances.
TEST_F(LpPresolve, EveryNetlibLpSolvesThroughPresolveAndPostsolve) {
  if (UNDER_SANITIZER) GTEST_SKIP() << "every instance is too slow under a sanitizer";
  std::string folder = netlibfolder();
  if (folder.empty()) GTEST_SKIP() << "the shared Netlib files are not here";
  const char *only = std::getenv("TVK_NETLIB_ONLY");
  std::string list = only ? "," + std::string(only) + "," : "";
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(folder)) {
    std::string f = e.path().filename().string();
    if (!f.ends_with(".mps.gz")) continue;
    std::string name = f.substr(0, f.size() - 7);
    if (list.empty() || list.find("," + name + ",") != std::string::npos) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  if (list.empty()) {
    EXPECT_EQ(names.size(), 91u);
  }
  runnetlib(*this, names, 3);
}

}  // namespace
