// The heuristics of the variable hints: the order and targets of their
// fixings, both heuristics at the root with hints at a known optimum, the
// priorities deciding between hints that conflict, partial and infeasible
// hints, the scheduler's gate, and whole solves with hints (the optimum
// found at the root when the hints are at it).
#include "heuristics/hintheur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "../derived/failingalloc.h"
#include "../mip/mipgen.h"
#include "env/env.h"
#include "heuristics/heurstats.h"
#include "heuristics/schedule.h"
#include "listedoptimum.h"
#include "mip/mipwork.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "presolve/presolvecb.h"
#include "roundfixture.h"
#include "runtime/numeric.h"

namespace {

enum Which { DIVE, FIX, FIXNODE };
const char *name(Which h) { return h == DIVE ? "dive" : h == FIX ? "fix final root" : "fix"; }

struct Hints : RoundTest {
  tvk::RandState rand{11};

  // Hint values on the listed columns of h, with priorities when given.
  static void hint(TVKmodel *h, const std::vector<int> &cols, const std::vector<double> &vals,
                   const std::vector<int> &pri = {}) {
    ASSERT_EQ(TVKsetdblattrlist(h, "VarHintVal", static_cast<int>(cols.size()), cols.data(), vals.data()), 0);
    if (!pri.empty()) {
      ASSERT_EQ(TVKsetintattrlist(h, "VarHintPri", static_cast<int>(cols.size()), cols.data(), pri.data()), 0);
    }
    ASSERT_EQ(TVKupdatemodel(h), 0);
  }
  static std::vector<int> all(int n) {
    std::vector<int> c(n);
    for (int j = 0; j < n; j++) c[j] = j;
    return c;
  }
  // The optimum of h solved on a copy: its point and objective (in h's
  // sense).
  static void optimum(TVKmodel *h, std::vector<double> *x, double *obj) {
    TVKmodel *c = TVKcopymodel(h);
    ASSERT_NE(c, nullptr);
    int n = 0, st = 0;
    ASSERT_EQ(TVKgetintattr(c, "NumVars", &n), 0);
    ASSERT_EQ(TVKoptimize(c), 0);
    ASSERT_EQ(TVKgetintattr(c, "Status", &st), 0);
    ASSERT_EQ(st, TVK_OPTIMAL);
    x->assign(n, 0.0);
    ASSERT_EQ(TVKgetdblattrarray(c, "X", 0, n, x->data()), 0);
    ASSERT_EQ(TVKgetdblattr(c, "ObjVal", obj), 0);
    TVKfreemodel(c);
  }
  // The record over h with the hints of h, as the record's set-up maps
  // them (the record has no presolve here): 1e101 where none is given,
  // priority 0 where none is given.
  void setuphints(TVKmodel *h) {
    setup(h);
    if (HasFatalFailure()) return;
    std::vector<double> v(n);
    std::vector<int> p(n);
    ASSERT_EQ(TVKgetdblattrarray(h, "VarHintVal", 0, n, v.data()), 0);
    ASSERT_EQ(TVKgetintattrarray(h, "VarHintPri", 0, n, p.data()), 0);
    bool any = false;
    for (double x : v) any = any || x < 1e101;
    if (!any) return;
    w->hintval = tvk::envalloc<double>(E(w), static_cast<size_t>(n) + 1);
    w->hintpri = tvk::envalloc<int32_t>(E(w), static_cast<size_t>(n) + 1);
    ASSERT_TRUE(w->hintval && w->hintpri);
    for (int j = 0; j < n; j++) w->hintval[j] = v[j], w->hintpri[j] = p[j];
  }
  // The record over h and its root with the relaxation of h solved;
  // *fractional: whether that relaxation has fractional integer columns.
  void rootrelax(TVKmodel *h, bool *fractional = nullptr) {
    TVKmodel *rel = nullptr;
    ASSERT_EQ(TVKrelaxmodel(h, &rel), 0);
    owned.push_back(rel);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(rel), "OutputFlag", 0), 0);
    ASSERT_EQ(TVKoptimize(rel), 0);
    setuphints(h);
    if (HasFatalFailure()) return;
    std::vector<double> xr(n), rc(n);
    std::string vt(n, 'C');
    ASSERT_EQ(TVKgetdblattrarray(rel, "X", 0, n, xr.data()), 0);
    ASSERT_EQ(TVKgetdblattrarray(rel, "RC", 0, n, rc.data()), 0);
    ASSERT_EQ(TVKgetcharattrarray(h, "VType", 0, n, vt.data()), 0);
    std::vector<int> frac;
    for (int j = 0; j < n; j++)
      if (vt[j] != 'C' && std::fabs(xr[j] - std::round(xr[j])) > 1e-5) frac.push_back(j);
    relax(xr, frac);
    if (HasFatalFailure()) return;
    int sense = 1;
    ASSERT_EQ(TVKgetintattr(h, "ModelSense", &sense), 0);
    for (int j = 0; j < n; j++) root->data->lpresult->rc[j] = sense * rc[j];
    double zr = 0;
    ASSERT_EQ(TVKgetdblattr(rel, "ObjVal", &zr), 0);
    root->data->bound = sense * zr;
    root->data->status = frac.empty() ? tvk::NODE_INTFEAS : tvk::NODE_BRANCH;
    // The root keeps the optimal basis of its relaxation, as after the
    // root solve of a search.
    int m = 0;
    ASSERT_EQ(TVKgetintattr(h, "NumConstrs", &m), 0);
    int32_t *st = tvk::envalloc<int32_t>(E(w), static_cast<size_t>(n + m) + 1);
    ASSERT_NE(st, nullptr);
    ASSERT_EQ(TVKgetintattrarray(rel, "VBasis", 0, n, st), 0);
    ASSERT_EQ(TVKgetintattrarray(rel, "CBasis", 0, m, st + n), 0);
    root->data->colstat = st;
    root->data->rowstat = st + n;
    root->data->basisrows = m;
    if (fractional) *fractional = !frac.empty();
  }
  // Runs one heuristic at the root; the incumbent it left, checked.
  std::vector<double> heur(Which h) {
    double obj = 0;
    int rc = h == DIVE ? tvk::hintheur(root, nullptr, &rand, &obj, &counter)
                       : tvk::hintfixheur(root, nullptr, &rand, h == FIX ? 1 : 0, &obj, &counter);
    EXPECT_EQ(rc, 0);
    return submitted(obj);
  }
};

// hintorder on x0 integer [0, 10] hint 3.7 priority 1, x1 continuous
// [0, 5] hint 2.5 priority 4, x2 integer [0, 4] without hint, x3 integer
// [0, 10] hint 12 priority 1, x4 binary fixed at 1 with hint 0 priority 9,
// x5 continuous without hint; relaxation (3.5, 1, 2.2, 9, 1, 0).
TEST_F(Hints, OrderFollowsPrioritiesThenDistanceAndClampsTargets) {
  TVKmodel *h = load(1, 6, {1, 1, 1, 1, 1, 1}, "<", {40}, {-1, -1, -1, -1, -1, -1}, {0, 0, 0, 0, 1, 0},
                     {10, 5, 4, 10, 1, 3}, "ICIIBC");
  hint(h, {0, 1, 3, 4}, {3.7, 2.5, 12, 0}, {1, 4, 1, 9});
  setuphints(h);
  ASSERT_NE(w->hintval, nullptr);
  relax({3.5, 1, 2.2, 9, 1, 0}, {0, 2});
  struct Case {
    const char *what;
    std::vector<double> lb, ub;
    std::vector<int> cols;
    std::vector<double> targets;
  } cases[] = {
      // The priority-4 hint first; at priority 1 x0 (0.02 of its width
      // away) before x3 (0.3); the unhinted integer x2 last. x1 keeps its
      // fractional hint, x0's rounds to 4, x3's is clamped to 10.
      {"model bounds", {0, 0, 0, 0, 1, 0}, {10, 5, 4, 10, 1, 3}, {1, 0, 3, 2}, {2.5, 4, 10, 2}},
      // Narrower bounds clamp the targets: x0 <= 3, x1 >= 3, x2 >= 3.
      {"node bounds", {0, 3, 3, 0, 1, 0}, {3, 5, 4, 10, 1, 3}, {1, 0, 3, 2}, {3, 3, 10, 3}},
      // A fixed column is not listed, whatever its hint.
      {"x0 fixed", {2, 0, 0, 0, 1, 0}, {2, 5, 4, 10, 1, 3}, {1, 3, 2}, {2.5, 10, 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int32_t> cols(6, -1);
    std::vector<double> t(6, -1);
    int count = -1;
    ASSERT_EQ(tvk::hintorder(root->data, &rand, c.lb.data(), c.ub.data(), &count, cols.data(), t.data(), &counter),
              0);
    ASSERT_EQ(count, static_cast<int>(c.cols.size()));
    for (int k = 0; k < count; k++) {
      EXPECT_EQ(cols[k], c.cols[k]) << k;
      EXPECT_DOUBLE_EQ(t[k], c.targets[k]) << k;
    }
  }
}

// Hints set to an optimum found by a solve of the model: both heuristics,
// run at the root of a fresh copy, find a point of the optimal objective
// and the incumbent carries the hint heuristics' code.
TEST_F(Hints, FindAnOptimumAtTheRootFromHintsAtIt) {
  struct Case {
    tvktest::GenMip g;  // empty name: the shared model shared
    const char *shared;
  };
  std::vector<Case> cases = {
      {tvktest::genknapsack(14, 2, 3), nullptr},     {tvktest::gensetcover(12, 20, false, 1), nullptr},
      {tvktest::genlotsizing(6, 3), nullptr},        {tvktest::genlotsizing(6, 5), nullptr},
      {tvktest::gengeneral(6, 4, 5, 9), nullptr},    {tvktest::genbinpacking(5, 3, 1), nullptr},
      {tvktest::GenMip{}, "mis_n40_sd137_planar_uniform"}, {tvktest::GenMip{}, "fcnf_layered_continuous_loose"},
      {tvktest::GenMip{}, "steiner_geom20_r35_t5"},        {tvktest::GenMip{}, "upms_n7_m3_int_wct_s137"},
      {tvktest::GenMip{}, "issue-2290"},                   {tvktest::GenMip{}, "j3041_1"},
  };
  for (const Case &c : cases) {
    // The optimum is solved once per model; every variant starts afresh.
    std::vector<double> xopt;
    double zopt = 0;
    for (Which which : {DIVE, FIX, FIXNODE}) {
      const std::string label = c.shared ? c.shared : c.g.name;
      SCOPED_TRACE(label + " " + name(which));
      fresh();
      TVKmodel *h = nullptr;
      if (c.shared) {
        std::string f = shareddatafile("mip", std::string(c.shared) + ".mps.gz");
        if (f.empty()) GTEST_SKIP() << "shared data missing";
        ASSERT_EQ(TVKreadmodel(env, f.c_str(), &h), 0);
      } else {
        h = tvktest::loadgen(env, c.g);
      }
      ASSERT_NE(h, nullptr);
      owned.push_back(h);
      if (xopt.empty()) optimum(h, &xopt, &zopt);
      if (HasFatalFailure()) return;
      hint(h, all(static_cast<int>(xopt.size())), xopt);
      bool fractional = false;
      rootrelax(h, &fractional);
      if (HasFatalFailure()) return;
      // Without a fractional root the dive does not start.
      if (which == DIVE) {
        ASSERT_TRUE(fractional);
      }
      std::vector<double> x = heur(which);
      ASSERT_FALSE(x.empty());
      int sense = 1;
      ASSERT_EQ(TVKgetintattr(h, "ModelSense", &sense), 0);
      EXPECT_NEAR(objective(x), sense * zopt, 1e-6 * (1 + std::fabs(zopt)));
      EXPECT_EQ(tvk::heurbasecode(tvk::getincumbentsrc(w)), tvk::HEUR_HINT);
      if (c.shared) {
        EXPECT_NEAR(sense * zopt, sense * listedoptimum(c.shared), 1e-6 * (1 + std::fabs(zopt)));
      }
    }
  }
}

// min -sum x over 2 x0 + 2 x1 <= 3, five binaries, with x0 and x1 hinted at
// 1: the hints conflict, and the one of higher priority is fixed first and
// wins.
TEST_F(Hints, HigherPriorityHintIsFixedFirst) {
  struct Case {
    int p0, p1;
    std::vector<double> want;
  } cases[] = {{5, 1, {1, 0, 1, 1, 1}}, {1, 5, {0, 1, 1, 1, 1}}, {-3, -7, {1, 0, 1, 1, 1}}};
  for (const Case &c : cases) {
    for (Which which : {DIVE, FIX, FIXNODE}) {
      SCOPED_TRACE(std::to_string(c.p0) + "/" + std::to_string(c.p1) + " " + name(which));
      fresh();
      TVKmodel *h = load(1, 5, {2, 2, 0, 0, 0}, "<", {3}, {-1, -1, -1, -1, -1}, {}, {1, 1, 1, 1, 1}, "BBBBB");
      hint(h, {0, 1}, {1, 1}, {c.p0, c.p1});
      bool fractional = false;
      rootrelax(h, &fractional);
      if (HasFatalFailure()) return;
      ASSERT_TRUE(fractional);
      EXPECT_EQ(heur(which), c.want);
      EXPECT_EQ(tvk::heurbasecode(tvk::getincumbentsrc(w)), tvk::HEUR_HINT);
    }
  }
}

// Hints that cover only some columns, that no feasible point takes, or that
// lie outside the bounds: the heuristics return without error and whatever
// they submit holds on the model and is no better than the optimum.
TEST_F(Hints, PartialOrInfeasibleHintsSubmitOnlyFeasiblePoints) {
  const tvktest::GenMip g = tvktest::genknapsack(12, 2, 5);
  tvktest::Oracle want = tvktest::bruteforce(env, g);
  ASSERT_EQ(want.status, 2);
  const int n = g.cols();
  struct Case {
    const char *what;
    std::vector<int> cols;
    std::vector<double> vals;
  };
  std::vector<int> even;
  for (int j = 0; j < n; j += 2) even.push_back(j);
  std::vector<Case> cases = {
      {"every column at 1 (over capacity)", all(n), std::vector<double>(n, 1.0)},
      {"even columns at 1", even, std::vector<double>(even.size(), 1.0)},
      {"beyond the bounds", all(n), std::vector<double>(n, 7.0)},
      {"below the bounds, fractional", even, std::vector<double>(even.size(), -2.4)},
  };
  for (const Case &c : cases) {
    for (Which which : {DIVE, FIX, FIXNODE}) {
      SCOPED_TRACE(std::string(c.what) + " " + name(which));
      fresh();
      TVKmodel *h = tvktest::loadgen(env, g);
      ASSERT_NE(h, nullptr);
      owned.push_back(h);
      hint(h, c.cols, c.vals);
      rootrelax(h);
      if (HasFatalFailure()) return;
      std::vector<double> x = heur(which);
      if (!x.empty()) {
        EXPECT_GE(objective(x), g.sense * want.obj - 1e-6);
      }
    }
  }
}

// The scheduler runs the dive on the final root call only and the fixing at
// the root (and every 89th node) unless unit commitment is on; neither
// without hints or with hints ignored.
std::atomic<int> asked{0};
int record17(int code) {
  if (code == tvk::HEUR_HINT) asked.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

TEST_F(Hints, SchedulerRunsThemOnlyWithHintsAndNotIgnored) {
  struct Case {
    const char *what;
    bool hints;
    int ignore, unitcommit, rootfinal, runs;
  } cases[] = {
      {"final root", true, 0, 0, 1, 2},     {"root", true, 0, 0, 0, 1},
      {"unit commitment", true, 0, 1, 1, 1}, {"hints ignored", true, 1, 0, 1, 0},
      {"no hints", false, 0, 0, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    TVKmodel *h = tvktest::loadgen(env, tvktest::genknapsack(12, 2, 5));
    ASSERT_NE(h, nullptr);
    owned.push_back(h);
    if (c.hints) hint(h, {0, 1, 2}, {1, 0, 1});
    rootrelax(h);
    if (HasFatalFailure()) return;
    E(w)->TORV_PAR_IGNOREHINTS = c.ignore;
    E(w)->TORV_PAR_UNITCOMMITMENT = c.unitcommit;
    asked = 0;
    tvk::setheurinject(record17);
    int32_t adjust = 0, bruns = 0, allow[4] = {1, 1, 1, 1};
    double logsum = 0;
    EXPECT_EQ(tvk::runheuristics(root, nullptr, nullptr, c.rootfinal, &adjust, allow, &bruns, &logsum, 0, 0,
                                 w->meters, w->heurmeters, w->stats, &counter),
              0);
    tvk::setheurinject(nullptr);
    EXPECT_EQ(asked.load(), c.runs);
    EXPECT_EQ(w->stats[tvk::heurrunstat(tvk::HEUR_HINT)], c.runs);
  }
}

// Whole solves with hints at the optimum, on part of the columns, and
// infeasible: the search ends optimal at the optimum found by enumeration.
TEST_F(Hints, SolvesWithAnyHintsReachTheOptimum) {
  const std::vector<tvktest::GenMip> models = {tvktest::genknapsack(12, 2, 5), tvktest::genfacility(3, 5, 4),
                                               tvktest::gengeneral(5, 3, 4, 8)};
  for (const tvktest::GenMip &g : models) {
    tvktest::Oracle want = tvktest::bruteforce(env, g);
    ASSERT_EQ(want.status, 2) << g.name;
    TVKmodel *h0 = tvktest::loadgen(env, g);
    ASSERT_NE(h0, nullptr);
    owned.push_back(h0);
    std::vector<double> xopt;
    double zopt = 0;
    optimum(h0, &xopt, &zopt);
    if (HasFatalFailure()) return;
    const int n = g.cols();
    std::vector<int> half;
    for (int j = 0; j < n; j += 2) half.push_back(j);
    std::vector<double> halfvals;
    for (int j : half) halfvals.push_back(xopt[j]);
    std::vector<double> ubs = g.ub;
    for (double &u : ubs) u = std::min(u, 1e6);
    struct Case {
      const char *what;
      std::vector<int> cols;
      std::vector<double> vals;
      std::vector<int> pri;
    } cases[] = {
        {"at the optimum", all(n), xopt, {}},
        {"half at the optimum, with priorities", half, halfvals, std::vector<int>(half.size(), 3)},
        {"every column at its upper bound", all(n), ubs, {}},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(g.name + " " + c.what);
      TVKmodel *h = tvktest::loadgen(env, g);
      ASSERT_NE(h, nullptr);
      owned.push_back(h);
      hint(h, c.cols, c.vals, c.pri);
      ASSERT_EQ(TVKoptimize(h), 0);
      int st = 0;
      ASSERT_EQ(TVKgetintattr(h, "Status", &st), 0);
      ASSERT_EQ(st, TVK_OPTIMAL);
      double z = 0;
      ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &z), 0);
      EXPECT_NEAR(z, want.obj, 1e-6 * (1 + std::fabs(want.obj)));
    }
  }
}

// A whole solve of a shared model whose root needs the heuristics, with
// hint values only (no priorities): the hint heuristics run, and the
// search ends at the listed optimum; without hints they never run.
TEST_F(Hints, HintValuesWithoutPrioritiesReachTheHeuristics) {
  const char *model = "steiner_geom20_r35_t5";
  std::string f = shareddatafile("mip", std::string(model) + ".mps.gz");
  if (f.empty()) GTEST_SKIP() << "shared data missing";
  for (bool hints : {true, false}) {
    SCOPED_TRACE(hints ? "hints" : "no hints");
    TVKmodel *h = nullptr;
    ASSERT_EQ(TVKreadmodel(env, f.c_str(), &h), 0);
    owned.push_back(h);
    std::vector<double> xopt;
    double zopt = 0;
    optimum(h, &xopt, &zopt);
    if (HasFatalFailure()) return;
    if (hints) hint(h, all(static_cast<int>(xopt.size())), xopt);
    asked = 0;
    tvk::setheurinject(record17);
    ASSERT_EQ(TVKoptimize(h), 0);
    tvk::setheurinject(nullptr);
    if (hints) {
      EXPECT_GT(asked.load(), 0);
    } else {
      EXPECT_EQ(asked.load(), 0);
    }
    double z = 0;
    ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &z), 0);
    EXPECT_NEAR(z, listedoptimum(model), 1e-6 * (1 + std::fabs(z)));
  }
}

// Improving solutions a whole solve reports: objective, node count and
// source code (the MIPSOL flag). The clean-up at the end of a solve
// reports the final point again without a code; only strict improvements
// are kept.
struct SolTrail {
  int sense = 1;
  std::vector<double> obj, nodes;
  std::vector<int> source;
};
int recordtrail(TVKmodel *, void *cbdata, int where, void *usrdata) {
  if (where != TVK_CB_MIPSOL) return 0;
  auto *t = static_cast<SolTrail *>(usrdata);
  double z = 0, nodes = 0;
  int flag = 0;
  TVKcbget(cbdata, where, TVK_CB_MIPSOL_OBJ, &z);
  TVKcbget(cbdata, where, TVK_CB_MIPSOL_NODCNT, &nodes);
  TVKcbget(cbdata, where, TVK_CB_MIPSOL_FLAG, &flag);
  if (!t->obj.empty() && !(t->sense * (t->obj.back() - z) > 1e-6 * std::max(1.0, std::fabs(z)))) return 0;
  t->obj.push_back(z);
  t->nodes.push_back(nodes);
  t->source.push_back(flag);
  return 0;
}

// Whole solves with default settings of shared models whose root does not
// reach the optimum without hints (on the machines measured): with every
// column hinted at an optimal point, the incumbent at the end of the root
// (the last one found at node 0) has the listed optimal objective and was
// found by the hint heuristics, after presolve has mapped the hints onto
// its columns. Whether the root finds the optimum without hints depends on
// the thread count, so only the hinted run is checked.
TEST_F(Hints, WholeSolveFindsTheHintedOptimumAtTheRoot) {
  for (const char *model : {"steiner_sparse25_p025_t6", "upms_n7_m3_int_wct_s137"}) {
    SCOPED_TRACE(model);
    std::string f = shareddatafile("mip", std::string(model) + ".mps.gz");
    if (f.empty()) GTEST_SKIP() << "shared data missing";
    const double listed = listedoptimum(model);
    TVKmodel *h = nullptr;
    ASSERT_EQ(TVKreadmodel(env, f.c_str(), &h), 0);
    owned.push_back(h);
    std::vector<double> xopt;
    double zopt = 0;
    optimum(h, &xopt, &zopt);
    if (HasFatalFailure()) return;
    ASSERT_NEAR(zopt, listed, 1e-6 * (1 + std::fabs(listed)));
    hint(h, all(static_cast<int>(xopt.size())), xopt);
    SolTrail trail;
    ASSERT_EQ(TVKgetintattr(h, "ModelSense", &trail.sense), 0);
    ASSERT_EQ(TVKsetcallbackfunc(h, recordtrail, &trail), 0);
    ASSERT_EQ(TVKoptimize(h), 0);
    int last = -1;
    for (size_t k = 0; k < trail.nodes.size(); k++)
      if (trail.nodes[k] < 0.5) last = static_cast<int>(k);
    ASSERT_GE(last, 0);
    EXPECT_NEAR(trail.obj[last], listed, 1e-6 * (1 + std::fabs(listed)));
    // A point a search helper thread found carries 0x800 on its code.
    EXPECT_EQ(tvk::heurbasecode(trail.source[last] & ~0x800), tvk::HEUR_HINT);
    double z = 0;
    ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &z), 0);
    EXPECT_NEAR(z, listed, 1e-6 * (1 + std::fabs(listed)));
  }
}

// The hint values the search's record holds, in its presolved space,
// carried back to the model's columns through the postsolve, taken at the
// first MIP callback of the top record.
struct RecordHints {
  std::vector<double> x;  // empty until taken
  int rc = 0;
};
int takerecordhints(TVKmodel *, void *cbdata, int where, void *usrdata) {
  if (where != TVK_CB_MIP && where != TVK_CB_MIPNODE) return 0;
  auto *cb = static_cast<tvk::CallbackData *>(cbdata);
  auto *got = static_cast<RecordHints *>(usrdata);
  tvk::MipWork *w = cb->solver;
  if (!got->x.empty() || !w || w->parent || !w->hintval || !cb->model) return 0;
  got->x.assign(static_cast<size_t>(cb->model->pdata->numvars), 0.0);
  got->rc = tvk::uncrushcbsol(cb, cb->model, w->hintval, got->x.data());
  return 0;
}

// Presolve turns integer columns of A-1 that sit at their bounds into
// binaries (x = l + (u - l) t) and shifts continuous columns of issue-2446:
// every column hinted at an optimal point, the record's hints are that
// point in the presolved columns, so that the postsolve gives the hinted
// point back; copied over unchanged they were the original values (4 on
// a binary, say).
TEST_F(Hints, RecordHintsAreTheHintedPointInPresolvedColumns) {
  for (const char *model : {"A-1", "issue-2446"}) {
    SCOPED_TRACE(model);
    std::string f = shareddatafile("mip", std::string(model) + ".mps.gz");
    if (f.empty()) GTEST_SKIP() << "shared data missing";
    TVKmodel *h = nullptr;
    ASSERT_EQ(TVKreadmodel(env, f.c_str(), &h), 0);
    owned.push_back(h);
    std::vector<double> xopt;
    double zopt = 0;
    optimum(h, &xopt, &zopt);
    if (HasFatalFailure()) return;
    ASSERT_NEAR(zopt, listedoptimum(model), 1e-6 * (1 + std::fabs(zopt)));
    hint(h, all(static_cast<int>(xopt.size())), xopt);
    RecordHints got;
    ASSERT_EQ(TVKsetcallbackfunc(h, takerecordhints, &got), 0);
    ASSERT_EQ(TVKoptimize(h), 0);
    ASSERT_EQ(got.rc, 0);
    ASSERT_EQ(got.x.size(), xopt.size());
    int differ = 0;
    for (size_t j = 0; j < xopt.size(); j++) differ += std::fabs(got.x[j] - xopt[j]) > 1e-6 * (1 + std::fabs(xopt[j]));
    EXPECT_EQ(differ, 0);
  }
}

// Running out of memory at any allocation of either heuristic returns 10001
// (or 0 where a callee takes the failure quietly) and frees what the call
// took, unless the call left a new point in the pool.
struct HintsMemory : Hints {
  void SetUp() override { ASSERT_EQ(failingalloc::newenv(&env), 0); }
};

TEST_F(HintsMemory, RunningOutOfMemoryFreesTheCall) {
  for (Which which : {DIVE, FIX}) {
    SCOPED_TRACE(name(which));
    fresh();
    TVKmodel *h = load(1, 5, {2, 2, 0, 0, 0}, "<", {3}, {-1, -1, -1, -1, -1}, {}, {1, 1, 1, 1, 1}, "BBBBB");
    hint(h, {0, 1}, {1, 1}, {2, 1});
    rootrelax(h);
    if (HasFatalFailure()) return;
    int ooms = 0, sols = tvk::getsolcount(w);
    for (long k = 0; k < 20000; k++) {
      const long before = failingalloc::live.load();
      double obj = 0;
      failingalloc::countdown = k;
      int rc = which == DIVE ? tvk::hintheur(root, nullptr, &rand, &obj, &counter)
                             : tvk::hintfixheur(root, nullptr, &rand, 1, &obj, &counter);
      const bool reached = failingalloc::disarm();
      EXPECT_TRUE(rc == 0 || rc == TVK_ERROR_OUT_OF_MEMORY) << k << " " << rc;
      const int nowsols = tvk::getsolcount(w);
      if (nowsols == sols) {
        EXPECT_EQ(failingalloc::live.load(), before) << k;
      }
      sols = nowsols;
      ooms += rc == TVK_ERROR_OUT_OF_MEMORY;
      if (!reached) break;
    }
    EXPECT_GT(ooms, 0);
    EXPECT_GT(sols, 0);
  }
}

}  // namespace
