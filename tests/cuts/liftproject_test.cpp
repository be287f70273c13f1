// Lift-and-project cuts: the clean-up of a cut's coefficient range, the
// candidates a membership solution settles, the separator on generated
// binary knapsack models whose feasible points are enumerated (every cut
// must hold at each of them), the global bounds it tightens against the
// cutoff only at the root of the record, a host that asks to terminate at
// a poll, and solves with the family at its highest level against
// enumeration.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../mip/mipgen.h"
#include "cuts/liftproject.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "node/node.h"
#include "nodefixture.h"
#include "runtime/vtime.h"

using namespace tvk;
using tvktest::GenMip;
using tvktest::GenRand;

namespace {

// Binaries (and two integers in [0, 3] with general set) under five
// knapsack rows, maximising: LP optima with several fractional columns.
GenMip knapsacks(uint64_t seed, bool general) {
  GenRand r(seed);
  GenMip g;
  g.name = "lap" + std::to_string(seed);
  g.sense = -1;
  int nb = 10, n = nb + (general ? 2 : 0);
  for (int j = 0; j < nb; j++) g.addcol(r.in(3, 12), 0, 1, 'B');
  for (int j = nb; j < n; j++) g.addcol(r.in(3, 12), 0, 3, 'I');
  for (int i = 0; i < 5; i++) {
    std::vector<int> ind;
    std::vector<double> val;
    double sum = 0;
    for (int j = 0; j < n; j++)
      if (r.unit() < 0.6) {
        ind.push_back(j);
        val.push_back(r.in(1, 9));
        sum += val.back() * g.ub[j];
      }
    if (ind.size() < 3) continue;
    g.addrow(ind, val, '<', std::floor(sum * 0.45));
  }
  return g;
}

}  // namespace

TEST(LapClean, CoefficientRange) {
  struct Case {
    const char *what;
    std::vector<double> a;  // over columns 0.. with bounds [0, 1] (column 2: [-5e6, 5e6])
    double rhs;
    int cnt;        // entries left
    double newrhs;  // right-hand side after
  } cases[] = {
      {"range within 1e9 is left alone", {1, 2e-9 * 1, 0.5}, 3, 3, 3},
      {"a coefficient of 1e8 empties the cut", {1e8, 1, 0.5}, 3, 0, 3},
      {"a tiny negative coefficient goes with its upper bound", {1, -1e-10, 1}, 3, 2, 3 + 1e-10 * 4},
      {"a coefficient at most 1e-13 is dropped", {1, 1e-14, 1}, 3, 2, 3},
      {"a tiny coefficient on a column of bound 5e6 empties the cut", {1, 1, 1e-10}, 3, 0, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> lb = {0, 0, -5e6}, ub = {1, 1, 5e6};
    std::vector<double> a = c.a;
    std::vector<int32_t> ind = {0, 1, 2};
    int cnt = 3;
    double rhs = c.rhs, work = 0;
    cleanlapcut(ind.data(), a.data(), &cnt, &rhs, lb.data(), ub.data(), &work);
    EXPECT_EQ(cnt, c.cnt);
    if (cnt > 0) {
      EXPECT_NEAR(rhs, c.newrhs, 1e-15);
    }
    EXPECT_GT(work, 0);
  }
}

// With f0 = 1/2 the point v = (1 - f0) p0 + f0 p1: a column whose p1 (the
// membership value) is 1 and p0 = (v - f0 p1) / (1 - f0) is 0 is settled.
TEST(LapDrop, SettledCandidatesLeave) {
  std::vector<double> vals = {0.5, 0.5, 0.25, 0.3, 0.5};
  std::vector<double> mx = {1, 1, 0.5, 0, 0};
  std::vector<int32_t> pos = {0, 1, 2, 3, 4};
  std::vector<int32_t> list = {1, 2, 3, 4};
  int count = 4;
  double work = 0;
  droplapresolved(0.5, vals.data(), mx.data(), pos.data(), list.data(), &count, &work);
  // Column 1: p1 = 1, p0 = 0, settled. Column 2: p1 = 1/2, not. Column 3:
  // p1 = 0 and p0 = 0.6, not. Column 4: p1 = 0, p0 = 1, settled.
  ASSERT_EQ(count, 2);
  EXPECT_EQ(list[0], 2);
  EXPECT_EQ(list[1], 3);
  EXPECT_EQ(work, 16);
}

struct LapTest : CutNodeTest {
  TVKmodel *lp = nullptr;
  MipRelax rel{};
  std::vector<double> x;
  std::vector<int32_t> cand;
  double z = 0;

  void make(const GenMip &model) {
    CutNodeTest::make(model);
    if (HasFatalFailure()) return;
    w->levels[LVL_LIFTPROJECT] = 2;
    GenMip relax = g;
    relax.vtype.assign(g.cols(), 'C');
    lp = tvktest::loadgen(env, relax);
    ASSERT_NE(lp, nullptr);
    owned.push_back(lp);
    TVKenv *le = TVKgetenv(lp);
    ASSERT_EQ(TVKsetintparam(le, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKsetintparam(le, "Presolve", 0), 0);
    ASSERT_EQ(TVKsetintparam(le, "Method", 1), 0);
    ASSERT_EQ(TVKoptimize(lp), 0);
    int status = 0;
    ASSERT_EQ(TVKgetintattr(lp, "Status", &status), 0);
    ASSERT_EQ(status, 2);
    x.assign(n + m, 0.0);
    ASSERT_EQ(TVKgetdblattrarray(lp, "X", 0, n, x.data()), 0);
    ASSERT_EQ(TVKgetdblattrarray(lp, "Slack", 0, m, x.data() + n), 0);
    ASSERT_EQ(TVKgetdblattr(lp, "ObjVal", &z), 0);
    node->data->bound = -z;  // the record minimises
    rel = MipRelax{};
    rel.mip = w;
    rel.lpmodel = M(lp);
    cand.clear();
    for (int j = 0; j < n; j++)
      if (g.vtype[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > 1e-6) cand.push_back(j);
  }
  std::vector<Cut> separate(int preselected, NodeHandle *at = nullptr) {
    NodeHandle *nd = at ? at : node;
    clearqueue(nd);
    WorkCounter counter{};
    workcounterinit(&counter, 0);
    int count = 0;
    EXPECT_EQ(seplapcuts(nd, &rel, x.data(), static_cast<int>(cand.size()), cand.data(), preselected, &count,
                         &counter),
              0);
    std::vector<Cut> cuts = queuedcuts(nd, 28);
    EXPECT_GE(count, static_cast<int>(cuts.size()));
    return cuts;
  }
};

TEST_F(LapTest, CutsHoldAtEveryFeasiblePoint) {
  int total = 0, tried = 0;
  for (bool general : {false, true})
    for (uint64_t seed = 1; seed <= 20; seed++) {
      GenMip k = knapsacks(seed, general);
      SCOPED_TRACE(k.name);
      make(k);
      if (cand.size() < 5) continue;
      tried++;
      for (int pre : {1, 0}) {
        std::vector<Cut> cuts = separate(pre);
        total += static_cast<int>(cuts.size());
        for (const Cut &c : cuts) {
          EXPECT_EQ(c.rank, 1);
          EXPECT_GT(c.act(x), c.rhs + 1e-7);
          tvktest::eachfeasible(g, [&](const std::vector<double> &p) {
            ASSERT_LE(c.act(p), c.rhs + 1e-6 * (1 + std::fabs(c.rhs)));
          });
        }
      }
    }
  EXPECT_GT(tried, 0);
  EXPECT_GT(total, 0);
}

TEST_F(LapTest, FewCandidatesBuildNoMembershipLp) {
  for (uint64_t seed = 1; seed <= 20; seed++) {
    make(knapsacks(seed, false));
    if (cand.size() < 5 || separate(1).empty()) continue;
    cand.resize(4);
    EXPECT_TRUE(separate(1).empty());
    return;
  }
  FAIL() << "no model with a cut";
}

// With the cutoff just above the LP bound every candidate's branch side
// that the pivot estimate prices above it is cut from the global domain at
// the root; at another node the same estimates change no global bound.
TEST_F(LapTest, CutoffTighteningOnlyAtTheRecordRoot) {
  for (uint64_t seed = 1; seed <= 20; seed++) {
    make(knapsacks(seed, false));
    if (cand.size() < 5) continue;
    ASSERT_EQ(newsolpool(w), 0);
    w->solpool->cutoff = -z + 1e-3;
    int n = g.cols();
    std::vector<double> lb0(getgloballb(w), getgloballb(w) + n), ub0(getglobalub(w), getglobalub(w) + n);
    // Another node of the record.
    NodeHandle *other = nullptr;
    ASSERT_EQ(createnode(nullptr, w, &other), 0);
    ASSERT_EQ(newsideeffects(other), 0);
    other->data->bound = -z;
    separate(0, other);
    EXPECT_EQ(std::vector<double>(getgloballb(w), getgloballb(w) + n), lb0);
    EXPECT_EQ(std::vector<double>(getglobalub(w), getglobalub(w) + n), ub0);
    releasenode(E(w), other, nullptr, 0);
    // At the root: some bound moves, and no cut comes with it.
    std::vector<Cut> cuts = separate(0);
    int moved = 0;
    for (int j = 0; j < n; j++) moved += getgloballb(w)[j] != lb0[j] || getglobalub(w)[j] != ub0[j];
    EXPECT_GT(moved, 0);
    EXPECT_TRUE(cuts.empty());
    return;
  }
  FAIL() << "no model with five fractional columns";
}

TEST_F(LapTest, SolvesAtLevelTwoKeepTheOptimum) {
  for (bool general : {false, true})
    for (uint64_t seed = 40; seed <= 45; seed++) {
      GenMip k = knapsacks(seed, general);
      SCOPED_TRACE(k.name);
      int status = 0;
      ASSERT_NO_FATAL_FAILURE(solvesasenumerated(
          k, [](TVKmodel *h) { ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "LiftProjectCuts", 2), 0); }, &status));
      ASSERT_EQ(status, 2);
    }
}

namespace {

int countpolls(TVKmodel *, void *, int where, void *usrdata) {
  if (where == 0) ++*static_cast<int *>(usrdata);
  return 0;
}

int terminateonpoll(TVKmodel *, void *, int where, void *usrdata) {
  if (where == 0) TVKterminate(static_cast<TVKmodel *>(usrdata));
  return 0;
}

}  // namespace

// The separator polls the host between candidates; a host that asks to
// terminate at its first poll ends the membership solves after the first
// candidate, where the same call left alone finds several cuts. Polls
// closer than a millisecond to the last call reach the host once, hence
// the pause after each registration.
TEST_F(LapTest, ATerminateAskedAtAPollEndsTheCandidates) {
  for (uint64_t seed = 1; seed <= 40; seed++) {
    make(knapsacks(seed, true));
    if (cand.size() < 5) continue;
    TVKmodel *mipmodel = reinterpret_cast<TVKmodel *>(w->model);
    int polls = 0;
    ASSERT_EQ(TVKsetcallbackfuncenv(TVKgetenv(mipmodel), countpolls, &polls), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    size_t whole = separate(0).size();
    if (whole < 2) continue;
    EXPECT_GT(polls, 0);
    ASSERT_EQ(TVKsetcallbackfuncenv(TVKgetenv(mipmodel), terminateonpoll, mipmodel), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_LE(separate(0).size(), 1u);
    ASSERT_EQ(TVKsetcallbackfuncenv(TVKgetenv(mipmodel), nullptr, nullptr), 0);
    return;
  }
  FAIL() << "no model with two cuts";
}
