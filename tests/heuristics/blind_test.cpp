// The blind heuristic: its column orders per mode, the targets of the walk,
// the second round after a failing fixing, and first solutions on shared
// models before any relaxation is solved.
#include "heuristics/blind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../api/hostmodel.h"
#include "../api/modelcheck.h"
#include "../derived/failingalloc.h"
#include "../mip/mipfixture.h"
#include "listedoptimum.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "node/domain.h"
#include "runtime/vtime.h"

namespace {

constexpr double INF = 1e30;

struct Blind : MipTest {
  TVKmodel *host = nullptr;
  tvk::MipWork *w = nullptr;
  tvk::NodeHandle *root = nullptr;
  tvk::WorkCounter counter{};
  int n = 0, m = 0;

  void TearDown() override {
    if (root) tvk::releasenode(E(w), root, nullptr, 0);
    root = nullptr;
    MipTest::TearDown();
  }
  // A new environment for the next model.
  void fresh() {
    TearDown();
    owned.clear();
    linked.clear();
    records.clear();
    SetUp();
  }
  // The record and its root node over host (no relaxation result).
  void setup(TVKmodel *h) {
    host = h;
    ASSERT_EQ(TVKgetintattr(host, "NumVars", &n), 0);
    ASSERT_EQ(TVKgetintattr(host, "NumConstrs", &m), 0);
    tvk::workcounterinit(&counter, 0);
    w = record(host);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(tvk::mipworksets(w, 0, &counter), 0);
    ASSERT_EQ(tvk::createnode(nullptr, w, &root), 0);
    w->root = root;
  }
  void relax(const std::vector<double> &x) {
    ASSERT_EQ(tvk::newnodelpresult(root), 0);
    tvk::NodeLpResult *r = root->data->lpresult;
    r->x = tvk::envalloc<double>(E(w), 2 * static_cast<size_t>(n + m) + 1);
    ASSERT_NE(r->x, nullptr);
    r->slack = r->x + n;
    r->rc = r->slack + m;
    r->pi = r->rc + n;
    for (int j = 0; j < n; j++) r->x[j] = x[j], r->rc[j] = 0;
  }
  std::vector<int32_t> order(int mode) {
    tvk::DomainStore *d = tvk::createdomainglobal(E(w), w, 1, 2, 1, 0, 0, 1e100, &counter);
    EXPECT_NE(d, nullptr);
    std::vector<int32_t> cols(n, -1);
    int count = -1;
    EXPECT_EQ(tvk::blindorder(w, d, mode, cols.data(), &count, &counter), 0);
    tvk::freedomainstore(E(w), &d);
    cols.resize(std::max(count, 0));
    return cols;
  }
  // One run under a budget timer of the scheduler's size for the model.
  int run(int mode, double *obj, tvk::BlindTrace *trace = nullptr) {
    tvk::WorkTimer t{};
    tvk::worktimerinitstart(&t, &counter, 0);
    tvk::worktimersetbudget(&t, 1e4 * (static_cast<double>(w->model->pdata->numnz) + n + m));
    int rc = tvk::blindheurtraced(root, nullptr, mode, obj, &t, &counter, trace);
    tvk::worktimerstop(&t, &counter);
    return rc;
  }
  // The largest bound, row or integrality violation of x on the model.
  double violation(const std::vector<double> &x) const {
    tvktest::Violations v = tvktest::primalviolations(tvktest::readmodeldata(host), x);
    return std::max(v.primal, v.integrality);
  }
  // Every point in the pool, each checked against the model's data.
  std::vector<std::vector<double>> checkedpool() {
    std::vector<std::vector<double>> pts;
    for (int k = 0; w->solpool && k < w->solpool->count; k++) {
      std::vector<double> x(n);
      int exists = 0;
      EXPECT_EQ(tvk::getpoolsol(w->solpool, k, x.data(), &exists), 0);
      if (!exists) continue;
      EXPECT_LE(violation(x), 1e-6) << "pool entry " << k;
      for (double v : x) EXPECT_LT(std::fabs(v), 1e20) << "pool entry " << k;
      pts.push_back(x);
    }
    return pts;
  }
};

// Columns: c0 binary, c1 in 0..10, c2 in 0..3 (cost 1), c3 and c4
// continuous SOS1 members (c4 cost 1), c5 binary in one row, c6
// continuous outside the SOS.
TEST_F(Blind, OrdersPerModeOnAMixedModel) {
  std::vector<double> a = {
      1, 2, 1, 1, 0, 0, 0,  // c0 + 2 c1 + c2 + c3 <= 10
      1, 1, 0, 0, 1, 1, 0,  // c0 + c1 + c4 + c5 <= 5
      0, 1, 3, 1, 1, 0, 1,  // c1 + 3 c2 + c3 + c4 + c6 >= 1
  };
  TVKmodel *h = load(3, 7, a, "<<>", {10, 5, 1}, {0, 0, 1, 0, 1, 0, 0}, {}, {1, 10, 3, 4, 4, 1, 4}, "BIICCBC");
  int type = 1, beg = 0, ind[] = {3, 4};
  double wt[] = {1, 2};
  ASSERT_EQ(TVKaddsos(h, 1, 2, &type, &beg, ind, wt), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  setup(h);
  struct Case {
    int mode;
    std::vector<int32_t> cols;
  } cases[] = {
      {0, {0, 1, 2, 3, 4, 5}},  // ascending; SOS members, then c5 of one nonzero
      {1, {2, 1, 0, 3, 4, 5}},
      {2, {2, 1, 0, 5, 3, 4}},  // ratios 3, 2, then 1 + nonzeros x 1e-10
      {3, {1, 2, 0, 3, 4, 5}},  // nonzeros, cost breaking the tie
      {4, {0, 2, 1, 3, 4, 5}},  // smallest domain first
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(order(c.mode), c.cols);
  }
}

TEST_F(Blind, ModesWithNothingToOrderDoNothing) {
  struct Case {
    const char *what;
    std::vector<double> a;
    const char *sense;
    std::vector<double> ub;
    const char *vtype;
    int mode;
    bool empty;
  } cases[] = {
      // 2 x0 + 2 x1 <= 7, -3 x1 + 3 x2 <= 2: every ratio is 1.
      {"equal magnitudes per row, ratios", {2, 2, 0, 0, -3, 3}, "<<", {5, 5, 5}, "III", 2, true},
      {"equal magnitudes per row, domains", {2, 2, 0, 0, -3, 3}, "<<", {5, 5, 5}, "III", 4, false},
      // x0 + 3 x1 <= 3, x1 + x2 <= 1: binaries only.
      {"binaries, domains", {1, 3, 0, 0, 1, 1}, "<<", {1, 1, 1}, "BBB", 4, true},
      {"binaries, ratios", {1, 3, 0, 0, 1, 1}, "<<", {1, 1, 1}, "BBB", 2, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    setup(load(2, 3, c.a, c.sense, {7, 2}, {-1, -1, -1}, {}, c.ub, c.vtype));
    EXPECT_EQ(order(c.mode).empty(), c.empty);
    if (!c.empty) continue;
    double obj = 0;
    EXPECT_EQ(run(c.mode, &obj), 0);
    EXPECT_EQ(obj, 1e100);
    EXPECT_TRUE(checkedpool().empty());
  }
}

// min z + x0 + y  s.t.  z + x0 + y >= 1 with z in 0..5, x0 binary: z goes
// to the rounded relaxation value when that is integral, else to the side
// the row cannot be violated on (its upper bound). x0, whose relaxation
// value is undefined, then has no lock left and goes to its cheaper bound.
TEST_F(Blind, IntegralRelaxationValuesAreRounded) {
  struct Case {
    double zbar, z;
  } cases[] = {{2.9999999, 3}, {2.99, 5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.zbar);
    fresh();
    setup(load(1, 3, {1, 1, 1}, ">", {1}, {1, 1, 1}, {}, {5, 1, INF}, "IBC"));
    relax({c.zbar, 1e101, 0.5});
    double obj = 0;
    ASSERT_EQ(run(0, &obj), 0);
    std::vector<std::vector<double>> pts = checkedpool();
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_EQ(pts[0][0], c.z);
    EXPECT_EQ(pts[0][1], 0);
    EXPECT_NEAR(pts[0][2], 0, 1e-9);
    EXPECT_NEAR(obj, c.z, 1e-9);
  }
}

// z - y <= 3 with y >= 0: the row can be exceeded by raising z, so z's
// side is its lower bound; an infinite one gives way to the upper bound
// (as propagation left it), or to 0 when that is infinite too.
TEST_F(Blind, TargetsBeyondTwoBillionTakeTheOtherBoundOrZero) {
  struct Case {
    double zub, yub, z;
  } cases[] = {{4, 10, 4}, {INF, 10, 13}, {INF, INF, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.z);
    fresh();
    setup(load(1, 2, {1, -1}, "<", {3}, {0, 0}, {-INF, 0}, {c.zub, c.yub}, "IC"));
    double obj = 0;
    ASSERT_EQ(run(0, &obj), 0);
    std::vector<std::vector<double>> pts = checkedpool();
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_EQ(pts[0][0], c.z);
    EXPECT_EQ(obj, 0);
  }
}

// min -2 x10 - x11 over binaries x0..x11 with x0 + xi <= 1 (i = 1..9) and
// x10 + x11 <= 1, x0 at 1 in the relaxation. Fixing x0 fixes ten columns;
// at the root without a cutoff the presolve of the rest decides it
// completely, so the round ends there and the sub-MIP finds the optimum
// x10 = 1. Elsewhere the walk goes on and its locks put x10 at 0, x11 at 1.
TEST_F(Blind, APresolveThatDecidesTheRestEndsTheRound) {
  const int N = 12;
  struct Case {
    int depth;
    double obj;
  } cases[] = {{0, -2}, {1, -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.depth);
    fresh();
    std::vector<double> a(10 * N, 0.0), cost(N, 0.0);
    for (int i = 1; i <= 9; i++) a[(i - 1) * N] = a[(i - 1) * N + i] = 1;
    a[9 * N + 10] = a[9 * N + 11] = 1;
    cost[10] = -2, cost[11] = -1;
    setup(load(10, N, a, "<<<<<<<<<<", std::vector<double>(10, 1.0), cost, {}, std::vector<double>(N, 1.0),
               std::string(N, 'B').c_str()));
    std::vector<double> xbar(N, 1e101);
    xbar[0] = 1;
    relax(xbar);
    root->data->depth = c.depth;
    double obj = 0;
    tvk::BlindTrace trace;
    ASSERT_EQ(run(0, &obj, &trace), 0);
    EXPECT_EQ(trace.rounds, 1);
    EXPECT_EQ(obj, c.obj);
    std::vector<std::vector<double>> pts = checkedpool();
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_EQ(pts[0][0], 1);
    EXPECT_EQ(pts[0][10], c.obj == -2 ? 1 : 0);
  }
}

// The switch of the heuristic and the cases in which its default leaves
// it off, on the model of the rounding test, which mode 0 solves.
TEST_F(Blind, TheSwitchAndItsDefaultDecideWhetherItRuns) {
  struct Case {
    const char *what;
    int value, feashelper, submip;
    bool relaxation, child, runs;
  } cases[] = {
      {"default", -1, 0, 0, false, false, true},
      {"off", 0, 0, 0, true, false, false},
      {"only with a relaxation, none", 1, 0, 0, false, false, false},
      {"only with a relaxation", 1, 0, 0, true, false, true},
      {"always, in a sub-MIP", 2, 0, 1, false, true, true},
      {"default in a sub-MIP", -1, 0, 1, true, false, false},
      {"default without feasibility help", -1, -2, 0, true, false, false},
      {"default in a child record without a relaxation", -1, 0, 0, false, true, false},
      {"default in a child record", -1, 0, 0, true, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    TVKmodel *h = load(1, 3, {1, 1, 1}, ">", {1}, {1, 1, 1}, {}, {5, 1, INF}, "IBC");
    if (c.child) {
      tvk::MipWork *top = record(h);
      ASSERT_NE(top, nullptr);
      tvk::workcounterinit(&counter, 0);
      n = 3, m = 1, host = h;
      w = child(h, top);
      ASSERT_NE(w, nullptr);
      ASSERT_EQ(tvk::mipworksets(w, 0, &counter), 0);
      ASSERT_EQ(tvk::createnode(nullptr, w, &root), 0);
      w->root = root;
    } else {
      setup(h);
    }
    if (c.relaxation) relax({1e101, 1e101, 1e101});
    E(w)->TORV_PAR_BLINDHEUR = c.value;
    E(w)->TORV_PAR_FEASHELPER = c.feashelper;
    E(w)->submiplevel = c.submip;
    double obj = 0;
    tvk::BlindTrace trace;
    EXPECT_EQ(run(0, &obj, &trace), 0);
    E(w)->submiplevel = 0;
    EXPECT_EQ(trace.rounds > 0, c.runs);
  }
}

// Binaries x0..x3 with x0 + x3 <= 1, x0 - x3 <= 1, x1 - x2 = 0 and either x0 + x1 +
// x2 = 1 (feasible only at x0 = 1) or x1 + x2 = 1 (infeasible): x0 goes
// to 0, after which x1 can take neither value, though propagation saw no
// conflict. The second round starts with x1; there is no third.
TEST_F(Blind, AFailingColumnLeadsTheSecondAndLastRound) {
  struct Case {
    const char *what;
    double x0row1;
    bool feasible;
  } cases[] = {{"feasible", 1, true}, {"infeasible", 0, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    std::vector<double> a = {
        1, 0, 0, 1,         // x0 + x3 <= 1
        c.x0row1, 1, 1, 0,  // (x0 +) x1 + x2 = 1
        0, 1, -1, 0,        // x1 - x2 = 0
        1, 0, 0, -1,        // x0 - x3 <= 1
    };
    setup(load(4, 4, a, "<==<", {1, 1, 0, 1}, {0, 0, 0, 0}, {}, {1, 1, 1, 1}, "BBBB"));
    std::vector<int32_t> first(n), second(n);
    tvk::BlindTrace trace;
    trace.order[0] = first.data();
    trace.order[1] = second.data();
    double obj = 0;
    ASSERT_EQ(run(0, &obj, &trace), 0);
    EXPECT_EQ(trace.rounds, 2);
    ASSERT_EQ(trace.count[0], 4);
    ASSERT_EQ(trace.count[1], 4);
    EXPECT_EQ(first, (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(second, (std::vector<int32_t>{1, 0, 2, 3}));
    std::vector<std::vector<double>> pts = checkedpool();
    if (!c.feasible) {
      EXPECT_EQ(obj, 1e100);
      EXPECT_TRUE(pts.empty());
      continue;
    }
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_EQ(pts[0], (std::vector<double>{1, 0, 0, 0}));
    EXPECT_EQ(obj, 0);
  }
}

// x0 + x1 >= 1 over binaries (two columns of two nonzeros each) with the
// quadratic constraint x0^2 + x1^2 <= 2: nothing runs in any mode, not
// even the store. A record cannot be set up over quadratic constraints
// yet, so the constraint joins the record's model after the set-up.
TEST_F(Blind, QuadraticConstraintsLeaveEveryModeIdle) {
  setup(load(2, 2, {1, 1, 1, -1}, "><", {1, 1}, {1, 1}, {}, {1, 1}, "BB"));
  TVKmodel *h = reinterpret_cast<TVKmodel *>(w->model);
  int qr[] = {0, 1}, qc[] = {0, 1};
  double qv[] = {1, 1};
  ASSERT_EQ(TVKaddqconstr(h, 0, nullptr, nullptr, 2, qr, qc, qv, '<', 2, nullptr), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  for (int mode = 0; mode <= 4; mode++) {
    SCOPED_TRACE(mode);
    const double before = counter.work;
    double obj = 0;
    tvk::BlindTrace trace;
    EXPECT_EQ(run(mode, &obj, &trace), 0);
    EXPECT_EQ(obj, 1e100);
    EXPECT_EQ(trace.rounds, 0);
    EXPECT_EQ(counter.work, before);
  }
  EXPECT_TRUE(checkedpool().empty());
}

// The two-round model above in an environment whose allocations can be
// made to fail: every failure inside the run gives 10001 (or, inside the
// sub-MIP, nothing new) and leaves no block behind.
struct BlindMemory : Blind {
  void SetUp() override { ASSERT_EQ(failingalloc::newenv(&env), 0); }
};

TEST_F(BlindMemory, RunningOutOfMemoryReportsItAndLeavesNothingBehind) {
  std::vector<double> a = {1, 0, 0, 1, 1, 1, 1, 0, 0, 1, -1, 0, 1, 0, 0, -1};
  setup(load(4, 4, a, "<==<", {1, 1, 0, 1}, {0, 0, 0, 0}, {}, {1, 1, 1, 1}, "BBBB"));
  // A first run puts the point in the pool, so that the runs below hold
  // no more blocks after than before.
  double first = 0;
  ASSERT_EQ(run(0, &first), 0);
  ASSERT_EQ(first, 0);
  int oom = 0;
  bool reached = true;
  for (long k = 0; reached; k++) {
    SCOPED_TRACE(k);
    const long before = failingalloc::live.load();
    double obj = 0;
    failingalloc::countdown = k;
    int rc = run(0, &obj);
    reached = failingalloc::disarm();
    EXPECT_EQ(failingalloc::live.load(), before);
    if (!reached) {
      EXPECT_EQ(rc, 0);
      break;
    }
    EXPECT_TRUE(rc == 0 || rc == TVK_ERROR_OUT_OF_MEMORY) << rc;
    if (k < 3) {
      EXPECT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY);  // the store and the column list
    }
    oom += rc == TVK_ERROR_OUT_OF_MEMORY;
    if (rc) {
      EXPECT_EQ(obj, 1e100);
    }
  }
  EXPECT_GE(oom, 3);
  for (const std::vector<double> &x : checkedpool()) EXPECT_EQ(x, (std::vector<double>{1, 0, 0, 0}));
}

// A shared model's first solution before any relaxation: the five modes
// in the scheduler's order, each point checked against the model.
struct BlindShared : Blind {
  struct Outcome {
    int firstmode = -1;  // the first mode that found a point
    std::string modes;   // every mode that found one
    double obj = NAN;    // the best objective found, the model's sense
    int sense = 1;
  };
  Outcome solve(const std::string &name) {
    Outcome o;
    fresh();
    std::string f = shareddatafile("mip", name + ".mps.gz");
    if (f.empty()) return o;
    TVKmodel *h = nullptr;
    EXPECT_EQ(TVKreadmodel(env, f.c_str(), &h), 0);
    if (!h) return o;
    owned.push_back(h);
    EXPECT_EQ(TVKgetintattr(h, "ModelSense", &o.sense), 0);
    setup(h);
    for (int mode = 4; mode >= 0; mode--) {
      double obj = 0;
      EXPECT_EQ(run(mode, &obj), 0) << "mode " << mode;
      if (obj < 1e100) o.modes += (o.modes.empty() ? "" : ",") + std::to_string(mode);
      if (obj < 1e100 && o.firstmode < 0) o.firstmode = mode;
      if (obj < 1e100 && !(o.sense * obj >= o.sense * o.obj)) o.obj = o.sense * obj;
    }
    checkedpool();
    if (o.firstmode >= 0) {
      EXPECT_NEAR(tvk::getincumbentobj(w), o.sense * o.obj, 1e-6 * (1 + std::fabs(o.obj)));
      const double best = listedoptimum(name);
      EXPECT_GE(o.sense * o.obj, o.sense * best - 1e-6 * (1 + std::fabs(best)));
    }
    return o;
  }
};

TEST_F(BlindShared, FirstSolutionsBeforeTheRootRelaxationAreFeasible) {
  if (shareddatafile("mip", "p01.mps.gz").empty()) GTEST_SKIP() << "shared data missing";
  const char *models[] = {"p01", "sprt_e30_s60_sd42_uniform", "scp_e40_s60_sd137_sparse", "mis_n40_sd137_planar_uniform"};
  for (const char *name : models) {
    SCOPED_TRACE(name);
    Outcome o = solve(name);
    EXPECT_GE(o.firstmode, 0);
    // Work counts alone decide: a second run repeats the first exactly.
    const double work = counter.work;
    Outcome again = solve(name);
    EXPECT_EQ(again.modes, o.modes);
    EXPECT_EQ(again.obj, o.obj);
    EXPECT_EQ(counter.work, work);
  }
}

}  // namespace
