// Lazy constraints and user cuts: the set-up that moves lazy rows out of the
// presolved model into the pool and files user cuts, the copy of violated
// lazy rows by level into the relaxation, and whole solves whose lazy rows
// bind at the optimum, checked against enumeration and the model's rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "mip/lazy.h"
#include "mip/mipwork.h"
#include "mipfixture.h"
#include "mipgen.h"
#include "../quietenv.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "torvek_c.h"

namespace {

using namespace tvk;

// Violation of pool cut c at x in the row as given.
double viol(const CutRec *c, const std::vector<double> &x) { return getcutviol(c, x.data()) * c->scale; }

struct LazySetup : MipTest {
  WorkCounter counter{};
  // Four binaries and four rows, all '<' unless given:
  //   r0: x0 <= 0   r1: x1 + x2 <= 1   r2: x2 + x3 <= 1   r3: x0 + x3 <= 1
  TVKmodel *rows4(const char *sense = "<<<<", std::vector<double> rhs = {0, 1, 1, 1}) {
    return load(4, 4, {1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 1}, sense, rhs, {}, {}, {1, 1, 1, 1}, "BBBB");
  }
  MipWork *setup(TVKmodel *h, const std::vector<int> &lazy) {
    EXPECT_EQ(TVKsetintattrarray(h, "Lazy", 0, static_cast<int>(lazy.size()), lazy.data()), 0);
    EXPECT_EQ(TVKupdatemodel(h), 0);
    workcounterinit(&counter, 0);
    MipWork *w = record(h);
    if (!w) return nullptr;
    capture(w);
    EXPECT_EQ(mipworksets(w, 0, &counter, M(h)), 0);
    return w;
  }
};

TEST_F(LazySetup, LazyRowsLeaveTheModelAndUserCutsEnterThePool) {
  // r0 is x0 <= 1 (lazy, level 1; a tighter one would fix x0 in the
  // bounds), r1 the '>' row x1 + x2 >= 1 (lazy, level 3), r3 the '>' row
  // x0 + x3 >= 1 (user cut).
  TVKmodel *h = rows4("<><>", {1, 1, 1, 1});
  MipWork *w = setup(h, {1, 3, 0, -1});
  ASSERT_NE(w, nullptr);
  const ProblemData *pd = w->model->pdata;
  ASSERT_EQ(pd->numconstrs, 2);  // r2 and the user cut's own row stay
  EXPECT_EQ(w->bounds->m, 2);
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(w->rowsense[i], pd->sense[i]);
    EXPECT_EQ(w->vtype[4 + i], 'C');
  }
  const CutList &lz = w->cutpool->modellazy;
  ASSERT_EQ(lz.count, 2);
  EXPECT_EQ(lz.cuts[0]->lazylevel, 1);
  EXPECT_EQ(lz.cuts[1]->lazylevel, 3);
  EXPECT_EQ(lz.cuts[1]->type, CUT_MODELLAZY);
  // The '>' lazy row and the '>' user cut keep their meaning as '<' cuts.
  EXPECT_EQ(lz.cuts[1]->sense, '<');
  EXPECT_NEAR(viol(lz.cuts[1], {0, 0, 0, 0}), 1.0, 1e-12);
  EXPECT_LE(viol(lz.cuts[1], {0, 1, 0, 0}), 0.0);
  EXPECT_LE(viol(lz.cuts[1], {0, 0, 1, 0}), 0.0);
  EXPECT_NEAR(viol(lz.cuts[0], {2, 0, 0, 0}), 1.0, 1e-12);
  const CutList &pool = w->cutpool->poollist;
  ASSERT_EQ(pool.count, 1) << log;
  EXPECT_EQ(pool.cuts[0]->type, CUT_USER);
  EXPECT_EQ(pool.cuts[0]->sense, '<');
  EXPECT_NEAR(viol(pool.cuts[0], {0, 0, 0, 0}), 1.0, 1e-12);
  EXPECT_LE(viol(pool.cuts[0], {1, 0, 0, 0}), 0.0);
  EXPECT_LE(viol(pool.cuts[0], {0, 0, 0, 1}), 0.0);
  // The row-wise copy built for the user cuts is gone again.
  EXPECT_EQ(M(h)->pdata->rowmatrix, nullptr);
  EXPECT_NE(log.find("Extracted 2 lazy constraints\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Crushed 1 out of 1 user cuts to presolved model\n"), std::string::npos) << log;
}

TEST_F(LazySetup, OrdinaryRowsAloneChangeNothing) {
  TVKmodel *h = rows4();
  MipWork *w = setup(h, {0, 0, 0, 0});
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->model->pdata->numconstrs, 4);
  EXPECT_EQ(w->cutpool->modellazy.count, 0);
  EXPECT_EQ(log.find("Extracted"), std::string::npos);
}

// One call of seplazyconstrs on rows4 with the given levels: which rows
// (by model index) it copies into the lazy list.
struct SepCase {
  const char *what;
  std::vector<int> levels;
  std::vector<double> x;
  int keeplevel2, force, rootdone;
  int violated;
  std::vector<int> copied;
};

TEST_F(LazySetup, ViolatedRowsEnterByLevel) {
  const SepCase cases[] = {
      {"level 3 comes in, level 1 waits", {0, 1, 0, 3}, {0.5, 1, 0.5, 1}, 1, 0, 1, 1, {3}},
      {"levels 1 and 2: the most violated", {0, 1, 2, 0}, {0, 0.8, 0.5, 1}, 1, 0, 1, 1, {2}},
      {"a tie keeps the first", {0, 1, 2, 0}, {0, 1, 0.5, 1}, 1, 0, 1, 1, {1}},
      {"the cut loop takes level 2 singly", {0, 1, 2, 0}, {0, 1.5, 0.2, 0.9}, 1, 0, 1, 1, {1}},
      {"a solution check takes level 2 at once", {0, 1, 2, 0}, {0, 1.5, 0.2, 0.9}, 0, 0, 1, 1, {2}},
      {"violated by exactly 1e-6 is satisfied", {1, 0, 0, 0}, {1e-6, 0, 0, 0}, 1, 0, 1, 0, {}},
      {"violated by 2e-6 is not", {1, 0, 0, 0}, {2e-6, 0, 0, 0}, 1, 0, 1, 1, {0}},
      {"before the root relaxation: reported only", {0, 1, 0, 3}, {0.5, 1, 0.5, 1}, 1, 0, 0, 1, {}},
      {"before the root relaxation, forced", {0, 1, 0, 3}, {0.5, 1, 0.5, 1}, 1, 1, 0, 1, {3}},
      {"nothing violated", {1, 1, 2, 3}, {0, 0.5, 0.5, 0.5}, 0, 0, 1, 0, {}},
  };
  for (const SepCase &c : cases) {
    SCOPED_TRACE(c.what);
    TVKmodel *h = rows4();
    MipWork *w = setup(h, c.levels);
    ASSERT_NE(w, nullptr);
    w->rootlpdone = c.rootdone;
    std::vector<int> lazyrows;
    for (int k = 0; k < 4; k++)
      if (c.levels[k] >= 1) lazyrows.push_back(k);
    const CutList &lz = w->cutpool->modellazy;
    ASSERT_EQ(lz.count, static_cast<int>(lazyrows.size()));
    int violated = -1;
    ASSERT_EQ(seplazyconstrs(w, c.x.data(), c.keeplevel2, c.force, &violated), 0);
    EXPECT_EQ(violated, c.violated);
    std::vector<int> copied;
    for (int t = 0; t < lz.count; t++)
      if (lz.cuts[t]->lazylevel == -1) copied.push_back(lazyrows[static_cast<size_t>(t)]);
    EXPECT_EQ(copied, c.copied);
    const CutList &list = w->cutpool->lazylist;
    ASSERT_EQ(list.count, static_cast<int>(c.copied.size()));
    for (int t = 0; t < list.count; t++) {
      EXPECT_EQ(list.cuts[t]->type, CUT_LAZY);
      EXPECT_EQ(list.cuts[t]->lazy, 1);
      EXPECT_GT(viol(list.cuts[t], c.x), 1e-6);
    }
  }
}

TEST_F(LazySetup, CopiedRowsAreNotTestedAgain) {
  TVKmodel *h = rows4();
  MipWork *w = setup(h, {0, 1, 0, 3});
  ASSERT_NE(w, nullptr);
  w->rootlpdone = 1;
  std::vector<double> x = {0.5, 1, 0.5, 1};
  int violated = 0;
  ASSERT_EQ(seplazyconstrs(w, x.data(), 1, 0, &violated), 0);
  ASSERT_EQ(seplazyconstrs(w, x.data(), 1, 0, &violated), 0);
  EXPECT_EQ(violated, 1);
  ASSERT_EQ(seplazyconstrs(w, x.data(), 1, 0, &violated), 0);
  EXPECT_EQ(violated, 0);
  EXPECT_EQ(w->cutpool->lazylist.count, 2);
}

// ---- Whole solves -----------------------------------------------------------

using tvktest::GenMip;
using tvktest::GenRow;

struct LazySolve : tvktest::QuietEnv {
  std::string log;
  static int logcb(char *msg, void *data) {
    static_cast<std::string *>(data)->append(msg);
    return 0;
  }
  // Solves g with the Lazy values given per row (default settings, the
  // log captured) and checks the optimum and the solution against the
  // whole model, lazy rows included.
  void solve(const GenMip &g, const std::vector<int> &lazy, double optimum) {
    TVKmodel *m = tvktest::loadgen(env, g);
    ASSERT_NE(m, nullptr);
    log.clear();
    ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "LogToConsole", 0), 0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "OutputFlag", 1), 0);
    ASSERT_EQ(TVKsetlogcallbackfunc(m, logcb, &log), 0);
    ASSERT_EQ(TVKsetintattrarray(m, "Lazy", 0, static_cast<int>(lazy.size()), lazy.data()), 0);
    ASSERT_EQ(TVKoptimize(m), 0);
    int status = 0;
    ASSERT_EQ(TVKgetintattr(m, "Status", &status), 0);
    ASSERT_EQ(status, TVK_OPTIMAL) << log;
    double obj = 0;
    ASSERT_EQ(TVKgetdblattr(m, "ObjVal", &obj), 0);
    EXPECT_NEAR(obj, optimum, 1e-6 * std::max(1.0, std::fabs(optimum))) << log;
    std::vector<double> x(static_cast<size_t>(g.cols()));
    ASSERT_EQ(TVKgetdblattrarray(m, "X", 0, g.cols(), x.data()), 0);
    tvktest::Violation v = tvktest::violation(g, x);
    EXPECT_LE(v.row, 1e-6) << log;
    EXPECT_LE(v.bound, 1e-6);
    EXPECT_LE(v.integrality, 1e-5);
    TVKfreemodel(m);
  }
  // The optimum of g and of g without its lazy rows; the lazy rows bind
  // when the two differ.
  double optimum(const GenMip &g, const std::vector<int> &lazy, bool *binding) {
    tvktest::Oracle all = tvktest::bruteforce(env, g);
    GenMip loose = g;
    loose.rows.clear();
    for (size_t i = 0; i < g.rows.size(); i++)
      if (lazy[i] < 1) loose.rows.push_back(g.rows[i]);
    tvktest::Oracle some = tvktest::bruteforce(env, loose);
    EXPECT_EQ(all.status, 2);
    *binding = some.status != 2 || std::fabs(some.obj - all.obj) > 1e-6;
    return all.obj;
  }
};

// Every other row lazy with one level, or the levels mixed; each model's
// lazy rows cut off the optimum of the rows that stay.
TEST_F(LazySolve, BindingLazyRowsKeepTheOptimumAtEveryLevel) {
  std::vector<GenMip> models;
  for (uint64_t s = 1; s <= 2; s++) {
    models.push_back(tvktest::genknapsack(12, 4, s));
    models.push_back(tvktest::gensetcover(10, 14, false, s));
    models.push_back(tvktest::gengeneral(5, 4, 3, s));
    models.push_back(tvktest::genfacility(3, 4, s));
  }
  int checked = 0;
  for (const GenMip &g : models) {
    for (int level : {1, 2, 3, 0}) {
      SCOPED_TRACE(g.name + " level " + (level ? std::to_string(level) : std::string("mixed")));
      std::vector<int> lazy(g.rows.size(), 0);
      for (size_t i = 0; i < lazy.size(); i += 2) lazy[i] = level ? level : 1 + static_cast<int>(i / 2) % 3;
      bool binding = false;
      double best = optimum(g, lazy, &binding);
      if (!binding) continue;
      solve(g, lazy, best);
      checked++;
    }
  }
  // The table is chosen so that most of its models have binding lazy rows.
  EXPECT_GE(checked, 20);
}

TEST_F(LazySolve, RowsPresolveRemovesNeverReachThePool) {
  // A knapsack whose first two rows are lazy, with a third lazy row that
  // no binary point can violate: presolve drops that one.
  GenMip g = tvktest::genknapsack(12, 3, 1);
  std::vector<int> all(12);
  for (int j = 0; j < 12; j++) all[static_cast<size_t>(j)] = j;
  g.addrow(all, std::vector<double>(12, 1.0), '<', 100);
  std::vector<int> lazy = {1, 1, 0, 1};
  bool binding = false;
  double best = optimum(g, lazy, &binding);
  ASSERT_TRUE(binding);
  solve(g, lazy, best);
  EXPECT_NE(log.find("Extracted 2 lazy constraints\n"), std::string::npos) << log;
}

TEST_F(LazySolve, RelaxationUnboundedWithoutItsLazyRowIsNotTheModel) {
  // min -x0 + 2 x1 over integers x >= 0 with x1 - x0 <= 2 and the lazy
  // row x0 - x1 <= 3, which bounds no column by itself. Without it the
  // objective falls along x0; with it -x0 + 2 x1 >= x1 - 3 >= -3, reached
  // at (3, 0).
  GenMip g;
  g.addcol(-1, 0, 1e30, 'I');
  g.addcol(2, 0, 1e30, 'I');
  g.addrow({0, 1}, {1, -1}, '<', 3);
  g.addrow({0, 1}, {-1, 1}, '<', 2);
  for (int level : {1, 2, 3}) {
    SCOPED_TRACE(level);
    solve(g, {level, 0}, -3);
  }
}

TEST_F(LazySolve, UserCutsAreCrushedThroughPresolve) {
  // Set covers with two valid user cuts beside their rows: every point that
  // covers the first element takes one of its sets, and every cover takes
  // some set at all; a '>' and a '<' form. The covers are large enough
  // that presolve leaves a model to crush the cuts into.
  for (uint64_t seed : {1, 2, 3}) {
    GenMip g = tvktest::gensetcover(14, 18, false, seed);
    SCOPED_TRACE(g.name);
    GenRow first = g.rows[0];
    std::vector<int> all(static_cast<size_t>(g.cols()));
    for (int j = 0; j < g.cols(); j++) all[static_cast<size_t>(j)] = j;
    double best = tvktest::bruteforce(env, g).obj;
    g.addrow(all, std::vector<double>(all.size(), 1.0), '>', 1);
    std::vector<double> neg(first.val.size(), -1.0);
    g.addrow(first.ind, neg, '<', -1);
    std::vector<int> lazy(g.rows.size(), 0);
    lazy[lazy.size() - 1] = lazy[lazy.size() - 2] = -1;
    solve(g, lazy, best);
    EXPECT_NE(log.find(" out of 2 user cuts to presolved model\n"), std::string::npos) << log;
  }
}

TEST_F(LazySolve, AllZeroValuesAreDroppedBeforeTheSolve) {
  GenMip g = tvktest::genknapsack(8, 2, 3);
  TVKmodel *m = tvktest::loadgen(env, g);
  ASSERT_NE(m, nullptr);
  std::vector<int> zeros(g.rows.size(), 0);
  ASSERT_EQ(TVKsetintattrarray(m, "Lazy", 0, static_cast<int>(zeros.size()), zeros.data()), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  ASSERT_NE(reinterpret_cast<Model *>(m)->lazy, nullptr);
  log.clear();
  ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "LogToConsole", 0), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "OutputFlag", 1), 0);
  ASSERT_EQ(TVKsetlogcallbackfunc(m, logcb, &log), 0);
  ASSERT_EQ(TVKoptimize(m), 0);
  EXPECT_EQ(reinterpret_cast<Model *>(m)->lazy, nullptr);
  EXPECT_EQ(log.find("lazy constraints"), std::string::npos) << log;
  TVKfreemodel(m);
}

using tvktest::fromapi;

TEST_F(LazySolve, PublicSetCoverWithHalfItsRowsLazy) {
  std::string file = std::string(TVK_SHARED_DATA) + "/mip/scp_e50_s80_sd42_dense.mps.gz";
  TVKmodel *m = nullptr;
  ASSERT_EQ(TVKreadmodel(env, file.c_str(), &m), 0);
  GenMip g = fromapi(m);
  ASSERT_EQ(g.rows.size(), 50u);
  std::vector<int> lazy(g.rows.size(), 0);
  for (size_t i = 0; i < lazy.size(); i += 2) lazy[i] = 1;
  ASSERT_EQ(TVKsetintattrarray(m, "Lazy", 0, static_cast<int>(lazy.size()), lazy.data()), 0);
  log.clear();
  ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "LogToConsole", 0), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "OutputFlag", 1), 0);
  ASSERT_EQ(TVKsetlogcallbackfunc(m, logcb, &log), 0);
  ASSERT_EQ(TVKoptimize(m), 0);
  int status = 0;
  ASSERT_EQ(TVKgetintattr(m, "Status", &status), 0);
  ASSERT_EQ(status, TVK_OPTIMAL) << log;
  double obj = 0;
  ASSERT_EQ(TVKgetdblattr(m, "ObjVal", &obj), 0);
  EXPECT_NEAR(obj, 11.0, 1e-6);  // the published optimum
  std::smatch hit;
  ASSERT_TRUE(std::regex_search(log, hit, std::regex("Extracted (\\d+) lazy constraints\n"))) << log;
  EXPECT_GT(std::stoi(hit[1]), 0);
  EXPECT_LE(std::stoi(hit[1]), 25);
  std::vector<double> x(static_cast<size_t>(g.cols()));
  ASSERT_EQ(TVKgetdblattrarray(m, "X", 0, g.cols(), x.data()), 0);
  tvktest::Violation v = tvktest::violation(g, x);
  EXPECT_LE(v.row, 1e-6);
  EXPECT_LE(v.integrality, 1e-5);
  TVKfreemodel(m);
}

}  // namespace
