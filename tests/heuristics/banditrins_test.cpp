// The bandit RINS: its six fixing orders on small crafted records, the
// relaxation-guided row walk, the bandit's arm count and outcome
// recording, repeatability, and improving runs on a shared model.
#include "heuristics/banditrins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../api/hostmodel.h"
#include "../api/modelcheck.h"
#include "../derived/failingalloc.h"
#include "listedoptimum.h"
#include "../node/nodefixture.h"
#include "heuristics/heuristics.h"
#include "heuristics/heurstats.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "runtime/numeric.h"

namespace {

using Cols = std::vector<int32_t>;
using Block = std::set<int32_t>;

// The list split into consecutive blocks of the given sizes, as sets.
std::vector<Block> blocks(const Cols &v, const std::vector<size_t> &sizes) {
  std::vector<Block> b;
  size_t p = 0;
  for (size_t s : sizes) {
    if (p + s > v.size()) break;
    b.emplace_back(v.begin() + static_cast<long>(p), v.begin() + static_cast<long>(p + s));
    p += s;
  }
  return b;
}

struct BanditRins : NodeTest {
  tvk::WorkCounter counter{};
  tvk::NodeHandle *root = nullptr;
  TVKmodel *host = nullptr;

  void SetUp() override {
    NodeTest::SetUp();
    tvk::workcounterinit(&counter, 0);
  }
  void finish(TVKmodel *h) {
    ASSERT_EQ(TVKupdatemodel(h), 0);
    host = h;
    mip = record(h);
    ASSERT_NE(mip, nullptr);
    ASSERT_EQ(tvk::mipworksets(mip, 0, &counter), 0);
    root = makeroot();
    ASSERT_NE(root, nullptr);
  }
  // Binaries x0, x1, integer x2 in [0, 5], continuous x3, x4, x5 in
  // [0, 10]; rows x0 + x3 <= 8 and x1 + x2 + x4 <= 9, and (sos) an SOS of
  // type 1 over x4, x5. Constraints: 0 and 1 the rows, 2 the SOS.
  void crafted(bool sos) {
    TVKmodel *h = load(2, 6, {1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 0}, "<<", {8, 9}, {}, {0, 0, 0, 0, 0, 0},
                       {1, 1, 5, 10, 10, 10}, "BBICCC");
    if (sos) {
      int type = 1, beg = 0, ind[2] = {4, 5};
      double wt[2] = {1, 2};
      ASSERT_EQ(TVKaddsos(h, 1, 2, &type, &beg, ind, wt), 0);
    }
    finish(h);
  }
  // The reference point of the crafted record: x4 at 0, x5 away from 0.
  std::vector<double> ref = {1, 0, 2, 3, 0, 5};

  Cols order(int variant, uint64_t seed = 7) {
    tvk::RandState rs{seed};
    Cols out(ref.size(), -1);
    int n = -1;
    EXPECT_EQ(tvk::rinscore(E(mip), root, ref.data(), &rs, variant, &n, out.data(), &counter), 0);
    out.resize(static_cast<size_t>(std::max(n, 0)));
    return out;
  }
};

TEST_F(BanditRins, EachVariantFollowsItsConstraintOrder) {
  crafted(true);
  // Block structure of each order: the sets each constraint adds, for
  // every constraint order the variant can draw (a group of two
  // constraints is always exchanged, one of three always moves cyclically).
  struct Case {
    int variant;
    std::vector<std::vector<Block>> allowed;
  } cases[] = {
      // Integer columns only, the SOS member at 0: [r1, s0, r0] or [s0, r0, r1].
      {1, {{{1, 2}, {4}, {0}}, {{4}, {0}, {1, 2}}}},
      // SOS, then the rows exchanged; every column of a row.
      {2, {{{4, 5}, {1, 2}, {0, 3}}}},
      // Every column, all constraints cyclically moved.
      {4, {{{1, 2, 4}, {5}, {0, 3}}, {{4, 5}, {0, 3}, {1, 2}}}},
      // Integer columns and the SOS member at 0, SOS first.
      {5, {{{4}, {1, 2}, {0}}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.variant);
    for (uint64_t seed : {1u, 2u, 3u, 4u}) {
      Cols o = order(c.variant, seed);
      std::vector<size_t> sizes;
      bool match = false;
      for (const auto &alt : c.allowed) {
        sizes.clear();
        size_t total = 0;
        for (const Block &b : alt) {
          sizes.push_back(b.size());
          total += b.size();
        }
        if (o.size() == total && blocks(o, sizes) == alt) match = true;
      }
      EXPECT_TRUE(match) << "seed " << seed << ": " << ::testing::PrintToString(o);
    }
  }
  // The continuous x3 of a row and the SOS member x5 away from 0 never
  // enter the integer-only walks.
  for (int v : {1, 5}) {
    Cols o = order(v);
    EXPECT_EQ(std::count(o.begin(), o.end(), 3), 0);
    EXPECT_EQ(std::count(o.begin(), o.end(), 5), 0);
  }
}

TEST_F(BanditRins, RowWalksListColumnsAsTheirConstraintsAreMet) {
  crafted(true);
  // No relaxation values: the walk fixes at the reference point. Variant
  // 3 starts from the SOS walk (x4). Fixing x4 at 0 meets row 1 and the
  // SOS, which list x4; x3 at 3 meets row 0, which lists x0 and x3; x1,
  // x2 and x5 never meet anything new and follow in walk order.
  for (uint64_t seed : {1u, 2u, 3u}) {
    Cols o = order(3, seed);
    ASSERT_EQ(o.size(), 6u);
    EXPECT_EQ(o[0], 4);
    EXPECT_EQ(blocks(o, {1, 2, 2, 1}), (std::vector<Block>{{4}, {0, 3}, {1, 2}, {5}}));
    // Variant 0: the integer columns and x4 (an SOS member at 0) lead the
    // walk in some order, x3 and x5 follow; x0 and x3 are listed together.
    Cols z = order(0, seed);
    ASSERT_EQ(z.size(), 6u);
    EXPECT_EQ(Block(z.begin(), z.end()), (Block{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(z.back(), 5);
    auto p0 = std::find(z.begin(), z.end(), 0) - z.begin(), p3 = std::find(z.begin(), z.end(), 3) - z.begin();
    EXPECT_EQ(std::abs(p0 - p3), 1) << ::testing::PrintToString(z);
    EXPECT_LT(std::find(z.begin(), z.end(), 4) - z.begin(), p3);
  }
}

TEST_F(BanditRins, RowWalkFollowsTheRelaxationWhenTheBoundsMeetEveryRow) {
  // Binaries x0..x3 and a fixed continuous x4 under one loose row: no
  // fixing meets anything, so the walk lists its columns in the RINS
  // order: agreeing columns by falling |reduced cost|, then growing
  // disagreement; the fixed column is not walked.
  TVKmodel *h = load(1, 5, {1, 1, 1, 1, 1}, "<", {100}, {}, {0, 0, 0, 0, 1}, {1, 1, 1, 1, 1}, "BBBBC");
  finish(h);
  double x[5] = {1, 0, 0.7, 0.2, 1}, rc[5] = {1, 5, 0, 0, 0};
  tvk::NodeLpResult lp{};
  lp.x = x;
  lp.rc = rc;
  root->data->lpresult = &lp;
  ref = {1, 0, 1, 0, 1};
  EXPECT_EQ(order(0), (Cols{1, 0, 3, 2}));
  root->data->lpresult = nullptr;
}

TEST_F(BanditRins, RunningOutOfMemoryAnywhereLeavesNothingBehind) {
  TVKfreeenv(env);
  env = nullptr;
  ASSERT_EQ(failingalloc::newenv(&env), 0);
  crafted(true);
  for (int variant = 0; variant < tvk::NUM_BANDIT_VARIANTS; variant++) {
    SCOPED_TRACE(variant);
    const Cols whole = order(variant);  // also builds the row-wise copy kept with the model
    bool done = false;
    int failures = 0;
    for (long k = 0; !done; k++) {
      tvk::RandState rs{7};
      Cols out(ref.size(), -1);
      int n = -1;
      long before = failingalloc::live.load();
      failingalloc::countdown = k;
      int rc = tvk::rinscore(E(mip), root, ref.data(), &rs, variant, &n, out.data(), &counter);
      done = !failingalloc::disarm();
      EXPECT_EQ(failingalloc::live.load(), before) << k;
      if (rc == TVK_ERROR_OUT_OF_MEMORY) {
        failures++;
      } else {
        ASSERT_EQ(rc, 0) << k;
        out.resize(static_cast<size_t>(n));
        EXPECT_EQ(out, whole) << k;
      }
    }
    EXPECT_GT(failures, 0);
  }
}

TEST_F(BanditRins, ArmCountAndAModelWithoutConstraints) {
  // Three orders for a plain linear model, six once it has an SOS.
  TVKmodel *lin = load(1, 2, {1, 1}, "<", {1}, {}, {}, {1, 1}, "BB");
  EXPECT_EQ(tvk::banditvariantcount(M(lin)->pdata), 3);
  int type = 1, beg = 0, ind[2] = {0, 1};
  double wt[2] = {1, 2};
  ASSERT_EQ(TVKaddsos(lin, 1, 2, &type, &beg, ind, wt), 0);
  ASSERT_EQ(TVKupdatemodel(lin), 0);
  EXPECT_EQ(tvk::banditvariantcount(M(lin)->pdata), tvk::NUM_BANDIT_VARIANTS);
  // A model without any constraint: nothing done, the node not marked,
  // no outcome recorded.
  TVKmodel *h = nullptr;
  int beg0[2] = {0, 0}, len0[2] = {0, 0}, ind0[1] = {0};
  double obj0[2] = {1, 1}, lb0[2] = {0, 0}, ub0[2] = {1, 1}, rhs0[1] = {0}, val0[1] = {0};
  char sense0[1] = {'<'};
  ASSERT_EQ(TVKloadmodel(env, &h, "free", 2, 0, 1, 0.0, obj0, sense0, rhs0, beg0, len0, ind0, val0, lb0, ub0, "BB",
                         nullptr, nullptr),
            0);
  owned.push_back(h);
  finish(h);
  int out = 0;
  double x[2] = {1, 1};
  ASSERT_EQ(tvk::submitmipsol(nullptr, mip, x, 0, 1, 0, &out, &counter), 0);
  ASSERT_TRUE(tvk::hasincumbent(mip));
  tvk::RandState rs{3};
  int32_t runs = 0;
  double logsum = 0, obj = 0;
  EXPECT_EQ(tvk::rinsheur(root, nullptr, &rs, 0, &runs, &logsum, &obj, &counter, 1e100), 0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(root->data->banditmark, 0);
}

TEST_F(BanditRins, ASuspendedSubMipOfTheWorkerComesFirst) {
  crafted(true);
  int out = 0;
  ASSERT_EQ(tvk::submitmipsol(nullptr, mip, ref.data(), 0, 1, 0, &out, &counter), 0);
  ASSERT_TRUE(tvk::hasincumbent(mip));
  tvk::WorkerContext *worker = nullptr;
  ASSERT_EQ(tvk::createworkerctx(mip, 1, &worker, &counter), 0);
  // The slot holds a sub-MIP (any model stands for it here): nothing is
  // done, the node is not marked and no outcome recorded.
  worker->submipmodel = mip->model;
  tvk::RandState rs{3};
  int32_t runs = 0;
  double logsum = 0, obj = 0;
  EXPECT_EQ(tvk::rinsheur(root, worker, &rs, 1, &runs, &logsum, &obj, &counter, 1e100), 0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(root->data->banditmark, 0);
  // An empty slot: the run happens and is recorded.
  worker->submipmodel = nullptr;
  EXPECT_EQ(tvk::rinsheur(root, worker, &rs, 1, &runs, &logsum, &obj, &counter, 1e100), 0);
  EXPECT_EQ(root->data->banditmark, 1);
  EXPECT_EQ(runs, 1);
  tvk::freeworkerctx(&worker);
}

// ---- A shared model -------------------------------------------------------

// Largest bound, row or integrality violation of x on a host model, read
// through the public calls.
double violation(TVKmodel *h, const std::vector<double> &x) {
  tvktest::Violations v = tvktest::primalviolations(tvktest::readmodeldata(h), x);
  return std::max(v.primal, v.integrality);
}

struct BanditRinsShared : MipTest {
  TVKmodel *host = nullptr;
  tvk::MipWork *w = nullptr;
  tvk::NodeHandle *root = nullptr;
  tvk::WorkCounter counter{};
  double zfirst = NAN, zopt = NAN;

  // A record over the shared model whose incumbent is the first solution
  // a solve without heuristics and cuts stopped at (worse than the
  // optimum).
  void open(const std::string &name) {
    std::string f = shareddatafile("mip", name + ".mps.gz");
    if (f.empty()) GTEST_SKIP() << "shared data missing";
    ASSERT_EQ(TVKreadmodel(env, f.c_str(), &host), 0);
    owned.push_back(host);
    TVKmodel *first = TVKcopymodel(host);
    owned.push_back(first);
    TVKenv *fe = TVKgetenv(first);
    ASSERT_EQ(TVKsetintparam(fe, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKsetintparam(fe, "SolutionLimit", 1), 0);
    ASSERT_EQ(TVKsetdblparam(fe, "Heuristics", 0), 0);
    ASSERT_EQ(TVKsetintparam(fe, "Cuts", 0), 0);
    ASSERT_EQ(TVKoptimize(first), 0);
    ASSERT_EQ(TVKgetdblattr(first, "ObjVal", &zfirst), 0);
    int n = 0;
    ASSERT_EQ(TVKgetintattr(host, "NumVars", &n), 0);
    std::vector<double> x(n);
    ASSERT_EQ(TVKgetdblattrarray(first, "X", 0, n, x.data()), 0);
    ASSERT_LE(violation(host, x), 1e-6);
    zopt = listedoptimum(name);
    ASSERT_GT(zfirst, zopt + 1e-6 * (1 + std::fabs(zopt))) << "first solution already optimal";
    tvk::workcounterinit(&counter, 0);
    w = record(host);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(tvk::mipworksets(w, 0, &counter), 0);
    ASSERT_EQ(tvk::createnode(nullptr, w, &root), 0);
    w->root = root;
    int out = 0;
    ASSERT_EQ(tvk::submitmipsol(nullptr, w, x.data(), 0, 1, 0, &out, &counter), 0);
    ASSERT_TRUE(tvk::hasincumbent(w));
    ASSERT_NEAR(tvk::getincumbentobj(w), zfirst, 1e-6 * (1 + std::fabs(zfirst)));
  }
  std::vector<std::vector<double>> poolpoints() const {
    std::vector<std::vector<double>> v;
    int n = 0;
    TVKgetintattr(host, "NumVars", &n);
    for (int k = 0; k < w->solpool->count; k++) {
      std::vector<double> x(n);
      int exists = 0;
      EXPECT_EQ(tvk::getpoolsol(w->solpool, k, x.data(), &exists), 0);
      if (exists) v.push_back(x);
    }
    return v;
  }
  // The search's loop at one node: the bandit picks a variant from the
  // record's statistics, the run is counted, and the bandit fixing
  // fraction moves by the outcome, until a run submits a point (at most
  // rounds runs).
  struct Round {
    int variant, rc;
    double obj, frac;
    int32_t runs;
    double logsum;
  };
  std::vector<Round> loop(int rounds) {
    std::vector<Round> v;
    tvk::RandState rs{11};
    const int arms = tvk::banditvariantcount(w->model->pdata);
    double *stats = w->stats;
    for (int k = 0; k < rounds; k++) {
      Round r{};
      r.variant = tvk::banditchoose(arms, stats + tvk::banditwinstat(0), stats + tvk::banditrunstat(0));
      r.frac = w->banditfixfrac;
      r.rc = tvk::rinsheur(root, nullptr, &rs, r.variant, &r.runs, &r.logsum, &r.obj, &counter, 1e100);
      v.push_back(r);
      if (r.rc) break;
      tvk::countbanditrun(stats, r.variant, r.obj);
      tvk::adaptrinsparams(w, 0, r.runs, r.logsum);
      if (r.obj < 1e100) break;
    }
    return v;
  }
};

TEST_F(BanditRinsShared, ImprovesAFirstSolutionWithFeasiblePoints) {
  open("jssp_ft06");
  if (IsSkipped()) return;
  ASSERT_FALSE(HasFatalFailure());
  std::vector<Round> v = loop(40);
  ASSERT_FALSE(v.empty());
  EXPECT_EQ(root->data->banditmark, 1);
  // A plain linear model: the untried variants 0, 1, 2 first, never more.
  for (size_t k = 0; k < v.size(); k++) {
    EXPECT_EQ(v[k].rc, 0);
    EXPECT_LT(v[k].variant, 3);
    if (k < 3) {
      EXPECT_EQ(v[k].variant, static_cast<int>(k));
    }
    // One outcome per run: ln of one of the factors of the outcome rule.
    EXPECT_EQ(v[k].runs, 1);
    double f = std::exp(v[k].logsum);
    EXPECT_TRUE(std::fabs(f - 0.95) < 1e-12 || std::fabs(f - 0.98) < 1e-12 || std::fabs(f - 1.0) < 1e-12 ||
                std::fabs(f - 1.02) < 1e-12 || std::fabs(f - 1.2) < 1e-12)
        << f;
  }
  for (int a = 0; a < 3; a++) {
    double runs = 0;
    for (const Round &r : v) runs += r.variant == a;
    EXPECT_EQ(w->stats[tvk::banditrunstat(a)], runs);
  }
  const Round &last = v.back();
  EXPECT_LT(last.obj, zfirst - 1e-6 * (1 + std::fabs(zfirst))) << v.size() << " runs, fraction " << last.frac;
  EXPECT_GE(last.obj, zopt - 1e-6 * (1 + std::fabs(zopt)));
  EXPECT_NEAR(tvk::getincumbentobj(w), last.obj, 1e-9 * (1 + std::fabs(last.obj)));
  EXPECT_EQ(w->stats[tvk::banditwinstat(last.variant)], 1);
  auto points = poolpoints();
  ASSERT_GE(points.size(), 2u);
  for (const auto &x : points) EXPECT_LE(violation(host, x), 1e-6);
}

TEST_F(BanditRinsShared, TwoRunsGiveTheSameResult) {
  std::vector<Round> v[2];
  std::vector<std::vector<double>> points[2];
  Cols o[2];
  double work[2];
  for (int k = 0; k < 2; k++) {
    open("jssp_ft06");
    if (IsSkipped()) return;
    ASSERT_FALSE(HasFatalFailure());
    v[k] = loop(4);
    work[k] = counter.work;
    points[k] = poolpoints();
    tvk::RandState rs{5};
    int n = 0;
    o[k].assign(points[k].front().size(), -1);
    ASSERT_EQ(tvk::rinscore(E(w), root, tvk::getincumbentx(w), &rs, 0, &n, o[k].data(), &counter), 0);
    o[k].resize(static_cast<size_t>(n));
  }
  ASSERT_EQ(v[0].size(), v[1].size());
  for (size_t k = 0; k < v[0].size(); k++) {
    EXPECT_EQ(v[0][k].variant, v[1][k].variant);
    EXPECT_EQ(v[0][k].obj, v[1][k].obj);
    EXPECT_EQ(v[0][k].frac, v[1][k].frac);
    EXPECT_EQ(v[0][k].logsum, v[1][k].logsum);
  }
  EXPECT_EQ(work[0], work[1]);
  EXPECT_EQ(points[0], points[1]);
  EXPECT_FALSE(o[0].empty());
  EXPECT_EQ(o[0], o[1]);
}

}  // namespace
