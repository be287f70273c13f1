// The MIP search on a table of generated MIPs of the common families with
// fixed seeds: the optimum against enumeration, the solution feasible in
// the model (rows and bounds within FeasibilityTol, integrality within
// IntFeasTol) and the bound never passing the optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../quietenv.h"
#include "mip/mipwork.h"
#include "mipgen.h"
#include "model/model.h"
#include "torvek_c.h"

namespace {

using namespace tvktest;

struct GenSolve : tvktest::QuietEnv {
  int cutoffruns = 0;

  // cutoffgap > 0 sets Cutoff that far beyond the optimum (in the model's
  // sense), so that every fixing by the cutoff runs from the start.
  void check(const GenMip &g, int threads, double cutoffgap = 0) {
    SCOPED_TRACE(g.name + " threads " + std::to_string(threads));
    Oracle want = bruteforce(env, g);
    ASSERT_NE(want.status, 0) << "enumeration too big";
    TVKmodel *m = loadgen(env, g);
    ASSERT_NE(m, nullptr);
    TVKsetintparam(TVKgetenv(m), "Threads", threads);
    if (cutoffgap > 0 && want.status == 2) {
      ASSERT_EQ(TVKsetdblparam(TVKgetenv(m), "Cutoff", want.obj + g.sense * cutoffgap), 0);
      cutoffruns++;
    }
    TVKsetdblparam(TVKgetenv(m), "MIPGap", 0);
    ASSERT_EQ(TVKoptimize(m), 0);
    int status = 0;
    ASSERT_EQ(TVKgetintattr(m, "Status", &status), 0);
    if (want.status == 3) {
      EXPECT_TRUE(status == 3 || status == 4) << status;
    } else {
      ASSERT_EQ(status, 2);
      double obj = 0, bound = 0;
      ASSERT_EQ(TVKgetdblattr(m, "ObjVal", &obj), 0);
      ASSERT_EQ(TVKgetdblattr(m, "ObjBound", &bound), 0);
      EXPECT_NEAR(obj, want.obj, 1e-6 * std::max(1.0, std::fabs(want.obj)));
      EXPECT_LE(g.sense * bound, g.sense * obj + 1e-6 * std::max(1.0, std::fabs(obj)));
      std::vector<double> x(g.cols());
      ASSERT_EQ(TVKgetdblattrarray(m, "X", 0, g.cols(), x.data()), 0);
      Violation v = violation(g, x);
      EXPECT_LE(v.row, 1e-6);
      EXPECT_LE(v.bound, 1e-6);
      EXPECT_LE(v.integrality, 1e-5);
      double value = 0;
      for (int j = 0; j < g.cols(); j++) value += g.obj[j] * x[j];
      EXPECT_NEAR(value, obj, 1e-6 * std::max(1.0, std::fabs(obj)));
    }
    TVKfreemodel(m);
  }
};

std::vector<GenMip> smallset() {
  std::vector<GenMip> set;
  for (uint64_t s = 1; s <= 2; s++) {
    set.push_back(genknapsack(12, 1, s));
    set.push_back(genknapsack(10, 3, s));
    set.push_back(gensetcover(8, 12, false, s));
    set.push_back(gensetcover(8, 14, true, s));
    set.push_back(genfacility(3, 5, s));
    set.push_back(genlotsizing(6, s));
    set.push_back(genbinpacking(4, 3, s));
    set.push_back(gengeneral(5, 4, 3, s));
    set.push_back(geninfeasible(8, s));
  }
  return set;
}

TEST_F(GenSolve, OptimaOfTheGeneratedFamiliesMatchEnumeration) {
  for (const GenMip &g : smallset()) check(g, 1);
}

// Reduced-cost, probing and implication fixings, the set-up's implied
// integers and every cut family run from the root on: under a cutoff one
// unit beyond the optimum none of them may remove the optimum.
TEST_F(GenSolve, ACutoffJustBeyondTheOptimumKeepsItOnTwoHundredModels) {
  int models = 0;
  for (uint64_t s = 1; s <= 34; s++) {
    for (const GenMip &g : {genknapsack(10 + s % 4, 1 + s % 3, 100 + s), gensetcover(7 + s % 3, 11 + s % 4, s % 2 == 0, s),
                            genfacility(3, 4 + s % 2, s), genlotsizing(5 + s % 2, s), genbinpacking(4, 3, s),
                            gengeneral(5, 3 + s % 2, 3, s)}) {
      check(g, 1, 1.0);
      models++;
    }
  }
  EXPECT_EQ(models, 204);
  // Nearly all of them are feasible, so the cutoff took effect.
  EXPECT_GE(cutoffruns, 180);
}

TEST_F(GenSolve, ThreadCountsGiveTheSameOptimum) {
  std::vector<GenMip> set = smallset();
  for (int threads : {2, 4})
    for (size_t k = 0; k < set.size(); k += 3) check(set[k], threads);
}

TEST_F(GenSolve, AnIntegerRayIsUnbounded) {
  TVKmodel *m = loadgen(env, genunbounded(1));
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(TVKoptimize(m), 0);
  int status = 0;
  ASSERT_EQ(TVKgetintattr(m, "Status", &status), 0);
  EXPECT_TRUE(status == 5 || status == 4) << status;
  TVKfreemodel(m);
}

// A MIP whose relaxation is unbounded but which has no integer point:
// min -y, 2x - 2w = 1, y <= x, x and w integer. Unbounded would be wrong.
TEST_F(GenSolve, AnUnboundedRelaxationWithoutIntegerPointIsNotCalledUnbounded) {
  GenMip g;
  g.name = "parity";
  int x = g.addcol(0, -1e30, 1e30, 'I');
  int w = g.addcol(0, -1e30, 1e30, 'I');
  int y = g.addcol(-1, -1e30, 1e30, 'C');
  g.addrow({x, w}, {2, -2}, '=', 1);
  g.addrow({y, x}, {1, -1}, '<', 0);
  TVKmodel *m = loadgen(env, g);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(TVKoptimize(m), 0);
  int status = 0;
  ASSERT_EQ(TVKgetintattr(m, "Status", &status), 0);
  EXPECT_TRUE(status == 3 || status == 4) << status;
  TVKfreemodel(m);
}

// Hand-solved models with an SOS1 set and a semi-continuous column.
TEST_F(GenSolve, SosAndSemiContinuousColumnsKeepTheirRules) {
  struct Case {
    const char *name;
    bool sos;
    std::vector<double> obj, lb, ub;
    std::string vtype;
    GenRow row;
    int sense;
    double optimum;
    std::vector<double> x;
  } cases[] = {
      // max 3x + 2y + 4z, x + y + z <= 10, each <= 4, at most one nonzero.
      {"sos1", true, {3, 2, 4}, {0, 0, 0}, {4, 4, 4}, "CCC", {{0, 1, 2}, {1, 1, 1}, '<', 10}, -1, 16, {0, 0, 4}},
      // max -8x - 3z, x + y + 3z >= 2 over binaries x, y and z in [0, 0.9],
      // at most one nonzero: z = 2/3 alone; the relaxation has y = 1 and
      // z = 1/3, and z is no integer to branch on.
      {"sos1 continuous member", true, {-8, 0, -3}, {0, 0, 0}, {1, 1, 0.9}, "BBC", {{0, 1, 2}, {1, 1, 3}, '>', 2},
       -1, -2, {0, 0, 2.0 / 3}},
      // min x + 2y, x + y >= 3.5, x in {0} or [2, 3].
      {"semi on", false, {1, 2}, {2, 0}, {3, 10}, "SC", {{0, 1}, {1, 1}, '>', 3.5}, 1, 4, {3, 0.5}},
      // min 5x + y, x + y >= 1: x stays at 0 below its lower bound 2.
      {"semi off", false, {5, 1}, {2, 0}, {3, 10}, "SC", {{0, 1}, {1, 1}, '>', 1}, 1, 1, {0, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GenMip g;
    g.name = c.name;
    g.sense = c.sense;
    g.obj = c.obj;
    g.lb = c.lb;
    g.ub = c.ub;
    g.vtype = c.vtype;
    g.rows = {c.row};
    TVKmodel *m = loadgen(env, g);
    ASSERT_NE(m, nullptr);
    if (c.sos) {
      int type = 1, beg = 0, ind[] = {0, 1, 2};
      double weight[] = {1, 2, 3};
      ASSERT_EQ(TVKaddsos(m, 1, 3, &type, &beg, ind, weight), 0);
      ASSERT_EQ(TVKupdatemodel(m), 0);
    }
    ASSERT_EQ(TVKoptimize(m), 0);
    int status = 0;
    double obj = 0;
    ASSERT_EQ(TVKgetintattr(m, "Status", &status), 0);
    ASSERT_EQ(status, 2);
    ASSERT_EQ(TVKgetdblattr(m, "ObjVal", &obj), 0);
    EXPECT_NEAR(obj, c.optimum, 1e-6);
    std::vector<double> x(c.x.size());
    ASSERT_EQ(TVKgetdblattrarray(m, "X", 0, static_cast<int>(x.size()), x.data()), 0);
    for (size_t j = 0; j < x.size(); j++) EXPECT_NEAR(x[j], c.x[j], 1e-6) << j;
    TVKfreemodel(m);
  }
}

// Optimises m on one thread with the given Presolve: its status, or -1
// when a call fails.
int solvedstatus(TVKmodel *m, int presolve) {
  TVKenv *e = TVKgetenv(m);
  int status = -1;
  if (TVKsetintparam(e, "Presolve", presolve) || TVKsetintparam(e, "Threads", 1) || TVKoptimize(m) ||
      TVKgetintattr(m, "Status", &status))
    return -1;
  return status;
}

// A model whose only constraints are SOS sets, so that the search works
// on zero rows: min -2 x0 - x1 - 3 x2 over binaries, hand-solved per set
// type, with and without presolve.
TEST_F(GenSolve, SosSetsWithoutRowsAreSearched) {
  struct Case {
    int type;
    double optimum;
    std::vector<double> x;
  } cases[] = {{1, -3, {0, 0, 1}}, {2, -4, {0, 1, 1}}};
  for (const Case &c : cases) {
    for (int presolve : {0, -1}) {
      SCOPED_TRACE("sos" + std::to_string(c.type) + " presolve " + std::to_string(presolve));
      GenMip g;
      g.name = "sosonly";
      g.addcol(-2, 0, 1, 'B');
      g.addcol(-1, 0, 1, 'B');
      g.addcol(-3, 0, 1, 'B');
      TVKmodel *m = loadgen(env, g);
      ASSERT_NE(m, nullptr);
      int type = c.type, beg = 0, ind[] = {0, 1, 2};
      double weight[] = {1, 2, 3};
      ASSERT_EQ(TVKaddsos(m, 1, 3, &type, &beg, ind, weight), 0);
      ASSERT_EQ(solvedstatus(m, presolve), 2);
      double obj = 0;
      ASSERT_EQ(TVKgetdblattr(m, "ObjVal", &obj), 0);
      EXPECT_NEAR(obj, c.optimum, 1e-9);
      std::vector<double> x(3);
      ASSERT_EQ(TVKgetdblattrarray(m, "X", 0, 3, x.data()), 0);
      for (int j = 0; j < 3; j++) EXPECT_NEAR(x[j], c.x[j], 1e-9) << j;
      TVKfreemodel(m);
    }
  }
}

// An infeasible MIP with a feasible relaxation, found out at the root
// while the Gomory candidates are screened: x0 <= x2 = x4 with
// x0 + x1 + 2 x3 + x4 = 4 and 2 x0 + x2 + x3 + x4 = 2 x5 make x3 even, so
// 0, and three binaries would have to sum to 4. The solve ends with
// status infeasible and no error.
TEST_F(GenSolve, RootFixingsThatEmptyTheDomainEndInfeasible) {
  GenMip g;
  g.name = "evenrow";
  g.addcol(0, 0, 2, 'I');
  g.addcol(9, 0, 1, 'B');
  g.addcol(0, 0, 1, 'B');
  g.addcol(0, 0, 1, 'B');
  g.addcol(0, 0, 1, 'B');
  g.addcol(0, -2, 2, 'I');
  g.addrow({0, 1, 3, 4}, {1, 1, 2, 1}, '=', 4);
  g.addrow({0, 2, 3, 4, 5}, {2, 1, 1, 1, -2}, '=', 0);
  g.addrow({0, 2}, {1, -1}, '<', 0);
  g.addrow({2, 4}, {1, -1}, '<', 0);
  g.addrow({2, 4}, {1, -1}, '>', 0);
  ASSERT_EQ(bruteforce(env, g).status, 3);
  for (int presolve : {0, -1}) {
    SCOPED_TRACE(presolve);
    TVKmodel *m = loadgen(env, g);
    ASSERT_NE(m, nullptr);
    int status = solvedstatus(m, presolve);
    EXPECT_TRUE(status == 3 || status == 4) << status;
    TVKfreemodel(m);
  }
}

// min x0 - 0.2 x2: -4 x0 - 7 x1 + 4 x2 + 6 x3 = 2 with integers x0 in
// [1, 2], x2 >= 0 and binaries x1, x3. The relaxation's x2 = 1.5 is no
// solution: the root learns x1 = 0, x3 = 1, x2 <= 1 before its last
// re-solve, and the optimum is x = (1, 0, 0, 1) with value 1.
TEST_F(GenSolve, RootResolveTakesTheBoundsLearntAtTheRoot) {
  GenMip g;
  g.name = "rootbounds";
  g.addcol(1, 1, 2, 'I');
  g.addcol(0, 0, 1, 'B');
  g.addcol(-0.2, 0, 1e30, 'I');
  g.addcol(0, 0, 1, 'B');
  g.addrow({0, 1, 2, 3}, {-4, -7, 4, 6}, '=', 2);
  for (int presolve : {0, -1}) {
    SCOPED_TRACE(presolve);
    TVKmodel *m = loadgen(env, g);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(solvedstatus(m, presolve), 2);
    double obj = 0;
    ASSERT_EQ(TVKgetdblattr(m, "ObjVal", &obj), 0);
    EXPECT_NEAR(obj, 1.0, 1e-9);
    std::vector<double> x(4);
    ASSERT_EQ(TVKgetdblattrarray(m, "X", 0, 4, x.data()), 0);
    Violation v = violation(g, x);
    EXPECT_LE(v.integrality, 1e-5);
    EXPECT_LE(v.row, 1e-6);
    TVKfreemodel(m);
  }
}

// Unbounded MIPs that presolve with dual reductions turns into infeasible
// searches: the status must stay open between infeasible and unbounded
// (or say unbounded), never infeasible. min 10 y over free y, w with
// y + w = -6 and x - y >= 13 for an integer x in [0, 4]; and the same ray
// in a maximisation: max 18 w with 94 <= v - w <= 182, v, w >= 0.
TEST_F(GenSolve, UnboundedModelsAreNotReportedInfeasible) {
  GenMip mn;
  mn.name = "unbmin";
  mn.addcol(0, 0, 4, 'I');
  mn.addcol(10, -1e30, 1e30, 'C');
  mn.addcol(0, -1e30, 1e30, 'C');
  mn.addrow({1, 2}, {1, 1}, '<', 0);
  mn.addrow({1, 2}, {1, 1}, '=', -6);
  mn.addrow({0, 1}, {1, -1}, '>', 13);
  GenMip mx;
  mx.name = "unbmax";
  mx.sense = -1;
  mx.addcol(0, 0, 1, 'B');
  mx.addcol(0, 0, 1e30, 'C');
  mx.addcol(18, 0, 1e30, 'C');
  mx.addrow({1, 2}, {1, -1}, '<', 182);
  mx.addrow({1, 2}, {1, -1}, '>', 94);
  for (const GenMip *g : {&mn, &mx}) {
    for (int presolve : {0, -1, 2}) {
      SCOPED_TRACE(g->name + " presolve " + std::to_string(presolve));
      TVKmodel *m = loadgen(env, *g);
      ASSERT_NE(m, nullptr);
      int status = solvedstatus(m, presolve);
      EXPECT_TRUE(status == 4 || status == 5) << status;
      TVKfreemodel(m);
    }
  }
}

// Pool search mode 2 keeps the k best solutions: their objectives are the
// k best values over all feasible points, in order, none repeated.
TEST_F(GenSolve, PoolSearchModeTwoKeepsTheBestSolutions) {
  GenMip g = genknapsack(8, 2, 5);
  // All feasible points by enumeration (pure binary).
  std::vector<double> values;
  for (int mask = 0; mask < 1 << 8; mask++) {
    std::vector<double> x(8);
    for (int j = 0; j < 8; j++) x[j] = (mask >> j) & 1;
    if (violation(g, x).row > 1e-9) continue;
    double v = 0;
    for (int j = 0; j < 8; j++) v += g.obj[j] * x[j];
    values.push_back(v);
  }
  std::sort(values.begin(), values.end(), std::greater<double>());
  for (int presolve : {-1, 0}) {
    for (int k : {1, 5, 12}) {
      SCOPED_TRACE(std::to_string(k) + " presolve " + std::to_string(presolve));
      ASSERT_GE(static_cast<int>(values.size()), k);
      TVKmodel *m = loadgen(env, g);
      ASSERT_NE(m, nullptr);
      TVKenv *e = TVKgetenv(m);
      ASSERT_EQ(TVKsetintparam(e, "Presolve", presolve), 0);
      ASSERT_EQ(TVKsetintparam(e, "PoolSearchMode", 2), 0);
      ASSERT_EQ(TVKsetintparam(e, "PoolSolutions", k), 0);
      ASSERT_EQ(TVKoptimize(m), 0);
      int count = 0;
      ASSERT_EQ(TVKgetintattr(m, "SolCount", &count), 0);
      ASSERT_EQ(count, k);
      std::vector<std::vector<double>> seen;
      for (int i = 0; i < k; i++) {
        ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "SolutionNumber", i), 0);
        double v = 0;
        ASSERT_EQ(TVKgetdblattr(m, "PoolObjVal", &v), 0);
        EXPECT_NEAR(v, values[i], 1e-6) << i;
        std::vector<double> x(8);
        ASSERT_EQ(TVKgetdblattrarray(m, "Xn", 0, 8, x.data()), 0);
        EXPECT_LE(violation(g, x).row, 1e-6);
        for (double &t : x) t = std::round(t);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), x), 0) << "duplicate " << i;
        seen.push_back(x);
      }
      TVKfreemodel(m);
    }
  }
}

// A search stopped by its node limit continues from its open nodes when
// optimized again with a larger limit: the log says so, the node count
// goes on from where it stopped, and the optimum is the enumerated one.
TEST_F(GenSolve, ContinuingAfterANodeLimitKeepsTheOpenNodes) {
  GenMip g = genbinpacking(4, 3, 3);
  Oracle want = bruteforce(env, g);
  ASSERT_EQ(want.status, 2);
  TVKmodel *m = loadgen(env, g);
  ASSERT_NE(m, nullptr);
  TVKenv *e = TVKgetenv(m);
  std::string log;
  auto keep = [](char *msg, void *data) -> int {
    static_cast<std::string *>(data)->append(msg);
    return 0;
  };
  ASSERT_EQ(TVKsetintparam(e, "LogToConsole", 0), 0);
  ASSERT_EQ(TVKsetintparam(e, "OutputFlag", 1), 0);
  ASSERT_EQ(TVKsetlogcallbackfunc(m, keep, &log), 0);
  ASSERT_EQ(TVKsetintparam(e, "Presolve", 0), 0);
  // Without heuristics, and without helper threads whose searches would
  // close it, the root leaves the search open at the node limit.
  ASSERT_EQ(TVKsetdblparam(e, "Heuristics", 0), 0);
  ASSERT_EQ(TVKsetintparam(e, "Threads", 1), 0);
  ASSERT_EQ(TVKsetdblparam(e, "NodeLimit", 2), 0);
  ASSERT_EQ(TVKoptimize(m), 0);
  int status = 0;
  double first = 0, open = 0;
  ASSERT_EQ(TVKgetintattr(m, "Status", &status), 0);
  ASSERT_EQ(status, 8);  // node limit
  ASSERT_EQ(TVKgetdblattr(m, "NodeCount", &first), 0);
  ASSERT_EQ(TVKgetdblattr(m, "OpenNodeCount", &open), 0);
  EXPECT_GT(open, 0);
  ASSERT_EQ(TVKsetdblparam(e, "NodeLimit", 1e100), 0);
  log.clear();
  ASSERT_EQ(TVKoptimize(m), 0);
  EXPECT_NE(log.find("Continuing optimization...\n"), std::string::npos) << log;
  ASSERT_EQ(TVKgetintattr(m, "Status", &status), 0);
  ASSERT_EQ(status, 2);
  double obj = 0, total = 0;
  ASSERT_EQ(TVKgetdblattr(m, "ObjVal", &obj), 0);
  EXPECT_NEAR(obj, want.obj, 1e-6);
  ASSERT_EQ(TVKgetdblattr(m, "NodeCount", &total), 0);
  EXPECT_GE(total, first);
  TVKfreemodel(m);
}

// A search that had to drop a node it could neither solve nor split
// (branching marks the record unproven) reports no proof: sub-optimal with
// a solution, numeric without one.
TEST_F(GenSolve, ASearchThatDroppedANodeIsNotReportedAsProven) {
  for (bool withsolution : {true, false}) {
    SCOPED_TRACE(withsolution);
    // Without a solution: no choice among four each of the weights 6, 10
    // and 15 sums to 29, which no single divisibility argument shows, so
    // the search must branch.
    GenMip g = genbinpacking(4, 3, 3);
    if (!withsolution) {
      g = genknapsack(14, 1, 1);
      std::vector<int> ind;
      std::vector<double> val;
      for (int j = 0; j < 12; j++) {
        ind.push_back(j);
        val.push_back(j % 3 == 0 ? 6 : j % 3 == 1 ? 10 : 15);
      }
      g.addrow(ind, val, '=', 29);
    }
    TVKmodel *m = loadgen(env, g);
    ASSERT_NE(m, nullptr);
    TVKenv *e = TVKgetenv(m);
    ASSERT_EQ(TVKsetdblparam(e, "NodeLimit", 1), 0);
    // Without presolve (whose modular reasoning proves the sum of 29
    // impossible), cuts and heuristics the root leaves the search open at
    // the node limit.
    ASSERT_EQ(TVKsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(TVKsetintparam(e, "Cuts", 0), 0);
    ASSERT_EQ(TVKsetdblparam(e, "Heuristics", 0), 0);
    ASSERT_EQ(TVKoptimize(m), 0);
    int status = 0;
    ASSERT_EQ(TVKgetintattr(m, "Status", &status), 0);
    ASSERT_EQ(status, 8);
    tvk::Model *model = reinterpret_cast<tvk::Model *>(m);
    tvk::Model *carrier = model->presolved ? model->presolved : model;
    ASSERT_NE(carrier->mipwork, nullptr);
    carrier->mipwork->top->unproven = 1;
    ASSERT_EQ(TVKsetdblparam(e, "NodeLimit", 1e100), 0);
    ASSERT_EQ(TVKoptimize(m), 0);
    ASSERT_EQ(TVKgetintattr(m, "Status", &status), 0);
    EXPECT_EQ(status, withsolution ? 13 : 12);
    TVKfreemodel(m);
  }
}

}  // namespace
