// MIP models solved end to end through TVKoptimize: proven optima of small
// knapsack, set-cover and general-integer models against enumeration, an
// infeasible model, the search limits with their statuses, termination
// from a callback, the closing log lines, and runs that repeat exactly for
// a thread count (with the same log) and agree across thread counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "../mip/mipgen.h"
#include "../heuristics/listedoptimum.h"
#include "../presolve/mipdata.h"
#include "../undersanitizer.h"
#include "hostmodel.h"
#include "torvek_c.h"

namespace {

struct Outcome {
  int rc = 0, status = 0, solcount = 0;
  double obj = 0, bound = 0, nodes = 0, iters = 0;
  std::vector<double> x;
};

struct MipSolveApi : ModelHost {
  std::vector<TVKmodel *> made;
  void TearDown() override {
    for (TVKmodel *m : made) TVKfreemodel(m);
    ModelHost::TearDown();
  }
  TVKmodel *load(const tvktest::GenMip &g) {
    TVKmodel *h = tvktest::loadgen(env, g);
    EXPECT_NE(h, nullptr);
    if (h) {
      made.push_back(h);
      EXPECT_EQ(TVKsetintparam(TVKgetenv(h), "OutputFlag", 0), 0);
    }
    return h;
  }
  // A knapsack that takes the search many nodes.
  // Two rows, so that presolve does not solve them outright as it solves
  // one-row knapsacks, and the search has work to do.
  TVKmodel *knapsack(unsigned seed, int n = 30) { return load(tvktest::genknapsack(n, 2, seed)); }
  static Outcome solve(TVKmodel *h) {
    Outcome o;
    o.rc = TVKoptimize(h);
    if (o.rc) return o;
    TVKgetintattr(h, "Status", &o.status);
    TVKgetintattr(h, "SolCount", &o.solcount);
    TVKgetdblattr(h, "ObjBound", &o.bound);
    TVKgetdblattr(h, "NodeCount", &o.nodes);
    TVKgetdblattr(h, "IterCount", &o.iters);
    if (o.solcount > 0) {
      int n = 0;
      TVKgetintattr(h, "NumVars", &n);
      o.x.resize(static_cast<size_t>(n));
      TVKgetdblattr(h, "ObjVal", &o.obj);
      TVKgetdblattrarray(h, "X", 0, n, o.x.data());
    }
    return o;
  }
  // x within the original model's bounds and rows (FeasibilityTol) and
  // integral (IntFeasTol), its objective the reported one, and the bound
  // not beyond it.
  static void expectvalid(TVKmodel *h, const Outcome &o) {
    expectfeasible(h, o);
    tvktest::ModelData d = tvktest::modeldata(h);
    EXPECT_NEAR(tvktest::objectiveat(d, o.x), o.obj, 1e-6 * (1 + std::fabs(o.obj)));
    if (d.sense == 1)
      EXPECT_LE(o.bound, o.obj + 1e-6 * (1 + std::fabs(o.obj)));
    else
      EXPECT_GE(o.bound, o.obj - 1e-6 * (1 + std::fabs(o.obj)));
  }
  // x within the original model's bounds and rows and integral.
  static void expectfeasible(TVKmodel *h, const Outcome &o) {
    ASSERT_GT(o.solcount, 0);
    tvktest::ModelData d = tvktest::modeldata(h);
    double feastol = 0, inttol = 0;
    TVKgetdblparam(TVKgetenv(h), "FeasibilityTol", &feastol);
    TVKgetdblparam(TVKgetenv(h), "IntFeasTol", &inttol);
    std::vector<double> act(d.m, 0.0);
    for (int j = 0; j < d.n; j++) {
      EXPECT_GE(o.x[j], d.lb[j] - feastol) << j;
      EXPECT_LE(o.x[j], d.ub[j] + feastol) << j;
      if (d.vtype[j] != 'C') {
        EXPECT_LE(std::fabs(o.x[j] - std::round(o.x[j])), inttol) << j;
      }
      for (int e = d.beg[j]; e < d.beg[j + 1]; e++) act[d.ind[e]] += d.val[e] * o.x[j];
    }
    for (int i = 0; i < d.m; i++) {
      if (d.rsense[i] != '>') {
        EXPECT_LE(act[i], d.rhs[i] + feastol) << i;
      }
      if (d.rsense[i] != '<') {
        EXPECT_GE(act[i], d.rhs[i] - feastol) << i;
      }
    }
  }
};

TEST_F(MipSolveApi, SmallMipsEndWithTheEnumeratedOptimumProven) {
  using namespace tvktest;
  std::vector<GenMip> cases;
  for (unsigned s = 1; s <= 3; s++) cases.push_back(genknapsack(12, 2, s));
  for (unsigned s = 1; s <= 2; s++) cases.push_back(gensetcover(10, 14, false, s));
  cases.push_back(gensetcover(9, 12, true, 3));
  for (unsigned s = 1; s <= 3; s++) cases.push_back(gengeneral(5, 3, 3, s));
  cases.push_back(genfacility(3, 5, 2));
  // Every cut setting: none, the default and the most aggressive one,
  // under which the root also separates between its re-solves.
  for (int cuts : {0, -1, 3})
  for (const GenMip &g : cases) {
    SCOPED_TRACE(g.name);
    SCOPED_TRACE(cuts);
    Oracle best = bruteforce(env, g);
    ASSERT_EQ(best.status, TVK_OPTIMAL);
    TVKmodel *h = load(g);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Cuts", cuts), 0);
    Outcome o = solve(h);
    ASSERT_EQ(o.rc, 0) << TVKgetmerrormsg(h);
    EXPECT_EQ(o.status, TVK_OPTIMAL);
    EXPECT_NEAR(o.obj, best.obj, 1e-6 * (1 + std::fabs(best.obj)));
    expectvalid(h, o);
    // Proven: the bound closes the gap within the default MIPGap.
    EXPECT_LE(std::fabs(o.bound - o.obj), 1e-4 * std::fabs(o.obj) + 1e-6);
  }
}

TEST_F(MipSolveApi, InfeasibleAndUnboundedMipsSayWhichTheyAre) {
  for (unsigned s = 1; s <= 2; s++) {
    TVKmodel *h = load(tvktest::geninfeasible(9, s));
    Outcome o = solve(h);
    ASSERT_EQ(o.rc, 0) << TVKgetmerrormsg(h);
    EXPECT_EQ(o.status, TVK_INFEASIBLE);
    EXPECT_EQ(o.solcount, 0);
  }
  // An integer ray: never "optimal"; unbounded only with a point.
  TVKmodel *h = load(tvktest::genunbounded(4));
  Outcome o = solve(h);
  ASSERT_EQ(o.rc, 0) << TVKgetmerrormsg(h);
  EXPECT_TRUE(o.status == TVK_INF_OR_UNBD || o.status == TVK_UNBOUNDED) << o.status;
}

// MIPs whose root relaxation is unbounded. With DualReductions 0 the
// answer is definite: unbounded when the MIP has a point (the search
// reports one), infeasible when it has none; by default "infeasible or
// unbounded" may stand for either.
TEST_F(MipSolveApi, UnboundedRelaxationsGetADefiniteAnswerWithoutDualReductions) {
  using tvktest::GenMip;
  // min -y, x - w = 0, y <= x, y free, x and w integer: the point 0 and the
  // ray x = w = y = 1 make it unbounded.
  GenMip ray;
  ray.name = "ray";
  int x = ray.addcol(0, 0, 1e30, 'I'), w = ray.addcol(0, 0, 1e30, 'I'), y = ray.addcol(-1, -1e30, 1e30, 'C');
  ray.addrow({x, w}, {1, -1}, '=', 0);
  ray.addrow({y, x}, {1, -1}, '<', 0);
  // The same with 2x - 2w = 1: no integer point at all (the left side is
  // even), while the relaxation still runs along the ray.
  GenMip odd = ray;
  odd.name = "odd";
  odd.rows[0] = {{x, w}, {2, -2}, '=', 1};
  // min -y, y <= a + b, SOS1 {a, b}, no integer column: a alone grows
  // without end.
  GenMip sos;
  sos.name = "sos";
  int a = sos.addcol(0, 0, 1e30, 'C'), b = sos.addcol(0, 0, 1e30, 'C');
  int v = sos.addcol(-1, -1e30, 1e30, 'C');
  sos.addrow({v, a, b}, {1, -1, -1}, '<', 0);
  struct Case {
    const GenMip *model;
    bool addsos;
    int dualoff, either;  // the status with DualReductions 0; the other one default may give
  };
  const GenMip knap = tvktest::genunbounded(4);
  const Case cases[] = {{&ray, false, TVK_UNBOUNDED, TVK_INF_OR_UNBD},
                        {&knap, false, TVK_UNBOUNDED, TVK_INF_OR_UNBD},
                        {&odd, false, TVK_INFEASIBLE, TVK_INF_OR_UNBD},
                        {&sos, true, TVK_UNBOUNDED, TVK_INF_OR_UNBD}};
  for (const Case &c : cases)
    for (int dual : {1, 0}) {
      SCOPED_TRACE(c.model->name + " DualReductions " + std::to_string(dual));
      TVKmodel *h = load(*c.model);
      ASSERT_NE(h, nullptr);
      if (c.addsos) {
        const int types[] = {1}, beg[] = {0}, ind[] = {0, 1};  // SOS1 {a, b}
        const double wt[] = {1, 2};
        ASSERT_EQ(TVKaddsos(h, 1, 2, types, beg, ind, wt), 0);
      }
      if (dual == 0) {
        ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "DualReductions", 0), 0);
      }
      Outcome o = solve(h);
      ASSERT_EQ(o.rc, 0) << TVKgetmerrormsg(h);
      if (dual == 0)
        EXPECT_EQ(o.status, c.dualoff);
      else
        EXPECT_TRUE(o.status == c.dualoff || o.status == c.either) << o.status;
      if (o.status != TVK_UNBOUNDED) {
        EXPECT_EQ(o.solcount, 0);
      }
      if (o.solcount > 0) expectfeasible(h, o);
    }
}

TEST_F(MipSolveApi, LimitsEndWithTheirStatusAndAValidIncumbent) {
  struct Case {
    const char *param;
    double value;
    int status;
  };
  const Case cases[] = {
      {"NodeLimit", 2, TVK_NODE_LIMIT},         {"SolutionLimit", 1, TVK_SOLUTION_LIMIT},
      {"TimeLimit", 0, TVK_TIME_LIMIT},         {"BestBdStop", 1e9, TVK_USER_OBJ_LIMIT},
      {"BestObjStop", -1.0, TVK_USER_OBJ_LIMIT}, {"MIPGap", 0.5, TVK_OPTIMAL},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.param);
    TVKmodel *h = load(tvktest::genknapsack(30, 5, 2));
    TVKenv *e = TVKgetenv(h);
    if (std::string(c.param) == "SolutionLimit") {
      ASSERT_EQ(TVKsetintparam(e, c.param, static_cast<int>(c.value)), 0);
    } else {
      ASSERT_EQ(TVKsetdblparam(e, c.param, c.value), 0);
    }
    Outcome o = solve(h);
    ASSERT_EQ(o.rc, 0) << TVKgetmerrormsg(h);
    EXPECT_EQ(o.status, c.status);
    if (o.solcount > 0) expectvalid(h, o);
    if (std::string(c.param) == "SolutionLimit") {
      EXPECT_EQ(o.solcount, 1);
    }
    if (std::string(c.param) == "MIPGap") {
      EXPECT_LE(o.bound - o.obj, 0.5 * std::fabs(o.obj) + 1e-6);
    }
  }
}

int terminateatsolution(TVKmodel *model, void *, int where, void *calls) {
  if (where == TVK_CB_MIPSOL && ++*static_cast<int *>(calls) == 1) TVKterminate(model);
  return 0;
}

TEST_F(MipSolveApi, TerminateFromACallbackInterruptsWithTheIncumbentKept) {
  // The first incumbent of this knapsack is not its optimum, so the search
  // would go on without the request.
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    TVKmodel *h = knapsack(2, 40);
    int calls = 0;
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Threads", threads), 0);
    ASSERT_EQ(TVKsetcallbackfuncadv(h, terminateatsolution, &calls, 1 << TVK_CB_MIPSOL), 0);
    Outcome o = solve(h);
    ASSERT_EQ(o.rc, 0) << TVKgetmerrormsg(h);
    EXPECT_EQ(o.status, TVK_INTERRUPTED);
    // The search stops at the first call; the clean-up of the final
    // solution may report the cleaned incumbent once more.
    EXPECT_GE(calls, 1);
    EXPECT_LE(calls, 2);
    expectvalid(h, o);
  }
}

// A callback for every where code sees the search's progress at MIP and
// the node relaxation at MIPNODE: bounds that never cross the incumbent,
// node values within the model's bounds, and the solve ends as without it.
struct Progress {
  int mipcalls = 0, nodecalls = 0, relread = 0, bad = 0, n = 0;
  std::vector<double> lb, ub;
};
int watchprogress(TVKmodel *, void *cbdata, int where, void *usrdata) {
  auto *p = static_cast<Progress *>(usrdata);
  if (where == TVK_CB_MIP) {
    p->mipcalls++;
    double best = 0, bound = 0, nodes = -1;
    if (TVKcbget(cbdata, where, TVK_CB_MIP_OBJBST, &best) || TVKcbget(cbdata, where, TVK_CB_MIP_OBJBND, &bound) ||
        TVKcbget(cbdata, where, TVK_CB_MIP_NODCNT, &nodes))
      p->bad++;
    // A maximisation: the bound lies above every incumbent.
    if (best > -1e100 && bound < best - 1e-6) p->bad++;
    if (nodes < 0) p->bad++;
  } else if (where == TVK_CB_MIPNODE) {
    p->nodecalls++;
    int status = -1;
    if (TVKcbget(cbdata, where, TVK_CB_MIPNODE_STATUS, &status)) p->bad++;
    if (status == TVK_OPTIMAL) {
      std::vector<double> x(static_cast<size_t>(p->n));
      if (TVKcbget(cbdata, where, TVK_CB_MIPNODE_REL, x.data())) {
        p->bad++;
      } else {
        p->relread++;
        for (int j = 0; j < p->n; j++)
          if (x[j] < p->lb[j] - 1e-6 || x[j] > p->ub[j] + 1e-6) p->bad++;
      }
    }
  }
  return 0;
}

TEST_F(MipSolveApi, ACallbackForEveryWhereCodeSeesTheSearchProgress) {
  // Two rows keep a search after the root fixes what its reduced costs
  // allow.
  tvktest::GenMip g = tvktest::genknapsack(40, 3, 40);
  TVKmodel *h = load(g);
  Progress p;
  p.n = g.cols();
  p.lb = g.lb;
  p.ub = g.ub;
  ASSERT_EQ(TVKsetcallbackfunc(h, watchprogress, &p), 0);
  Outcome o = solve(h);
  ASSERT_EQ(o.rc, 0) << TVKgetmerrormsg(h);
  ASSERT_EQ(o.status, TVK_OPTIMAL);
  expectvalid(h, o);
  EXPECT_GT(p.mipcalls, 0);
  EXPECT_GT(p.nodecalls, 0);
  EXPECT_GT(p.relread, 0);
  EXPECT_EQ(p.bad, 0);
  // The same optimum as the search without a callback.
  Outcome plain = solve(load(g));
  ASSERT_EQ(plain.status, TVK_OPTIMAL);
  EXPECT_NEAR(o.obj, plain.obj, 1e-6);
}

TEST_F(MipSolveApi, TheLogShowsTheRootRelaxationAndTheClosingLines) {
  TVKmodel *h = knapsack(3, 16);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "OutputFlag", 1), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "LogToConsole", 0), 0);
  ASSERT_EQ(TVKsetlogcallbackfunc(h, capture, this), 0);
  Outcome o = solve(h);
  ASSERT_EQ(o.rc, 0) << TVKgetmerrormsg(h);
  ASSERT_EQ(o.status, TVK_OPTIMAL);
  auto has = [&](const std::string &start) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string &l) { return l.rfind(start, 0) == 0; });
  };
  EXPECT_TRUE(has("Root relaxation: objective "));
  EXPECT_TRUE(has("Explored "));
  EXPECT_TRUE(has("Optimal solution found (tolerance "));
  EXPECT_TRUE(has("Best objective "));
}

// IterCount counts the root relaxation's iterations, also when the search
// ends at the root: p01's root relaxation is integral after 7 of them; a
// knapsack goes on into the tree. The root's count is read from its log
// line.
TEST_F(MipSolveApi, IterCountHoldsTheRootRelaxationsIterations) {
  std::string p01 = shareddatafile("mip", "p01.mps.gz");
  if (p01.empty()) GTEST_SKIP() << "no MIP data";
  for (int k = 0; k < 2; k++) {
    SCOPED_TRACE(k == 0 ? "p01" : "knapsack");
    lines.clear();
    TVKmodel *h = nullptr;
    if (k == 0) {
      ASSERT_EQ(TVKreadmodel(env, p01.c_str(), &h), 0);
      made.push_back(h);
    } else {
      h = knapsack(3, 16);
      ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "OutputFlag", 1), 0);
    }
    ASSERT_EQ(TVKsetlogcallbackfunc(h, capture, this), 0);
    Outcome o = solve(h);
    ASSERT_EQ(o.rc, 0) << TVKgetmerrormsg(h);
    ASSERT_EQ(o.status, TVK_OPTIMAL);
    if (k == 0) {
      EXPECT_NEAR(o.obj, 263, 1e-6);
    }
    double root = -1;
    static const std::regex line("^Root relaxation: .*, ([0-9]+) iterations, ");
    for (const std::string &l : lines) {
      std::smatch m;
      if (std::regex_search(l, m, line)) root = std::stod(m[1]);
    }
    ASSERT_GT(root, 0);
    EXPECT_GE(o.iters, root);
  }
}

// The job-shop model ft06 (optimum 55) with a MIP start that fixes 4 of
// its binaries: the start processing completes it, and completions that
// the presolved model cannot hold stay out of the search, which goes on to
// the optimum. A complete feasible start is loaded and used. One thread
// gives the run that met such completions; the default is run too.
TEST_F(MipSolveApi, PartialAndCompleteStartsOfTheJobShopEndAtTheOptimum) {
  std::string file = shareddatafile("mip-regressions", "jssp_ft06.mps.gz");
  std::string start = shareddatafile("mip-regressions", "jssp_ft06_partial.mst");
  if (file.empty() || start.empty()) GTEST_SKIP() << "no MIP regression data";
  auto run = [&](int threads, const std::vector<double> *complete) {
    lines.clear();
    TVKmodel *h = nullptr;
    EXPECT_EQ(TVKreadmodel(env, file.c_str(), &h), 0);
    made.push_back(h);
    EXPECT_EQ(TVKsetlogcallbackfunc(h, capture, this), 0);
    if (threads > 0) {
      EXPECT_EQ(TVKsetintparam(TVKgetenv(h), "Threads", threads), 0);
    }
    if (complete) {
      EXPECT_EQ(TVKsetdblattrarray(h, "Start", 0, static_cast<int>(complete->size()),
                                   const_cast<double *>(complete->data())),
                0);
    } else {
      EXPECT_EQ(TVKread(h, start.c_str()), 0);
    }
    Outcome o = solve(h);
    EXPECT_EQ(o.rc, 0) << TVKgetmerrormsg(h);
    EXPECT_EQ(o.status, TVK_OPTIMAL);
    EXPECT_NEAR(o.obj, 55, 1e-6);
    if (o.solcount > 0) expectvalid(h, o);
    return o;
  };
  auto logged = [&](const std::string &text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string &l) { return l.find(text) == 0; });
  };
  for (int threads : {1, 0}) {
    SCOPED_TRACE(threads == 1 ? "Threads 1" : "default Threads");
    Outcome partial = run(threads, nullptr);
    ASSERT_EQ(partial.rc, 0);
    ASSERT_GT(partial.solcount, 0);
    EXPECT_TRUE(logged("Loaded user MIP start with objective "));
    // The start was completed: a pool solution with the loaded objective
    // keeps every value the file gives.
    double loaded = NAN;
    for (const std::string &l : lines) std::sscanf(l.c_str(), "Loaded user MIP start with objective %lf", &loaded);
    ASSERT_FALSE(std::isnan(loaded));
    TVKmodel *h = made.back();
    std::vector<std::pair<int, double>> given;
    std::ifstream mst(start);
    std::string name;
    double value = 0;
    while (mst >> name >> value) {
      int j = -1;
      ASSERT_EQ(TVKgetvarbyname(h, name.c_str(), &j), 0);
      ASSERT_GE(j, 0) << name;
      given.emplace_back(j, value);
    }
    ASSERT_FALSE(given.empty());
    bool kept = false;
    for (int k = 0; k < partial.solcount && !kept; k++) {
      ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "SolutionNumber", k), 0);
      double z = NAN;
      ASSERT_EQ(TVKgetdblattr(h, "PoolObjVal", &z), 0);
      if (std::fabs(z - loaded) > 1e-6) continue;
      kept = std::all_of(given.begin(), given.end(), [&](const std::pair<int, double> &g) {
        double v = NAN;
        return TVKgetdblattrelement(h, "Xn", g.first, &v) == 0 && std::fabs(v - g.second) <= 1e-6;
      });
    }
    EXPECT_TRUE(kept);
    run(threads, &partial.x);
    EXPECT_TRUE(logged("Loaded user MIP start with objective 55\n"));
    EXPECT_FALSE(logged("Warning: solution with objective "));
  }
}

// A log line with its wall-clock figures masked: "N seconds" and the
// progress table's "Ns" time column.
std::string untimed(const std::string &line) {
  static const std::regex seconds("[0-9.]+ seconds"), column("\\b[0-9]+s\\b");
  return std::regex_replace(std::regex_replace(line, seconds, "T seconds"), column, "Ts");
}

TEST_F(MipSolveApi, RunsRepeatForAThreadCountAndAgreeAcrossThreadCounts) {
  double optimum = 0;
  bool first = true;
  for (int threads : {1, 4, 2, 8}) {
    SCOPED_TRACE(threads);
    Outcome runs[2];
    std::vector<std::string> logs[2];
    for (int k = 0; k < 2; k++) {
      TVKmodel *h = knapsack(41, 28);
      ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Threads", threads), 0);
      ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "OutputFlag", 1), 0);
      ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "LogToConsole", 0), 0);
      ASSERT_EQ(TVKsetlogcallbackfunc(h, capture, this), 0);
      lines.clear();
      runs[k] = solve(h);
      ASSERT_EQ(runs[k].rc, 0) << TVKgetmerrormsg(h);
      ASSERT_EQ(runs[k].status, TVK_OPTIMAL);
      expectvalid(h, runs[k]);
      for (const std::string &l : lines) logs[k].push_back(untimed(l));
    }
    EXPECT_EQ(runs[0].nodes, runs[1].nodes);
    EXPECT_EQ(runs[0].iters, runs[1].iters);
    EXPECT_EQ(runs[0].x, runs[1].x);
    // The same search prints the same log, line for line, but for the
    // wall-clock figures.
    EXPECT_GT(logs[0].size(), 10u);
    EXPECT_EQ(logs[0], logs[1]);
    if (first) optimum = runs[0].obj;
    first = false;
    EXPECT_NEAR(runs[0].obj, optimum, 1e-6 * (1 + std::fabs(optimum)));
  }
}

// Rows added from callbacks: a cardinality row sum x <= k as a lazy
// constraint at every incumbent candidate that breaks it, and as a user
// cut at nodes whose relaxation breaks it. The search ends with the
// optimum of the model with the row (enumeration), and the row holds.
struct RowFromCallback {
  int n = 0, k = 0, lazy = 0, added = 0, failed = 0;
};
int addcardinality(TVKmodel *, void *cbdata, int where, void *usrdata) {
  auto *r = static_cast<RowFromCallback *>(usrdata);
  std::vector<double> x(static_cast<size_t>(r->n));
  int what = 0;
  if (r->lazy && where == TVK_CB_MIPSOL) what = TVK_CB_MIPSOL_SOL;
  if (!r->lazy && where == TVK_CB_MIPNODE) {
    int status = -1;
    if (TVKcbget(cbdata, where, TVK_CB_MIPNODE_STATUS, &status) || status != TVK_OPTIMAL) return 0;
    what = TVK_CB_MIPNODE_REL;
  }
  if (!what) return 0;
  if (TVKcbget(cbdata, where, what, x.data())) {
    r->failed++;
    return 0;
  }
  double sum = 0;
  for (double v : x) sum += v;
  if (sum <= r->k + 1e-6) return 0;
  std::vector<int> ind(static_cast<size_t>(r->n));
  std::vector<double> one(static_cast<size_t>(r->n), 1.0);
  for (int j = 0; j < r->n; j++) ind[j] = j;
  int rc = r->lazy ? TVKcblazy(cbdata, r->n, ind.data(), one.data(), '<', r->k)
                   : TVKcbcut(cbdata, r->n, ind.data(), one.data(), '<', r->k);
  if (rc) r->failed++;
  r->added++;
  return 0;
}

TEST_F(MipSolveApi, LazyConstraintsAndUserCutsFromCallbacksAreHonoured) {
  // Lazy: a knapsack whose own optimum takes more than three items, with
  // the cardinality row known only to the callback.
  tvktest::GenMip g = tvktest::genknapsack(14, 1, 5);
  tvktest::GenRow card;
  for (int j = 0; j < g.cols(); j++) {
    card.ind.push_back(j);
    card.val.push_back(1);
  }
  card.sense = '<';
  card.rhs = 3;
  tvktest::GenMip withrow = g;
  withrow.rows.push_back(card);
  // Cut: ten items of weights 26 to 35 in a knapsack of 100, where no four
  // items fit, so the row is valid though the relaxation breaks it.
  tvktest::GenMip heavy;
  heavy.name = "heavy";
  heavy.sense = -1;
  tvktest::GenRow cap;
  for (int j = 0; j < 10; j++) {
    heavy.obj.push_back(10 + (7 * j) % 11);
    heavy.lb.push_back(0);
    heavy.ub.push_back(1);
    heavy.vtype += 'B';
    cap.ind.push_back(j);
    cap.val.push_back(26 + j);
  }
  cap.sense = '<';
  cap.rhs = 100;
  heavy.rows.push_back(cap);
  // A second row that every three items meet keeps the model from being a
  // one-row knapsack, which presolve would solve before any cut round.
  tvktest::GenRow loose = cap;
  for (int j = 0; j < 10; j++) loose.val[j] = 21 + (3 * j) % 10;
  loose.rhs = 95;
  heavy.rows.push_back(loose);
  for (int threads : {1, 4}) {
    for (int lazy : {1, 0}) {
      SCOPED_TRACE(lazy ? "lazy constraint" : "user cut");
      SCOPED_TRACE(threads);
      const tvktest::GenMip &model = lazy ? g : heavy;
      tvktest::Oracle want = tvktest::bruteforce(env, lazy ? withrow : heavy);
      ASSERT_EQ(want.status, TVK_OPTIMAL);
      TVKmodel *h = load(model);
      RowFromCallback r;
      r.n = model.cols();
      r.k = 3;
      r.lazy = lazy;
      if (lazy) {
        ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "LazyConstraints", 1), 0);
      } else {
        // Presolve strengthens the capacity row into the cardinality row
        // itself, which would leave the callback nothing to cut off.
        ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Presolve", 0), 0);
      }
      ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Threads", threads), 0);
      ASSERT_EQ(TVKsetdblparam(TVKgetenv(h), "TimeLimit", 30), 0);
      ASSERT_EQ(TVKsetcallbackfunc(h, addcardinality, &r), 0);
      Outcome o = solve(h);
      ASSERT_EQ(o.rc, 0) << TVKgetmerrormsg(h);
      ASSERT_EQ(o.status, TVK_OPTIMAL);
      EXPECT_EQ(r.failed, 0);
      EXPECT_GT(r.added, 0);
      EXPECT_NEAR(o.obj, want.obj, 1e-6 * (1 + std::fabs(want.obj)));
      double sum = 0;
      for (double v : o.x) sum += v;
      EXPECT_LE(sum, 3 + 1e-6);
    }
  }
}

// A model whose search restarts under the defaults keeps its first
// presolve while a callback may add lazy constraints: every lazy row the
// callback adds at a new solution is taken (here the valid row that the
// objective is at least the optimum), and the search ends at the optimum
// instead of failing on a row it cannot map.
struct ObjectiveRow {
  std::vector<int> ind;
  std::vector<double> obj;
  double optimum = 0;
  int calls = 0, failed = 0;
};
int lazyatsolutions(TVKmodel *, void *cbdata, int where, void *usrdata) {
  if (where != TVK_CB_MIPSOL) return 0;
  auto *r = static_cast<ObjectiveRow *>(usrdata);
  r->calls++;
  if (TVKcblazy(cbdata, static_cast<int>(r->ind.size()), r->ind.data(), r->obj.data(), '>', r->optimum - 0.5))
    r->failed++;
  return 0;
}

TEST_F(MipSolveApi, LazyConstraintsFromACallbackOnAModelThatRestarts) {
  if (UNDER_SANITIZER) GTEST_SKIP() << "a search of tens of thousands of nodes";
  std::string f = shareddatafile("mip", "upms_n8_m3_int_wct_s42.mps.gz");
  if (f.empty()) GTEST_SKIP() << "shared data missing";
  TVKmodel *h = nullptr;
  ASSERT_EQ(TVKreadmodel(env, f.c_str(), &h), 0);
  made.push_back(h);
  ObjectiveRow r;
  r.optimum = listedoptimum("upms_n8_m3_int_wct_s42");
  int n = 0;
  ASSERT_EQ(TVKgetintattr(h, "NumVars", &n), 0);
  std::vector<double> c(static_cast<size_t>(n));
  ASSERT_EQ(TVKgetdblattrarray(h, "Obj", 0, n, c.data()), 0);
  for (int j = 0; j < n; j++)
    if (c[j] != 0) {
      r.ind.push_back(j);
      r.obj.push_back(c[j]);
    }
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "OutputFlag", 0), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Threads", 1), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "LazyConstraints", 1), 0);
  // The row holds every node's bound at the optimum less 0.5, and the
  // objective is integral at the model's vertices: the search is done once
  // it holds the optimum, which is what the test is about, instead of
  // proving by enumeration on that plateau that no node reaches below it.
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(h), "MIPGapAbs", 0.6), 0);
  ASSERT_EQ(TVKsetcallbackfunc(h, lazyatsolutions, &r), 0);
  Outcome o = solve(h);
  ASSERT_EQ(o.rc, 0) << TVKgetmerrormsg(h);
  EXPECT_EQ(o.status, TVK_OPTIMAL);
  EXPECT_GT(r.calls, 0);
  EXPECT_EQ(r.failed, 0);
  EXPECT_NEAR(o.obj, r.optimum, 1e-6);
}

// Root processing is deterministic: the same root bound and the same cuts,
// whatever the thread count of the tree search, and the log names each cut
// family it used. (From four threads on, helper threads beside the root
// hand it what their own searches find, by design.)
TEST_F(MipSolveApi, TheRootBoundAndItsCutsDoNotDependOnTheThreadCount) {
  tvktest::GenMip g = tvktest::genlotsizing(20, 2);
  std::vector<std::string> cutlines[2];
  double bound[2] = {0, 0};
  int k = 0;
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    TVKmodel *h = load(g);
    TVKenv *e = TVKgetenv(h);
    ASSERT_EQ(TVKsetintparam(e, "Threads", threads), 0);
    ASSERT_EQ(TVKsetdblparam(e, "NodeLimit", 0), 0);
    ASSERT_EQ(TVKsetintparam(e, "OutputFlag", 1), 0);
    ASSERT_EQ(TVKsetintparam(e, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKsetlogcallbackfunc(h, capture, this), 0);
    lines.clear();
    Outcome o = solve(h);
    ASSERT_EQ(o.rc, 0) << TVKgetmerrormsg(h);
    bound[k] = o.bound;
    bool inblock = false;
    for (const std::string &l : lines) {
      if (l.rfind("Cutting planes:", 0) == 0) inblock = true;
      else if (inblock && l.rfind("  ", 0) == 0) cutlines[k].push_back(l);
      else inblock = false;
    }
    k++;
  }
  EXPECT_EQ(bound[0], bound[1]);
  EXPECT_FALSE(cutlines[0].empty());
  EXPECT_EQ(cutlines[0], cutlines[1]);
}

}  // namespace
