// Heuristics on the model before presolve: when the driver runs, the
// candidate points of each round (with MIP starts fixing their defined
// values), the violation walk on models with more than ten free integer
// columns, the polish and submission of one candidate, the move scores of
// the walk, the release of all working storage, and the hand-over of the
// solutions found to the search.
#include "heuristics/origheur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../mip/mipgen.h"
#include "env/env.h"
#include "env/evalobj.h"
#include "lp/solrec.h"
#include "mip/mip.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "runtime/thread.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace {

using tvktest::GenMip;

struct OrigHeur : ::testing::Test {
  TVKenv *henv = nullptr;
  TVKmodel *h = nullptr;
  tvk::Model *model = nullptr;
  tvk::WorkCounter counter{};
  std::vector<std::string> lines;

  static int capture(char *msg, void *data) {
    static_cast<OrigHeur *>(data)->lines.emplace_back(msg);
    return 0;
  }
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    ASSERT_EQ(TVKsetintparam(henv, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
  }
  void TearDown() override {
    TVKfreemodel(h);
    TVKfreeenv(henv);
  }
  void load(const GenMip &g) {
    TVKfreemodel(h);
    h = tvktest::loadgen(henv, g);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(TVKsetlogcallbackfunc(h, capture, this), 0);
    model = reinterpret_cast<tvk::Model *>(h);
    lines.clear();
  }
  TVKenv *menv() { return TVKgetenv(h); }
  int run() {
    if (!model->mipresult && tvk::newmipresult(model)) return -1;
    return tvk::origmodelheurs(model, &counter);
  }
  std::vector<std::vector<double>> saved() const {
    std::vector<std::vector<double>> out;
    if (!model->mipresult) return out;
    const tvk::SavedSols &s = model->mipresult->saved;
    for (int k = 0; k < s.count; k++) out.emplace_back(s.sols[k], s.sols[k] + model->pdata->numvars);
    return out;
  }
  double bestobj() const {
    const tvk::SavedSols &s = model->mipresult->saved;
    return s.count > 0 ? s.objvals[0] : 1e100;
  }
  int found() const {
    int k = 0;
    for (const std::string &l : lines) k += l.rfind("Found heuristic solution: objective ", 0) == 0;
    return k;
  }
  // Every saved point meets the generated model, and its stored objective
  // is the model's.
  void expectvalid(const GenMip &g) {
    for (const std::vector<double> &x : saved()) {
      tvktest::Violation v = tvktest::violation(g, x);
      EXPECT_LE(std::max({v.row, v.bound, v.integrality}), 1e-6);
      double z = 0.0, want = 0.0;
      tvk::evalobj(model, x.data(), &z);
      for (int j = 0; j < g.cols(); j++) want += g.sense * g.obj[j] * x[j];
      EXPECT_NEAR(z, want, 1e-9);
    }
  }
};

// min -(x0 + 5 x1 + 5 x2) s.t. 10 x0 + 6 x1 + 5 x2 <= 11, binaries: the
// lower-bound point polished in index order takes x0 alone (-1); with x0
// fixed at 0 it takes x1 and x2 (-10).
GenMip smallknapsack() {
  GenMip g;
  g.name = "knap3";
  g.addcol(-1, 0, 1, 'B');
  g.addcol(-5, 0, 1, 'B');
  g.addcol(-5, 0, 1, 'B');
  g.addrow({0, 1, 2}, {10, 6, 5}, '<', 11);
  return g;
}

// n binaries, exactly three at 1, neither both of the first two nor both of
// the last two: no bound point and neither bound-flip sweep meets it.
GenMip pickthree(int n) {
  GenMip g;
  g.name = "pick3";
  std::vector<int> all;
  for (int j = 0; j < n; j++) g.addcol(1 + j % 4, 0, 1, 'B'), all.push_back(j);
  g.addrow(all, std::vector<double>(static_cast<size_t>(n), 1.0), '=', 3);
  g.addrow({0, 1}, {1, 1}, '<', 1);
  g.addrow({n - 2, n - 1}, {1, 1}, '<', 1);
  return g;
}

TEST_F(OrigHeur, RunsOnlyWithHeuristicsNoCutoffAndBoundsThatDoNotCross) {
  struct Case {
    const char *what;
    std::function<void(OrigHeur &)> change;
    bool record;
    int found;
  } cases[] = {
      {"defaults", [](OrigHeur &) {}, true, 1},
      {"no MipResult", [](OrigHeur &) {}, false, 0},
      {"Heuristics 0", [](OrigHeur &t) { ASSERT_EQ(TVKsetdblparam(t.menv(), "Heuristics", 0), 0); }, true, 0},
      {"Cutoff set", [](OrigHeur &t) { ASSERT_EQ(TVKsetdblparam(t.menv(), "Cutoff", 5), 0); }, true, 0},
      {"crossed bounds", [](OrigHeur &t) { t.model->pdata->lb[0] = 1.5; }, true, 0},
      {"crossed within tolerance", [](OrigHeur &t) { t.model->pdata->lb[2] = 1 + 5e-7; }, true, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    load(smallknapsack());
    c.change(*this);
    int rc = c.record ? run() : tvk::origmodelheurs(model, &counter);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(found(), c.found);
    EXPECT_EQ(model->mipresult ? model->mipresult->saved.count : 0, c.found);
  }
}

TEST_F(OrigHeur, EachMipStartWithDefinedValuesAddsARoundWithThoseFixed) {
  const double U = 1e101;
  struct Case {
    const char *what;
    std::vector<std::vector<double>> starts;
    int count;
    double best;
  } cases[] = {
      {"no start", {}, 1, -1},
      {"x0 = 0 only", {{0, U, U}}, 2, -10},
      {"all undefined", {{U, U, U}}, 1, -1},
      {"undefined, then x0 = 0", {{U, U, U}, {0, U, U}}, 2, -10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    load(smallknapsack());
    if (!c.starts.empty()) {
      ASSERT_EQ(TVKsetintattr(h, "NumStart", static_cast<int>(c.starts.size())), 0);
      ASSERT_EQ(TVKupdatemodel(h), 0);
      for (size_t s = 0; s < c.starts.size(); s++) {
        ASSERT_EQ(TVKsetintparam(menv(), "StartNumber", static_cast<int>(s)), 0);
        ASSERT_EQ(TVKsetdblattrarray(h, "Start", 0, 3, const_cast<double *>(c.starts[s].data())), 0);
      }
      ASSERT_EQ(TVKupdatemodel(h), 0);
      ASSERT_EQ(model->nmipstarts, static_cast<int>(c.starts.size()));
    }
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(model->mipresult->saved.count, c.count);
    EXPECT_EQ(found(), c.count);
    EXPECT_EQ(bestobj(), c.best);
    expectvalid(smallknapsack());
  }
}

// The walk needs more than ten unfixed integer columns; with ten, no other
// point of the driver meets the rows.
TEST_F(OrigHeur, TheWalkRepairsTheRowSignPointOnlyBeyondTenFreeIntegerColumns) {
  for (int n : {10, 11, 14}) {
    SCOPED_TRACE(n);
    GenMip g = pickthree(n);
    load(g);
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(model->mipresult->saved.count, n > 10 ? 1 : 0);
    expectvalid(g);
  }
}

// Covering rows (>=) beside a cardinality row (<=): the row-sign point is
// the lower-bound point, every bound point fails, and what the walk and
// the sweep submit must meet both kinds of rows.
TEST_F(OrigHeur, CoveringRowsAreRepairedInLessOrEqualForm) {
  int solved = 0;
  for (uint64_t seed = 1; seed <= 6; seed++) {
    SCOPED_TRACE(seed);
    GenMip g = tvktest::gensetcover(10, 14, false, seed);
    // The smallest cover by enumeration; the budget allows one set more.
    int least = 100;
    tvktest::eachfeasible(g, [&](const std::vector<double> &x) {
      int k = 0;
      for (double v : x) k += v > 0.5;
      least = std::min(least, k);
    });
    std::vector<int> all;
    for (int j = 0; j < g.cols(); j++) all.push_back(j);
    g.addrow(all, std::vector<double>(all.size(), 1.0), '<', least + 1);
    load(g);
    ASSERT_EQ(run(), 0);
    expectvalid(g);
    solved += model->mipresult->saved.count > 0;
  }
  EXPECT_GE(solved, 4);
}

// min -(x0 + x1) s.t. x0 + x1 <= 1: the driver's point is (1, 0), -1.
TEST_F(OrigHeur, ACandidateIsSubmittedOnlyWhenItBeatsTheIncumbent) {
  GenMip g;
  g.name = "pair";
  g.addcol(-1, 0, 1, 'B');
  g.addcol(-1, 0, 1, 'B');
  g.addrow({0, 1}, {1, 1}, '<', 1);
  struct Case {
    std::vector<double> incumbent;
    int count;
  } cases[] = {{{0, 1}, 1}, {{0, 0}, 2}};
  for (const Case &c : cases) {
    load(g);
    ASSERT_EQ(tvk::newmipresult(model), 0);
    ASSERT_EQ(tvk::addsavedsol(model, c.incumbent.data()), 0);
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(model->mipresult->saved.count, c.count);
    EXPECT_EQ(found(), c.count - 1);
    EXPECT_EQ(saved()[0][0] + saved()[0][1], 1);
  }
}

// x0 integer and x1 continuous in [0, 10], min -x0 - 2 x1 (or the given
// objective) with x0 + x1 <= 7.5 and the extra row when given.
TEST_F(OrigHeur, PolishMovesTowardTheObjectiveWithinSlacksAndDropsInfeasiblePoints) {
  struct Case {
    const char *what;
    std::vector<double> obj;
    bool equality;
    std::vector<double> x, want;  // want empty: nothing submitted
    double lower1 = 0;            // lower bound of x1
  } cases[] = {
      {"integer by whole steps first", {-1, -2}, false, {0, 0}, {7, 0.5}},
      {"continuous takes the rest", {-2, -1}, false, {0, 3}, {4, 3.5}},
      {"equality row holds both", {-1, -2}, true, {1, 1}, {1, 1}},
      {"moves down for a positive cost", {1, 1}, false, {3, 2}, {0, 0}},
      {"never to an infinite bound", {1, 1}, false, {3, 2}, {0, 2}, -1e30},
      {"infeasible candidate", {-1, -2}, false, {8, 0}, {}},
      {"fractional integer", {-1, -2}, false, {0.5, 0}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    GenMip g;
    g.name = "polish";
    g.addcol(c.obj[0], 0, 10, 'I');
    g.addcol(c.obj[1], c.lower1, 10, 'C');
    g.addrow({0, 1}, {1, 1}, '<', 7.5);
    if (c.equality) g.addrow({0, 1}, {1, -1}, '=', 0);
    load(g);
    ASSERT_EQ(tvk::newmipresult(model), 0);
    std::vector<double> x = c.x;
    ASSERT_EQ(tvk::origtrysol(model, x.data(), g.lb.data(), g.ub.data(), &counter), 0);
    if (c.want.empty()) {
      EXPECT_EQ(model->mipresult->saved.count, 0);
      EXPECT_EQ(found(), 0);
      continue;
    }
    ASSERT_EQ(model->mipresult->saved.count, 1);
    EXPECT_EQ(saved()[0], c.want);
    ASSERT_EQ(found(), 1);
  }
}

// A model with a quadratic objective is polished by shrinking huge
// entries while the point stays feasible.
TEST_F(OrigHeur, PolishShrinksHugeEntriesOfANonlinearModelWhileFeasible) {
  struct Case {
    double lower, want;
  } cases[] = {{0, 0.1}, {3, 10}, {0.15, 0.2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lower);
    GenMip g;
    g.name = "shrink";
    g.addcol(0, 0, 1e9, 'C');
    g.addcol(0, 0, 1, 'C');
    g.addrow({0}, {1}, '>', c.lower);
    load(g);
    int q = 0;
    double one = 1;
    ASSERT_EQ(TVKaddqpterms(h, 1, &q, &q, &one), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    ASSERT_EQ(tvk::newmipresult(model), 0);
    std::vector<double> x = {1e8, 0.5};
    ASSERT_EQ(tvk::origtrysol(model, x.data(), g.lb.data(), g.ub.data(), &counter), 0);
    ASSERT_EQ(model->mipresult->saved.count, 1);
    EXPECT_NEAR(saved()[0][0], c.want, 1e-9 * c.want);
    EXPECT_EQ(saved()[0][1], 0.5);
  }
}

// Rows: r0 x0 + x1 <= 4, r1 x0 - x1 >= 1, r2 x0 + 2 x1 = 3, scores of
// moving x0 with slacks in less-or-equal form and weights (1, 2, 4).
TEST_F(OrigHeur, MoveScoresCountRowsLeavingAndEnteringTheViolatedSet) {
  GenMip g;
  g.name = "score";
  g.addcol(2, -10, 10, 'C');
  g.addcol(0, -10, 10, 'C');
  g.addrow({0, 1}, {1, 1}, '<', 4);
  g.addrow({0, 1}, {1, -1}, '>', 1);
  g.addrow({0, 1}, {1, 2}, '=', 3);
  load(g);
  const std::vector<double> weight = {1, 2, 4};
  struct Case {
    const char *what;
    std::vector<double> slack;
    double delta, v;
    int dcount;
    double dviolation;
  } cases[] = {
      // x = (0, 0): slacks 4, -1, 3; x0 + 1 repairs r1 and shrinks r2.
      {"repairs the >= row", {4, -1, 3}, 1, 0, -1, -2 * 1 + 4 * 2 - 4 * 3},
      // x0 + 3: r1 slack 2 fine, r2 slack 0 fine, r0 slack 1 fine.
      {"repairs both", {4, -1, 3}, 3, 0, -2, -2 * 1 - 4 * 3},
      // x0 + 5: r0 slack -1 joins, r1 leaves, r2 stays violated at -2.
      {"overshoots", {4, -1, 3}, 5, 0, 0, -2 * 1 + 1 * 1 + 4 * 2 - 4 * 3},
      // x0 - 1 from a feasible point makes r1 violated.
      {"breaks the >= row", {2, 0.5, 0}, -1, 0, 2, 2 * 0.5 + 4 * 1},
      // The objective row (weight 0.5) enters the violated set: by 2e90.
      {"objective row enters", {4, 2, 0}, 1e90, 1e100, 3, (1e90 - 4) + 4e90 + 0.5 * 2e90},
      // ... and leaves it: from 2e100 to 8e99.
      {"objective row leaves", {4, 2, 0}, -6e99, 2e100, 1, -0.5 * 1e100 + 2 * 6e99 + 4 * 6e99},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int dc = 0;
    double dv = 0;
    const double before = counter.work;
    tvk::origmovedelta(model, 0, c.slack.data(), weight.data(), &dc, &dv, &counter, c.delta, c.v, 0.5);
    EXPECT_EQ(dc, c.dcount);
    EXPECT_NEAR(dv, c.dviolation, 1e-5 * (1 + std::fabs(c.dviolation)));
    EXPECT_EQ(counter.work - before, 15.0);
  }
}

// Every refused allocation returns 10001 and leaves the memory as before;
// once enough is allowed the run ends as a run without a limit does.
TEST_F(OrigHeur, RunsOutOfMemoryWithEverythingFreed) {
  GenMip g = pickthree(14);
  g.addcol(-1, 0, 5, 'I');
  g.addrow({14}, {1}, '<', 4);
  load(g);
  tvk::Env *e = model->env;
  ASSERT_EQ(TVKsetintattr(h, "NumStart", 1), 0);
  std::vector<double> start(15, 1e101);
  start[2] = 1;
  ASSERT_EQ(TVKupdatemodel(h), 0);
  ASSERT_EQ(TVKsetdblattrarray(h, "Start", 0, 15, start.data()), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  // A first run leaves the lazily made caches of the model behind.
  ASSERT_EQ(run(), 0);
  const int want = model->mipresult->saved.count;
  ASSERT_GT(want, 0);
  tvk::freemipresult(model);
  int refusals = 0;
  for (double room = 0;; room = room * 1.3 + 64) {
    SCOPED_TRACE(room);
    tvk::flushmemdelta(e, tvk::getthreaddata(e));
    const double before = static_cast<double>(e->master->memused.load());
    ASSERT_EQ(tvk::newmipresult(model), 0);
    tvk::flushmemdelta(e, tvk::getthreaddata(e));
    const double limit = e->MemLimit;
    e->MemLimit = (static_cast<double>(e->master->memused.load()) + room) / 1e9;
    int rc = tvk::origmodelheurs(model, &counter);
    e->MemLimit = limit;
    const int count = model->mipresult->saved.count;
    tvk::freemipresult(model);
    tvk::flushmemdelta(e, tvk::getthreaddata(e));
    EXPECT_EQ(static_cast<double>(e->master->memused.load()), before);
    if (rc == 0) {
      EXPECT_EQ(count, want);
      break;
    }
    ASSERT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY);
    refusals++;
    ASSERT_LT(room, 1e9);
  }
  EXPECT_GT(refusals, 3);
}

}  // namespace

namespace {

// A full solve of a generated model through the public calls, with the
// log captured and a callback that records what the search saw.
struct BeforePresolve : OrigHeur {
  struct Seen {
    bool presolve = false, reject = false;
    int rejected = 0;
    double firstbest = 2e100;  // best objective at the first MIP callback
    size_t linesatpresolve = 0;
    std::vector<std::string> *lines = nullptr;
  } seen;
  static int callback(TVKmodel *, void *cbdata, int where, void *usrdata) {
    Seen *s = static_cast<Seen *>(usrdata);
    if (where == TVK_CB_PRESOLVE && !s->presolve) s->presolve = true, s->linesatpresolve = s->lines->size();
    if (where == TVK_CB_MIP && s->firstbest > 1e100) TVKcbget(cbdata, where, TVK_CB_MIP_OBJBST, &s->firstbest);
    if (where == TVK_CB_MIPSOL && s->reject && !s->presolve) {
      // A row every point meets: the candidate is refused all the same.
      int j = 0;
      double one = 1;
      s->rejected++;
      return TVKcblazy(cbdata, 1, &j, &one, '<', 1);
    }
    return 0;
  }
  template <class Setup> void solve(const GenMip &g, Setup setup) {
    seen = Seen{};
    load(g);
    seen.lines = &lines;
    ASSERT_EQ(TVKsetintparam(menv(), "Threads", 1), 0);
    setup();
    ASSERT_EQ(TVKsetcallbackfunc(h, callback, &seen), 0);
    ASSERT_EQ(TVKoptimize(h), 0) << TVKgetmerrormsg(h);
    ASSERT_TRUE(seen.presolve);
  }
  // Solutions logged before presolve began.
  int foundbefore() const {
    int k = 0;
    for (size_t i = 0; i < seen.linesatpresolve && i < lines.size(); i++)
      k += lines[i].rfind("Found heuristic solution: objective ", 0) == 0;
    return k;
  }
  double attr(const char *name) {
    double v = 0;
    EXPECT_EQ(TVKgetdblattr(h, name, &v), 0);
    return v;
  }
};

TEST_F(BeforePresolve, RunsAtTheTopLevelOrWhenForced) {
  struct Case {
    int setting, level;
    bool runs;
  } cases[] = {{-1, 0, true}, {-1, 1, false}, {1, 1, true}, {0, 0, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.setting << " at level " << c.level);
    solve(pickthree(14), [&] {
      ASSERT_EQ(TVKsetintparam(menv(), "TORV_PAR_PREPREHEUR", c.setting), 0);
      model->env->submiplevel = c.level;
    });
    EXPECT_EQ(foundbefore() > 0, c.runs);
  }
}

// The point found before presolve is the search's incumbent from its
// first callback on, and the search ends at the optimum all the same.
TEST_F(BeforePresolve, ItsSolutionIsTheIncumbentOfTheSearch) {
  for (uint64_t seed : {3, 4}) {
    SCOPED_TRACE(seed);
    GenMip g = tvktest::genknapsack(18, 3, seed);
    solve(g, [] {});
    ASSERT_GT(foundbefore(), 0);
    const tvktest::Oracle want = tvktest::bruteforce(henv, g);
    ASSERT_EQ(want.status, 2);
    // The objective the last line before presolve logged (model sense).
    double logged = 1e100;
    for (size_t i = 0; i < seen.linesatpresolve; i++)
      if (lines[i].rfind("Found heuristic solution: objective ", 0) == 0)
        logged = std::stod(lines[i].substr(std::strlen("Found heuristic solution: objective ")));
    ASSERT_LT(seen.firstbest, 1e100);
    EXPECT_LE(g.sense * seen.firstbest, g.sense * logged + 1e-9);
    EXPECT_NEAR(attr("ObjVal"), want.obj, 1e-9);
    int status = 0;
    ASSERT_EQ(TVKgetintattr(h, "Status", &status), 0);
    EXPECT_EQ(status, TVK_OPTIMAL);
  }
}

TEST_F(BeforePresolve, ACandidateTheCallbackRefusesIsNeitherKeptNorLogged) {
  GenMip g = pickthree(14);
  solve(g, [&] {
    seen.reject = true;
    ASSERT_EQ(TVKsetintparam(menv(), "LazyConstraints", 1), 0);
  });
  EXPECT_GT(seen.rejected, 0);
  EXPECT_EQ(foundbefore(), 0);
  const tvktest::Oracle want = tvktest::bruteforce(henv, g);
  EXPECT_NEAR(attr("ObjVal"), want.obj, 1e-9);
}

}  // namespace
