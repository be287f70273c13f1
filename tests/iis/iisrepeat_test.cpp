// Repeatability of the general IIS driver under several threads: two runs
// with the same Threads value find the same members and count the same
// work, however the threads of the parallel batch filter are scheduled.
// The filter is driven directly on a model whose tests differ in cost, and
// the whole driver through the public calls on an LP whose IIS is large
// enough that the parallel batches take over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../quietenv.h"
#include "env/rowmatrix.h"
#include "iis/iisgen.h"
#include "iis/iisresult.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace {

// What one run of the filter leaves behind.
struct Outcome {
  std::vector<int32_t> members, confirmed, scores;
  std::vector<double> timing;  // the records of window P
  std::vector<int32_t> observations;
  double work = 0;
  int tests = 0, rounds = 0;
};

void expectsame(const Outcome &a, const Outcome &b) {
  EXPECT_EQ(a.members, b.members);
  EXPECT_EQ(a.confirmed, b.confirmed);
  EXPECT_EQ(a.scores, b.scores);
  EXPECT_EQ(a.observations, b.observations);
  EXPECT_EQ(a.timing, b.timing);
  EXPECT_EQ(a.work, b.work);
  EXPECT_EQ(a.tests, b.tests);
  EXPECT_EQ(a.rounds, b.rounds);
}

constexpr int HARMLESS = 46;

// Columns x0 ... x6 in [0, 10]. Row 0 is x0 + x1 <= 2 and the last row
// x0 + x1 >= 5; between them harmless rows x0 + x1 + ... + xk <= 80 of
// one to six further columns (at most 70 over the bounds), so that the
// tests of their removals differ in size. The IIS is the two end rows and
// no bound.
struct IisRepeatFilter : tvktest::QuietEnv {
  TVKmodel *h = nullptr;
  void TearDown() override {
    TVKfreemodel(h);
    h = nullptr;
    QuietEnv::TearDown();
  }
  int rows() const { return HARMLESS + 2; }

  void build() {
    std::vector<double> lb(7, 0.0), ub(7, 10.0);
    ASSERT_EQ(TVKnewmodel(env, &h, "repeat", 7, nullptr, lb.data(), ub.data(), nullptr, nullptr), 0);
    auto row = [&](std::vector<int> ind, char sense, double rhs) {
      std::vector<double> val(ind.size(), 1.0);
      ASSERT_EQ(TVKaddconstr(h, static_cast<int>(ind.size()), ind.data(), val.data(), sense, rhs, nullptr), 0);
    };
    row({0, 1}, '<', 2);
    for (int k = 0; k < HARMLESS; k++) {
      std::vector<int> ind{0};
      for (int j = 1; j <= 1 + k % 6; j++) ind.push_back(j);
      row(ind, '<', 80);
    }
    row({0, 1}, '>', 5);
    ASSERT_EQ(TVKupdatemodel(h), 0);
  }

  // Every row and every bound as members, then parallel rounds with
  // threads workers until one makes no test (fewer candidates than a
  // batch), in the constraint phase.
  void run(int threads, Outcome *o) {
    build();
    auto *model = reinterpret_cast<tvk::Model *>(h);
    ASSERT_EQ(tvk::buildrowmatrix(model), 0);
    const int n = 7, m = rows();
    const int64_t N = n + m;
    model->iisresult = tvk::newiisresult(model->env, N);
    ASSERT_NE(model->iisresult, nullptr);
    int32_t *mem = model->iisresult->members;
    std::fill(mem, mem + n, 3);
    std::fill(mem + n, mem + N, 1);
    o->confirmed.assign(N, 0);
    o->scores.assign(N, 0);
    std::vector<tvk::IisObs> ring(10000);
    std::vector<double> winS(20), winP(1000);
    tvk::WorkCounter counter{};
    tvk::workcounterinit(&counter, 1);
    tvk::IisRun r;
    r.model = model;
    r.env = model->env;
    r.counter = &counter;
    r.n = n;
    r.m = m;
    r.N = N;
    r.confirmed = o->confirmed.data();
    r.scores = o->scores.data();
    r.T = threads;
    r.ring.rec = ring.data();
    r.ring.cap = static_cast<int32_t>(ring.size());
    r.winS.rec = winS.data();
    r.winS.cap = static_cast<int32_t>(winS.size());
    r.winP.rec = winP.data();
    r.winP.cap = static_cast<int32_t>(winP.size());
    for (;;) {
      tvk::IisFilterOut out;
      ASSERT_EQ(tvk::parallelfilter(r, 0, tvk::IIS_NO_BUDGET, 1e100, &out), 0);
      if (out.tests == 0) break;
      o->tests += out.tests;
      ASSERT_LT(++o->rounds, 60);
    }
    o->members.assign(mem, mem + N);
    o->work = counter.work;
    o->timing.assign(winP.begin(), winP.begin() + (r.winP.head + 1));
    for (int i = 0; i < tvk::ringfill(r.ring); i++)
      for (int32_t v : {ring[i].N, ring[i].w, ring[i].U, ring[i].outcome}) o->observations.push_back(v);
    TVKfreemodel(h);
    h = nullptr;
  }
};

// Four workers, sixteen positions per batch: both runs agree in every
// member, confirmation, score, observation, timing record and unit of
// work. The rounds end with fewer than sixteen undecided rows left, the two
// end rows confirmed.
TEST_F(IisRepeatFilter, TwoRunsWithFourThreadsAgree) {
  Outcome a, b;
  ASSERT_NO_FATAL_FAILURE(run(4, &a));
  ASSERT_NO_FATAL_FAILURE(run(4, &b));
  expectsame(a, b);
  EXPECT_GT(a.rounds, 0);
  EXPECT_GT(a.work, 0);
  int undecided = 0;
  for (int i = 0; i < rows(); i++) undecided += a.members[7 + i] != 0 && a.confirmed[7 + i] == 0;
  EXPECT_LT(undecided, 16);
  EXPECT_GT(undecided, 0);
  EXPECT_NE(a.confirmed[7], 0);
  EXPECT_NE(a.confirmed[7 + rows() - 1], 0);
  // Every confirmation is one of the two end rows: no harmless row is
  // needed.
  for (int i = 1; i + 1 < rows(); i++) EXPECT_EQ(a.confirmed[7 + i], 0) << i;
}

// One batch of four per round with a single worker, all on the calling
// thread: repeatable as well.
TEST_F(IisRepeatFilter, TwoRunsWithOneThreadAgree) {
  Outcome a, b;
  ASSERT_NO_FATAL_FAILURE(run(1, &a));
  ASSERT_NO_FATAL_FAILURE(run(1, &b));
  expectsame(a, b);
  EXPECT_GT(a.rounds, 0);
}

// ---- The whole driver through the public calls ----------------------------

int count(TVKmodel *h, const char *attr) {
  int v = 0;
  EXPECT_EQ(TVKgetintattr(h, attr, &v), 0);
  return v;
}

std::vector<int> intarray(TVKmodel *h, const char *attr, int n) {
  std::vector<int> v(n);
  if (n) {
    EXPECT_EQ(TVKgetintattrarray(h, attr, 0, n, v.data()), 0) << attr;
  }
  return v;
}

struct Iis {
  std::vector<int> lb, ub, con;
  double work = 0;
  int minimal = 0;
};

struct IisRepeatDriver : tvktest::QuietEnv {
  // sc105 with its objective cut just below the optimum -52.202061212:
  // infeasible, with most rows needed, so that under four threads the
  // parallel batches run.
  void solve(int threads, Iis *out) {
    TVKmodel *h = nullptr;
    std::string path = std::string(TVK_SHARED_DATA) + "/netlib/sc105.mps.gz";
    ASSERT_EQ(TVKreadmodel(env, path.c_str(), &h), 0);
    int n = count(h, "NumVars"), m = count(h, "NumConstrs");
    std::vector<double> c(n);
    ASSERT_EQ(TVKgetdblattrarray(h, "Obj", 0, n, c.data()), 0);
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < n; j++)
      if (c[j] != 0) ind.push_back(j), val.push_back(c[j]);
    const double z = -52.202061212;
    ASSERT_EQ(TVKaddconstr(h, static_cast<int>(ind.size()), ind.data(), val.data(), '<',
                           z - 1e-3 * std::fabs(z), nullptr),
              0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "IISMethod", 1), 0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Threads", threads), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    ASSERT_EQ(TVKcomputeIIS(h), 0);
    out->lb = intarray(h, "IISLB", n);
    out->ub = intarray(h, "IISUB", n);
    out->con = intarray(h, "IISConstr", m + 1);
    out->minimal = count(h, "IISMinimal");
    EXPECT_EQ(TVKgetdblattr(h, "Work", &out->work), 0);
    TVKfreemodel(h);
  }
  void expectrepeat(int threads) {
    Iis a, b;
    ASSERT_NO_FATAL_FAILURE(solve(threads, &a));
    ASSERT_NO_FATAL_FAILURE(solve(threads, &b));
    EXPECT_EQ(a.minimal, 1);
    // The objective cut takes part in every IIS of the model.
    EXPECT_EQ(a.con.back(), 1);
    EXPECT_EQ(a.con, b.con);
    EXPECT_EQ(a.lb, b.lb);
    EXPECT_EQ(a.ub, b.ub);
    EXPECT_EQ(a.minimal, b.minimal);
    EXPECT_GT(a.work, 0);
    EXPECT_EQ(a.work, b.work);
  }
};

TEST_F(IisRepeatDriver, TwoRunsWithFourThreadsAgree) { expectrepeat(4); }

TEST_F(IisRepeatDriver, TwoRunsWithOneThreadAgree) { expectrepeat(1); }

}  // namespace
