// Multi-objective solving through the public calls: priority levels solved
// one after another with the earlier levels' quality kept, blended levels,
// degradation tolerances, the per-pass results and the log, on the MIP
// path (a set-cover instance, small integer models) and the LP path
// (afiro, small LPs), with and without the initial presolve.
//
// Reference values were found independently: the set-cover values by
// solving the models with the higher level fixed by a constraint with
// another MIP solver, the afiro values with another LP solver on afiro
// with its optimal objective as a constraint; the small models by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "torvek_c.h"

namespace {

// A file of the shared data beside the source tree, or beside the folder
// of work trees the source tree stands in.
std::string datafile(const std::string &rel) {
  for (const char *up : {"/", "/../../../shared/data/"}) {
    std::filesystem::path f = std::filesystem::path(std::string(TVK_SHARED_DATA) + up + rel).lexically_normal();
    if (std::filesystem::exists(f)) return f.string();
  }
  return "";
}
const std::string SCP = "mip/scp_e40_s60_sd137_sparse.mps.gz";
const std::string AFIRO = "netlib/afiro.mps.gz";

constexpr double SCP_COST = 117;         // least cost
constexpr double SCP_COUNT_AT_COST = 8;  // fewest sets at that cost
constexpr double SCP_COUNT = 7;          // fewest sets
constexpr double SCP_COST_AT_COUNT = 141;
constexpr double SCP_BLEND = 197;        // least cost + 10 * sets
constexpr double AFIRO_OBJ = -464.753142857;
constexpr double AFIRO_MINSUM = 2239.4214;  // least sum of x on afiro's optimal face
constexpr double AFIRO_MAXSUM = 2583.2267;  // largest

struct MultiObj : ::testing::Test {
  TVKenv *env = nullptr;
  TVKmodel *model = nullptr;
  int n = 0;
  std::vector<std::string> lines;

  static int capture(char *msg, void *data) {
    static_cast<MultiObj *>(data)->lines.emplace_back(msg);
    return 0;
  }
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKsetintparam(env, "Threads", 1), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
  }
  void TearDown() override {
    TVKfreemodel(model);
    TVKfreeenv(env);
  }
  TVKenv *menv() { return TVKgetenv(model); }
  void attach() {
    ASSERT_EQ(TVKgetintattr(model, "NumVars", &n), 0);
    lines.clear();
    ASSERT_EQ(TVKsetlogcallbackfunc(model, capture, this), 0);
  }
  void read(const std::string &rel) {
    TVKfreemodel(model);
    model = nullptr;
    std::string file = datafile(rel);
    ASSERT_FALSE(file.empty()) << rel;
    ASSERT_EQ(TVKreadmodel(env, file.c_str(), &model), 0);
    attach();
  }
  // A small model: objective, bounds, types (null: continuous), rows
  // given densely with their senses and right-hand sides.
  void make(const std::vector<double> &obj, const std::vector<double> &lb, const std::vector<double> &ub,
            const char *vtypes, const std::vector<std::vector<double>> &rows, const std::string &senses,
            const std::vector<double> &rhs, int sense = 1) {
    TVKfreemodel(model);
    model = nullptr;
    int cols = static_cast<int>(obj.size());
    ASSERT_EQ(TVKnewmodel(env, &model, "small", cols, obj.data(), lb.data(), ub.data(), const_cast<char *>(vtypes),
                          nullptr),
              0);
    for (size_t i = 0; i < rows.size(); i++) {
      std::vector<int> ind;
      std::vector<double> val;
      for (int j = 0; j < cols; j++)
        if (rows[i][static_cast<size_t>(j)] != 0) {
          ind.push_back(j);
          val.push_back(rows[i][static_cast<size_t>(j)]);
        }
      ASSERT_EQ(TVKaddconstr(model, static_cast<int>(ind.size()), ind.data(), val.data(), senses[i], rhs[i], nullptr),
                0);
    }
    ASSERT_EQ(TVKsetintattr(model, "ModelSense", sense), 0);
    ASSERT_EQ(TVKupdatemodel(model), 0);
    attach();
  }
  void select(int o) { ASSERT_EQ(TVKsetintparam(menv(), "ObjNumber", o), 0); }
  void intparam(const char *name, int v) { ASSERT_EQ(TVKsetintparam(menv(), name, v), 0); }
  // Objective o with the given coefficients (all columns) and priority.
  void objective(int o, const std::vector<double> &coefs, int priority, double weight = 1.0) {
    int k = 0, multi = 0;
    ASSERT_EQ(TVKgetintattr(model, "NumObj", &k), 0);
    ASSERT_EQ(TVKgetintattr(model, "IsMultiObj", &multi), 0);
    if (!multi || o >= k) {
      ASSERT_EQ(TVKsetintattr(model, "NumObj", o + 1), 0);
    }
    select(o);
    if (!coefs.empty()) {
      ASSERT_EQ(TVKsetdblattrarray(model, "ObjN", 0, n, coefs.data()), 0);
    }
    ASSERT_EQ(TVKsetintattr(model, "ObjNPriority", priority), 0);
    ASSERT_EQ(TVKsetdblattr(model, "ObjNWeight", weight), 0);
    ASSERT_EQ(TVKupdatemodel(model), 0);
  }
  // Objective 1 = sign * sum of x next to the model's objective 0.
  void addcount(double sign, int prio0, int prio1, double weight1 = 1.0) {
    objective(0, {}, prio0);
    objective(1, std::vector<double>(static_cast<size_t>(n), sign), prio1, weight1);
  }
  void dblobj(int o, const char *attr, double v) {
    select(o);
    ASSERT_EQ(TVKsetdblattr(model, attr, v), 0);
    ASSERT_EQ(TVKupdatemodel(model), 0);
  }
  double objnval(int o) {
    select(o);
    double v = 1e101;
    EXPECT_EQ(TVKgetdblattr(model, "ObjNVal", &v), 0);
    return v;
  }
  int intattr(const char *name) {
    int v = -99;
    EXPECT_EQ(TVKgetintattr(model, name, &v), 0) << name;
    return v;
  }
  double dblattr(const char *name) {
    double v = 1e101;
    EXPECT_EQ(TVKgetdblattr(model, name, &v), 0) << name;
    return v;
  }
  // Attribute name of pass p (ObjPassNumber p).
  double passdbl(const char *name, int p) {
    intparam("ObjPassNumber", p);
    double v = dblattr(name);
    intparam("ObjPassNumber", -1);
    return v;
  }
  int passint(const char *name, int p) {
    intparam("ObjPassNumber", p);
    int v = intattr(name);
    intparam("ObjPassNumber", -1);
    return v;
  }
  int objnpass(int o) {
    select(o);
    return intattr("ObjNPass");
  }
  std::vector<double> solution(int k = -1) {
    std::vector<double> x(static_cast<size_t>(n));
    if (k < 0) {
      EXPECT_EQ(TVKgetdblattrarray(model, "X", 0, n, x.data()), 0);
    } else {
      intparam("SolutionNumber", k);
      EXPECT_EQ(TVKgetdblattrarray(model, "Xn", 0, n, x.data()), 0);
      intparam("SolutionNumber", 0);
    }
    return x;
  }
  int logged(const std::string &line) const {
    int k = 0;
    for (const auto &l : lines) k += l == line;
    return k;
  }
  // The k-th line after the driver's closing line ("" when missing).
  std::string closingline(int k) const {
    for (size_t i = lines.size(); i-- > 0;) {
      const std::string &l = lines[i];
      if (l.rfind("Multi-objectives: solved in ", 0) == 0 || l.rfind("Multi-objectives: stopped in ", 0) == 0)
        return i + static_cast<size_t>(k) < lines.size() ? lines[i + static_cast<size_t>(k)] : "";
    }
    return "";
  }
  int optimize() {
    lines.clear();
    return TVKoptimize(model);
  }
};

// ---- The MIP path ---------------------------------------------------------

// Each level is optimised in turn, with and without the initial presolve
// and with the blended presolve objective; the pass records name the
// pass of each objective.
TEST_F(MultiObj, SetCoverLevelsInPriorityOrder) {
  struct Case {
    int prio0, prio1;
    int pre;
    double cost, count;
  } cases[] = {
      {2, 1, 0, SCP_COST, SCP_COUNT_AT_COST},     {2, 1, 1, SCP_COST, SCP_COUNT_AT_COST},
      {2, 1, 2, SCP_COST, SCP_COUNT_AT_COST},     {1, 2, 0, SCP_COST_AT_COUNT, SCP_COUNT},
      {1, 2, 1, SCP_COST_AT_COUNT, SCP_COUNT},    {1, 2, 2, SCP_COST_AT_COUNT, SCP_COUNT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "priorities " << c.prio0 << "," << c.prio1 << " MultiObjPre " << c.pre);
    read(SCP);
    addcount(1.0, c.prio0, c.prio1);
    intparam("MultiObjPre", c.pre);
    ASSERT_EQ(optimize(), 0);
    EXPECT_EQ(intattr("Status"), 2);
    EXPECT_NEAR(objnval(0), c.cost, 1e-6);
    EXPECT_NEAR(objnval(1), c.count, 1e-6);
    EXPECT_NEAR(dblattr("ObjVal"), c.cost, 1e-6);
    EXPECT_EQ(intattr("NumObjPasses"), 2);
    int first = c.prio0 > c.prio1 ? 0 : 1;
    EXPECT_EQ(objnpass(first), 0);
    EXPECT_EQ(objnpass(1 - first), 1);
    double values[2] = {first == 0 ? c.cost : c.count, first == 0 ? c.count : c.cost};
    for (int p = 0; p < 2; p++) {
      EXPECT_EQ(passint("ObjPassNStatus", p), 2);
      EXPECT_NEAR(passdbl("ObjPassNObjVal", p), values[p], 1e-6);
      EXPECT_NEAR(passdbl("ObjPassNObjBound", p), values[p], 1e-4 * values[p]);
      EXPECT_LE(passdbl("ObjPassNMIPGap", p), 1e-4);
      EXPECT_GE(passdbl("ObjPassNRuntime", p), 0.0);
      EXPECT_GE(passdbl("ObjPassNWork", p), 0.0);
      EXPECT_GE(passdbl("ObjPassNNodeCount", p), 0.0);
    }
    // ObjPassNumber -1 reads the pass of ObjNumber.
    select(1 - first);
    EXPECT_NEAR(dblattr("ObjPassNObjVal"), values[1], 1e-6);
  }
}

// Every solution of the final pool satisfies the model, and none is
// better than X in the order of the levels.
TEST_F(MultiObj, PoolHoldsNoSolutionBetterThanTheResult) {
  read(SCP);
  addcount(1.0, 2, 1);
  ASSERT_EQ(optimize(), 0);
  int count = intattr("SolCount");
  EXPECT_GE(count, 2);
  std::vector<double> x = solution();
  std::vector<double> x0 = solution(0);
  EXPECT_EQ(x, x0);
  for (int k = 1; k < count; k++) {
    SCOPED_TRACE(k);
    intparam("SolutionNumber", k);
    double cost = objnval(0), sets = objnval(1);
    EXPECT_TRUE(cost > SCP_COST + 0.5 || (cost > SCP_COST - 1e-6 && sets > SCP_COUNT_AT_COST - 1e-6))
        << cost << " " << sets;
    EXPECT_EQ(TVKgetdblattr(model, "PoolObjVal", &cost), 0);
    EXPECT_NEAR(cost, objnval(0), 1e-9);
  }
  intparam("SolutionNumber", 0);
}

// A relative tolerance lets the first level degrade by its fraction: 20%
// of 117 stops short of 141, 21% reaches it.
TEST_F(MultiObj, RelativeToleranceAllowsDegradation) {
  struct Case {
    double reltol, count;
  } cases[] = {{0.20, SCP_COUNT_AT_COST}, {0.21, SCP_COUNT}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reltol);
    read(SCP);
    addcount(1.0, 2, 1);
    dblobj(0, "ObjNRelTol", c.reltol);
    ASSERT_EQ(optimize(), 0);
    EXPECT_EQ(intattr("Status"), 2);
    EXPECT_NEAR(objnval(1), c.count, 1e-6);
    EXPECT_LE(objnval(0), SCP_COST * (1 + c.reltol) + 1e-6);
    EXPECT_NEAR(passdbl("ObjPassNObjVal", 0), SCP_COST, 1e-6);
  }
}

// Objectives of one priority are blended by their weights into one pass;
// with a third objective below them there are two passes.
TEST_F(MultiObj, EqualPrioritiesBlendByWeight) {
  read(SCP);
  addcount(1.0, 1, 1, 10.0);
  ASSERT_EQ(optimize(), 0);
  EXPECT_EQ(intattr("NumObjPasses"), 1);
  EXPECT_EQ(objnpass(0), 0);
  EXPECT_EQ(objnpass(1), 0);
  EXPECT_NEAR(passdbl("ObjPassNObjVal", 0), SCP_BLEND, 1e-6);
  EXPECT_NEAR(objnval(0) + 10 * objnval(1), SCP_BLEND, 1e-6);
  EXPECT_EQ(logged("Multi-objectives: starting optimization (min) with 2 objectives (1 combined)...\n"), 1);
  EXPECT_EQ(logged("Multi-objectives: optimize objective 1 (weighted) ...\n"), 1);

  read(SCP);
  addcount(1.0, 5, 5, 10.0);
  // The third level: as few sets as possible among the first 20.
  std::vector<double> first(static_cast<size_t>(n), 0.0);
  for (int j = 0; j < 20 && j < n; j++) first[static_cast<size_t>(j)] = 1.0;
  objective(2, first, 1);
  ASSERT_EQ(optimize(), 0);
  EXPECT_EQ(intattr("NumObjPasses"), 2);
  EXPECT_EQ(objnpass(0), 0);
  EXPECT_EQ(objnpass(1), 0);
  EXPECT_EQ(objnpass(2), 1);
  EXPECT_NEAR(objnval(0) + 10 * objnval(1), SCP_BLEND, 1e-6);
  EXPECT_EQ(logged("Multi-objectives: starting optimization (min) with 3 objectives (2 combined)...\n"), 1);
}

// Maximisation: every level is maximised and the degradation of the first
// level goes downwards. max 2x + 2y, x + y <= 4, 0 <= x, y <= 3; level 2
// max -x: x = 1 at 2x + 2y = 8; with ObjNAbsTol 2 on level 1, x + y >= 3
// lets x = 0 (level 1 at 6).
TEST_F(MultiObj, MaximisationKeepsTheLevelFromBelow) {
  struct Case {
    const char *vtypes;
    double abstol, obj0, obj1;
  } cases[] = {
      {"II", 1e-6, 8, -1}, {"II", 2, 6, 0}, {nullptr, 1e-6, 8, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.vtypes ? "MIP" : "LP") << " abstol " << c.abstol);
    make({2, 2}, {0, 0}, {3, 3}, c.vtypes, {{1, 1}}, "<", {4}, -1);
    objective(0, {}, 2);
    objective(1, {-1, 0}, 1);
    dblobj(0, "ObjNAbsTol", c.abstol);
    ASSERT_EQ(optimize(), 0);
    EXPECT_EQ(intattr("Status"), 2);
    EXPECT_NEAR(objnval(0), c.obj0, 1e-6);
    EXPECT_NEAR(objnval(1), c.obj1, 1e-6);
    EXPECT_NEAR(dblattr("ObjVal"), c.obj0, 1e-6);
    EXPECT_EQ(logged("Multi-objectives: starting optimization (max) with 2 objectives... \n"), 1);
  }
}

// A level at its bound-implied minimum with no room left fixes its columns
// for the levels below (else a row keeps it); a tolerance that leaves room
// keeps them free. min x0 + x1, then min -x0, binaries: x0 stays 0, unless
// ObjNAbsTol 1 allows x0 + x1 <= 1.
TEST_F(MultiObj, LevelAtItsBoundMinimumFixesColumns) {
  struct Case {
    double abstol, gapabs, obj0, obj1;
  } cases[] = {{0, 0, 0, 0}, {1e-6, 1e-10, 0, 0}, {1, 1e-10, 1, -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.abstol << " " << c.gapabs);
    make({1, 1}, {0, 0}, {1, 1}, "BB", {{1, 1}}, "<", {2});
    objective(0, {}, 2);
    objective(1, {-1, 0}, 1);
    dblobj(0, "ObjNAbsTol", c.abstol);
    intparam("MultiObjPre", 0);
    ASSERT_EQ(TVKsetdblparam(menv(), "MIPGapAbs", c.gapabs), 0);
    ASSERT_EQ(optimize(), 0);
    EXPECT_EQ(intattr("Status"), 2);
    EXPECT_NEAR(objnval(0), c.obj0, 1e-9);
    EXPECT_NEAR(objnval(1), c.obj1, 1e-9);
  }
}

// The cut-off of a multi-objective environment is a user value: for a
// maximisation model the pass compares it with the negated objective.
TEST_F(MultiObj, PassEnvironmentCutoffInTheModelsSense) {
  struct Case {
    double cutoff;
    int solutions;
  } cases[] = {{10, 0}, {5, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cutoff);
    make({2, 2}, {0, 0}, {3, 3}, "II", {{1, 1}}, "<", {4}, -1);
    objective(0, {}, 2);
    objective(1, {-1, 0}, 1);
    TVKenv *pass0 = TVKgetmultiobjenv(model, 0);
    ASSERT_NE(pass0, nullptr);
    ASSERT_EQ(TVKsetdblparam(pass0, "Cutoff", c.cutoff), 0);
    ASSERT_EQ(optimize(), 0);
    if (c.solutions == 0) {
      EXPECT_EQ(intattr("SolCount"), 0);
      EXPECT_EQ(intattr("NumObjPasses"), 1);
      EXPECT_EQ(intattr("Status"), passint("ObjPassNStatus", 0));
    } else {
      EXPECT_EQ(intattr("Status"), 2);
      EXPECT_NEAR(objnval(0), 8, 1e-6);
      EXPECT_NEAR(objnval(1), -1, 1e-6);
    }
    double after = 0;
    ASSERT_EQ(TVKgetdblparam(pass0, "Cutoff", &after), 0);
    EXPECT_EQ(after, c.cutoff);
  }
}

// An infeasible first level ends the run: status 3, no solution. The MIP
// path records the pass that failed; the LP path counts only passes that
// ended optimal; an initial presolve that proves infeasibility runs none.
TEST_F(MultiObj, InfeasibleFirstLevelEndsTheRun) {
  struct Case {
    const char *vtypes;
    int pre, passes;
  } cases[] = {{"BB", 0, 1}, {"BB", 1, 0}, {nullptr, 0, 0}, {nullptr, 1, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.vtypes ? "MIP" : "LP") << " MultiObjPre " << c.pre);
    make({1, 1}, {0, 0}, {1, 1}, c.vtypes, {{1, 1}}, ">", {3});
    addcount(-1.0, 2, 1);
    intparam("MultiObjPre", c.pre);
    ASSERT_EQ(optimize(), 0);
    EXPECT_EQ(intattr("Status"), 3);
    EXPECT_EQ(intattr("SolCount"), 0);
    EXPECT_EQ(intattr("NumObjPasses"), c.passes);
    if (c.passes > 0) {
      EXPECT_EQ(passint("ObjPassNStatus", 0), 3);
    }
    EXPECT_EQ(closingline(1), "Model is infeasible\n");
  }
}

// Presolve of the working copy decides every column: the solution comes
// from the reductions alone. x0 = 1 and x1 = 0 as rows.
TEST_F(MultiObj, PresolveRemovingEverythingGivesTheForcedPoint) {
  for (const char *vtypes : {"BB", static_cast<const char *>(nullptr)}) {
    SCOPED_TRACE(vtypes ? "MIP" : "LP");
    make({1, 2}, {0, 0}, {1, 1}, vtypes, {{1, 0}, {0, 1}}, "==", {1, 0});
    addcount(1.0, 2, 1);
    intparam("MultiObjPre", 1);
    ASSERT_EQ(optimize(), 0);
    EXPECT_EQ(intattr("Status"), 2);
    std::vector<double> x = solution();
    EXPECT_NEAR(x[0], 1, 1e-9);
    EXPECT_NEAR(x[1], 0, 1e-9);
    EXPECT_NEAR(objnval(0), 1, 1e-9);
    EXPECT_NEAR(objnval(1), 1, 1e-9);
    EXPECT_NEAR(dblattr("ObjVal"), 1, 1e-9);
  }
}

// ---- The LP path ------------------------------------------------------------

// The second level is optimised over afiro's optimal face, from below and
// from above, with the passes on the presolved model (then the working
// copy is solved again) and on the copy itself.
TEST_F(MultiObj, AfiroSecondLevelOnTheOptimalFace) {
  struct Case {
    double sign;
    int pre;
    int barrier;  // Method 2 without crossover: the levels are kept from the interior solution
    double sum;
    int passenv = 0;  // the second pass in an environment of its own, with the primal simplex
  } cases[] = {{1, 0, 0, AFIRO_MINSUM},     {1, 1, 0, AFIRO_MINSUM},     {-1, 0, 0, -AFIRO_MAXSUM},
               {-1, 1, 0, -AFIRO_MAXSUM},   {1, 1, 1, AFIRO_MINSUM},     {-1, 1, 1, -AFIRO_MAXSUM},
               {1, 0, 0, AFIRO_MINSUM, 1},  {-1, 1, 0, -AFIRO_MAXSUM, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "sign " << c.sign << " MultiObjPre " << c.pre << " barrier " << c.barrier
                                    << " pass environment " << c.passenv);
    read(AFIRO);
    addcount(c.sign, 2, 1);
    intparam("MultiObjPre", c.pre);
    if (c.barrier) {
      intparam("Method", 2);
      intparam("Crossover", 0);
    }
    if (c.passenv) {
      TVKenv *pass1 = TVKgetmultiobjenv(model, 1);
      ASSERT_NE(pass1, nullptr);
      ASSERT_EQ(TVKsetintparam(pass1, "Method", 0), 0);
    }
    ASSERT_EQ(optimize(), 0) << TVKgeterrormsg(menv());
    EXPECT_EQ(intattr("Status"), 2);
    EXPECT_NEAR(objnval(0), AFIRO_OBJ, 1e-5);
    EXPECT_NEAR(objnval(1), c.sum, 1e-3);
    EXPECT_NEAR(dblattr("ObjVal"), AFIRO_OBJ, 1e-5);
    EXPECT_EQ(intattr("NumObjPasses"), 2);
    EXPECT_NEAR(passdbl("ObjPassNObjVal", 0), AFIRO_OBJ, 1e-5);
    EXPECT_NEAR(passdbl("ObjPassNObjVal", 1), c.sum, 1e-3);
    for (int p = 0; p < 2; p++) {
      EXPECT_EQ(passint("ObjPassNStatus", p), 2);
      EXPECT_EQ(passdbl("ObjPassNObjBound", p), passdbl("ObjPassNObjVal", p));
    }
    if (!c.barrier) {
      EXPECT_GT(passdbl("ObjPassNIterCount", 0), 0);
    }
    // The answer satisfies afiro's rows: every slack has the row's sign.
    int m = intattr("NumConstrs");
    std::vector<double> slack(static_cast<size_t>(m));
    std::vector<char> sense(static_cast<size_t>(m));
    ASSERT_EQ(TVKgetdblattrarray(model, "Slack", 0, m, slack.data()), 0);
    ASSERT_EQ(TVKgetcharattrarray(model, "Sense", 0, m, sense.data()), 0);
    for (int i = 0; i < m; i++) {
      double s = slack[static_cast<size_t>(i)];
      char q = sense[static_cast<size_t>(i)];
      EXPECT_TRUE(q == '<' ? s >= -1e-6 : q == '>' ? s <= 1e-6 : std::fabs(s) <= 1e-6) << i << " " << s;
    }
  }
}

// Two objectives of one priority on an LP: one weighted pass, no presolve
// pass. min x + y and min x - y with weight 2 over x + y >= 1, x, y in
// [0, 1]: 3x - y is least at (0, 1).
TEST_F(MultiObj, LpOneLevelOfTwoObjectives) {
  make({1, 1}, {0, 0}, {1, 1}, nullptr, {{1, 1}}, ">", {1});
  objective(0, {}, 0);
  objective(1, {1, -1}, 0, 2.0);
  ASSERT_EQ(optimize(), 0);
  EXPECT_EQ(intattr("Status"), 2);
  EXPECT_EQ(intattr("NumObjPasses"), 1);
  EXPECT_EQ(logged("Multi-objectives: applying initial presolve...\n"), 0);
  std::vector<double> x = solution();
  EXPECT_NEAR(x[0], 0, 1e-9);
  EXPECT_NEAR(x[1], 1, 1e-9);
  EXPECT_NEAR(passdbl("ObjPassNObjVal", 0), -1, 1e-9);
}

// ---- Set-up, refusals and the log ----------------------------------------

TEST_F(MultiObj, QuadraticAndPiecewiseObjectivesAreRefused) {
  make({1, 1}, {0, 0}, {1, 1}, nullptr, {{1, 1}}, ">", {1});
  addcount(1.0, 2, 1);
  int q = 0;
  double one = 1.0;
  ASSERT_EQ(TVKaddqpterms(model, 1, &q, &q, &one), 0);
  ASSERT_EQ(TVKupdatemodel(model), 0);
  EXPECT_EQ(optimize(), TVK_ERROR_NOT_SUPPORTED);
  EXPECT_STREQ(TVKgeterrormsg(menv()), "Multi-objectives with quadratic terms");
  EXPECT_EQ(logged("Multi-objectives with quadratic terms are not supported\n"), 1);

  make({1, 1}, {0, 0}, {1, 1}, nullptr, {{1, 1}}, ">", {1});
  addcount(1.0, 2, 1);
  double px[] = {0, 1}, py[] = {0, 2};
  ASSERT_EQ(TVKsetpwlobj(model, 0, 2, px, py), 0);
  ASSERT_EQ(TVKupdatemodel(model), 0);
  EXPECT_EQ(optimize(), TVK_ERROR_NOT_SUPPORTED);
  EXPECT_STREQ(TVKgeterrormsg(menv()), "Multi-objectives with piecewise-linear terms");
}

// An index beyond the columns in an objective's coefficients is refused,
// and the model solves as before afterwards.
TEST_F(MultiObj, ObjectiveIndexOutOfRange) {
  make({1, 1}, {0, 0}, {1, 1}, "BB", {{1, 1}}, ">", {1});
  addcount(1.0, 2, 1);
  int bad = n;
  double one = 1.0;
  EXPECT_EQ(TVKsetobjectiven(model, 1, 1, nullptr, 1, &bad, &one, 1.0, 1e-6, 0.0, 0.0), TVK_ERROR_INDEX_OUT_OF_RANGE);
  select(1);
  EXPECT_EQ(TVKsetdblattrelement(model, "ObjN", n, 1.0), TVK_ERROR_INDEX_OUT_OF_RANGE);
  ASSERT_EQ(TVKupdatemodel(model), 0);
  ASSERT_EQ(optimize(), 0);
  EXPECT_NEAR(objnval(0), 1, 1e-9);
  EXPECT_NEAR(objnval(1), 1, 1e-9);
  // A pass the run does not have.
  intparam("ObjPassNumber", 2);
  double v = 0;
  EXPECT_EQ(TVKgetdblattr(model, "ObjPassNObjVal", &v), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(TVKgetintparam(menv(), "ObjPassNumber", &bad), 0);
}

TEST_F(MultiObj, LogNamesEachPassAndRestoresPoolSearchMode) {
  make({1, 1}, {0, 0}, {1, 1}, "BB", {{1, 1}}, ">", {1});
  addcount(1.0, 2, 1);
  select(0);
  ASSERT_EQ(TVKsetstrattr(model, "ObjNName", "a_name_of_25_characters__"), 0);
  select(1);
  ASSERT_EQ(TVKsetstrattr(model, "ObjNName", "count"), 0);
  ASSERT_EQ(TVKupdatemodel(model), 0);
  intparam("PoolSearchMode", 2);
  ASSERT_EQ(TVKsetintattr(model, "NumStart", 2), 0);
  for (int i = 0; i < 3; i++) ASSERT_NE(TVKgetmultiobjenv(model, i), nullptr);
  ASSERT_EQ(TVKupdatemodel(model), 0);
  ASSERT_EQ(optimize(), 0);
  EXPECT_EQ(logged("Warning: Multi-objective MIP, ignoring all but the first of 2 MIP starts.\n"), 1);
  EXPECT_EQ(logged("Warning: Ignoring the last 1 of 3 multiobjective environments.\n"), 1);
  EXPECT_EQ(logged("Warning: PoolSearchMode != 0 is not supported for multi-objective optimization.\n"), 1);
  EXPECT_EQ(logged("         Reset PoolSearchMode to zero.\n"), 1);
  EXPECT_EQ(logged("Multi-objectives: starting optimization (min) with 2 objectives... \n"), 1);
  EXPECT_EQ(logged("Multi-objectives: optimize objective 1 (a_name_of_25_chara) ...\n"), 1);
  EXPECT_EQ(logged("Multi-objectives: optimize objective 2 (count) ...\n"), 1);
  bool closing = false;
  for (const auto &l : lines)
    closing |= l.rfind("Multi-objectives: solved in ", 0) == 0 && l.find(", solution count ") != std::string::npos;
  EXPECT_TRUE(closing);
  int mode = 0;
  ASSERT_EQ(TVKgetintparam(menv(), "PoolSearchMode", &mode), 0);
  EXPECT_EQ(mode, 2);
}

}  // namespace
