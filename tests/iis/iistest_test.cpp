// Subset tests of the general IIS driver and its bookkeeping: which bounds
// and constraints a test keeps, how its status reads, counts and merges of
// the members, reuse under force flags, backtracking, and the progress
// table with its callback.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../quietenv.h"
#include "iis/iisgen.h"
#include "iis/iisresult.h"
#include "model/callback.h"
#include "model/model.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace {

using tvk::Model;

int capture(char *msg, void *data) {
  static_cast<std::string *>(data)->append(msg);
  return 0;
}

struct IisTest : tvktest::QuietEnv {
  std::vector<TVKmodel *> models;
  void TearDown() override {
    for (TVKmodel *m : models) TVKfreemodel(m);
    QuietEnv::TearDown();
  }
  TVKmodel *newmodel(std::vector<double> lb, std::vector<double> ub, const char *types = nullptr) {
    TVKmodel *h = nullptr;
    int n = static_cast<int>(lb.size());
    EXPECT_EQ(TVKnewmodel(env, &h, "t", n, nullptr, lb.data(), ub.data(), types, nullptr), 0);
    models.push_back(h);
    return h;
  }
  static void row(TVKmodel *h, std::vector<int> ind, std::vector<double> val, char sense, double rhs) {
    ASSERT_EQ(TVKaddconstr(h, static_cast<int>(ind.size()), ind.data(), val.data(), sense, rhs, nullptr), 0);
  }
  static Model *internal(TVKmodel *h) {
    EXPECT_EQ(TVKupdatemodel(h), 0);
    return reinterpret_cast<Model *>(h);
  }
  static int test(Model *m, std::vector<int32_t> subset, int64_t drop) {
    int st = -1;
    WorkCounter c;
    tvk::workcounterinit(&c, 1);
    EXPECT_EQ(tvk::testsubset(m, nullptr, subset.data(), drop, 0, 0, 0, &st, 1e100, nullptr, nullptr, &c), 0);
    return st;
  }
  using WorkCounter = tvk::WorkCounter;
};

// The binary column keeps its type bound when its lower bound is left out,
// so x <= -0.5 stays infeasible; a continuous column would move below 0.
TEST_F(IisTest, LeftOutBoundsRelaxToTheTypeBound) {
  TVKmodel *h = newmodel({0}, {1}, "B");
  row(h, {0}, {1}, '<', -0.5);
  Model *m = internal(h);
  EXPECT_EQ(test(m, {2, 1}, -1), TVK_INFEASIBLE);
  TVKmodel *c = newmodel({0}, {1});
  row(c, {0}, {1}, '<', -0.5);
  Model *mc = internal(c);
  EXPECT_EQ(test(mc, {2, 1}, -1), TVK_OPTIMAL);
  EXPECT_EQ(test(mc, {3, 1}, -1), TVK_INFEASIBLE);
}

// Drop indices: n + j the upper bound of column j alone, j its lower bound,
// 2n + i row i.
TEST_F(IisTest, DropIndexLeavesOutOneBoundOrRow) {
  // x in [0, 1], y in [0, 1]; x >= 2 (row 0), y <= 5 (row 1).
  TVKmodel *h = newmodel({0, 0}, {1, 1});
  row(h, {0}, {1}, '>', 2);
  row(h, {1}, {1}, '<', 5);
  Model *m = internal(h);
  std::vector<int32_t> all = {3, 3, 1, 1};
  struct Case {
    int64_t drop;
    int status;
  } cases[] = {{-1, TVK_INFEASIBLE}, {2, TVK_OPTIMAL},  {0, TVK_INFEASIBLE},
               {3, TVK_INFEASIBLE},  {4, TVK_OPTIMAL},  {5, TVK_INFEASIBLE}};
  for (const Case &k : cases) EXPECT_EQ(test(m, all, k.drop), k.status) << "drop " << k.drop;
  // The same set without the upper bit of x and no drop is feasible too.
  EXPECT_EQ(test(m, {1, 3, 1, 1}, -1), TVK_OPTIMAL);
}

// The copy has no objective at all: a multi-objective model whose
// objectives are unbounded on a feasible subset still tests feasible.
TEST_F(IisTest, EveryObjectiveOfTheCopyGoes) {
  TVKmodel *h = newmodel({-1e100, -1e100}, {1e100, 1e100});
  row(h, {0, 1}, {1, 1}, '>', 1);
  int i0 = 0, i1 = 1;
  double one = 1, minus = -1;
  ASSERT_EQ(TVKsetobjectiven(h, 0, 2, "a", 1, &i0, &one, 1, 0, 0, 0), 0);
  ASSERT_EQ(TVKsetobjectiven(h, 1, 1, "b", 1, &i1, &minus, 1, 0, 0, 0), 0);
  Model *m = internal(h);
  EXPECT_EQ(test(m, {3, 3, 1}, -1), TVK_OPTIMAL);
}

// A test stopped by the time limit is undecided: the solver's status.
TEST_F(IisTest, TimeLimitOfTheSubSolveIsReported) {
  TVKmodel *h = newmodel({0, 0}, {10, 10}, "II");
  row(h, {0, 1}, {2, 2}, '=', 7);
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(h), "TimeLimit", 0), 0);
  EXPECT_EQ(test(internal(h), {3, 3, 1}, -1), TVK_TIME_LIMIT);
}

struct Bookkeeping : IisTest {
  Model *m = nullptr;
  // Two columns and three rows; the IIS record holds members.
  void make(std::vector<int32_t> members) {
    TVKmodel *h = newmodel({0, 0}, {1, 1});
    row(h, {0, 1}, {1, 1}, '>', 3);
    row(h, {0}, {1}, '<', 4);
    row(h, {1}, {1}, '<', 4);
    m = internal(h);
    m->iisresult = tvk::newiisresult(m->env, 5);
    std::memcpy(m->iisresult->members, members.data(), sizeof(int32_t) * 5);
  }
  std::vector<int32_t> members() const { return {m->iisresult->members, m->iisresult->members + 5}; }
};

TEST_F(Bookkeeping, CountsAndMerges) {
  make({3, 2, 1, 0, 1});
  int cmin, cmax, bmin, bmax;
  std::vector<int32_t> confirmed = {1, 2, 0, 0, 1};
  tvk::countiis(m, confirmed.data(), &cmin, &cmax, &bmin, &bmax);
  EXPECT_EQ(std::vector<int>({cmin, cmax, bmin, bmax}), std::vector<int>({1, 2, 2, 3}));
  tvk::countiis(m, nullptr, &cmin, &cmax, &bmin, &bmax);
  EXPECT_EQ(std::vector<int>({cmin, cmax, bmin, bmax}), std::vector<int>({0, 2, 0, 3}));

  int same = -1;
  std::vector<int32_t> forced = {0, 1, 0, 1, 0};
  ASSERT_EQ(tvk::mergeiis(m, forced.data(), &same), 0);
  EXPECT_EQ(members(), std::vector<int32_t>({3, 3, 1, 1, 1}));
  EXPECT_EQ(same, 0);
  make({1, 0, 0, 1, 0});
  forced = {1, 2, 0, 1, 0};
  ASSERT_EQ(tvk::mergeiis(m, forced.data(), &same), 0);
  EXPECT_EQ(members(), forced);
  EXPECT_EQ(same, 1);
}

TEST_F(Bookkeeping, ReuseNeedsAMinimalSetUnderTheSameForceFlags) {
  make({0, 2, 1, 0, 0});
  EXPECT_EQ(tvk::canreuseiis(m), 0);
  m->iisresult->minimal = 1;
  EXPECT_EQ(tvk::canreuseiis(m), 1);
  // Flags that are all -1 equal no flags at all.
  m->iisconstrforce = tvk::envzalloc<int32_t>(m->env, 3);
  for (int i = 0; i < 3; i++) m->iisconstrforce[i] = -1;
  EXPECT_EQ(tvk::canreuseiis(m), 1);
  m->iisconstrforce[1] = 0;
  EXPECT_EQ(tvk::canreuseiis(m), 0);
  // The copies the result keeps are compared, not just their presence.
  ASSERT_EQ(tvk::copyintarray(m->env, 3, &m->iisresult->constrforce, m->iisconstrforce), 0);
  EXPECT_EQ(tvk::canreuseiis(m), 1);
  m->iisconstrforce[2] = 1;
  EXPECT_EQ(tvk::canreuseiis(m), 0);
}

TEST_F(Bookkeeping, BacktrackingRestoresTheLastVerifiedSet) {
  std::string log;
  make({3, 3, 1, 1, 1});
  ASSERT_EQ(TVKsetintparam(TVKgetenv(reinterpret_cast<TVKmodel *>(m)), "LogToConsole", 0), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(reinterpret_cast<TVKmodel *>(m)), "OutputFlag", 1), 0);
  ASSERT_EQ(TVKsetlogcallbackfunc(reinterpret_cast<TVKmodel *>(m), capture, &log), 0);
  std::vector<int32_t> snap(5, 0);
  int back = -1;
  // An infeasible test takes the snapshot.
  ASSERT_EQ(tvk::backtrackiis(m, snap.data(), TVK_INFEASIBLE, &back), 0);
  EXPECT_EQ(back, 0);
  EXPECT_EQ(snap, members());
  // A later feasible set goes back to it.
  m->iisresult->members[4] = 0;
  ASSERT_EQ(tvk::backtrackiis(m, snap.data(), TVK_OPTIMAL, &back), 0);
  EXPECT_EQ(back, 1);
  EXPECT_EQ(members(), std::vector<int32_t>({3, 3, 1, 1, 1}));
  EXPECT_NE(log.find("Warning: current subset is feasible - backtracking\n"), std::string::npos);
  // Feasible with no change since the snapshot: nothing to go back to.
  EXPECT_EQ(tvk::backtrackiis(m, snap.data(), TVK_OPTIMAL, &back), TVK_ERROR_NUMERIC);
  EXPECT_NE(log.find("Warning: current subset was verified but is now feasible - aborting\n"), std::string::npos);

  // recheckiis tests the members as they are: rows 1 and 2 with the
  // bounds are feasible, so it goes back to the snapshot.
  std::vector<int32_t> good = members();
  m->iisresult->members[2] = 0;
  WorkCounter c;
  tvk::workcounterinit(&c, 1);
  ASSERT_EQ(tvk::recheckiis(m, snap.data(), &back, &c), 0);
  EXPECT_EQ(back, 1);
  EXPECT_EQ(members(), good);
}

double fakenow = 0;
double fakeclock() { return fakenow; }

struct Progress : Bookkeeping {
  void TearDown() override {
    tvk::setwallclockhook(nullptr);
    Bookkeeping::TearDown();
  }
};

int recordiis(TVKmodel *, void *cbdata, int where, void *usrdata) {
  if (where != TVK_CB_IIS) return 0;
  auto *seen = static_cast<std::vector<int> *>(usrdata);
  for (int what = TVK_CB_IIS_CONSTRMIN; what <= TVK_CB_IIS_BOUNDGUESS; what++) {
    int v = -7;
    EXPECT_EQ(TVKcbget(cbdata, where, what, &v), 0);
    seen->push_back(v);
  }
  return 0;
}

// DisplayInterval 5: rows at 2 s (with the header) and 5.1 s, none at 4 s,
// and a forced row whenever asked; every row reaches the callback.
TEST_F(Progress, RowsFollowTheDisplayInterval) {
  make({3, 2, 1, 0, 1});
  TVKmodel *h = reinterpret_cast<TVKmodel *>(m);
  std::string log;
  std::vector<int> seen;
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "LogToConsole", 0), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "OutputFlag", 1), 0);
  ASSERT_EQ(TVKsetlogcallbackfunc(h, capture, &log), 0);
  ASSERT_EQ(TVKsetcallbackfunc(h, recordiis, &seen), 0);
  // As during an IIS computation.
  tvk::setactivecallback(m->env, tvk::registeredcallback(m->env));
  fakenow = 100;
  tvk::setwallclockhook(fakeclock);
  WorkCounter c;
  tvk::workcounterinit(&c, 1);
  std::vector<int32_t> confirmed = {1, 0, 1, 0, 0};
  int guesses[2] = {40, -1};
  int state = -1;
  auto at = [&](double t, int force) {
    fakenow = 100 + t;
    log.clear();
    tvk::printiisprogress(m, confirmed.data(), guesses, force, &state, &c);
    return log;
  };
  std::string first = at(2, 0);
  EXPECT_NE(first.find("Computing Irreducible Inconsistent Subsystem (IIS)...\n"), std::string::npos);
  // The constraint guess 40 is clamped into [min, max] = [1, 2]; the
  // bound counts 1 and 3 have no guess.
  EXPECT_NE(first.find("        1         2         2         1         3         -           2s\n"), std::string::npos)
      << first;
  EXPECT_EQ(at(4, 0), "");
  std::string again = at(5.1, 0);
  EXPECT_EQ(again.find("Computing"), std::string::npos);
  EXPECT_NE(again.find("           5s\n"), std::string::npos) << again;
  EXPECT_NE(at(5.2, 1), "");
  // Three rows reached the callback with cmin, cmax, guess, bmin, bmax,
  // guess.
  ASSERT_EQ(seen.size(), 18u);
  EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + 6), std::vector<int>({1, 2, 2, 1, 3, -1}));
}

}  // namespace
