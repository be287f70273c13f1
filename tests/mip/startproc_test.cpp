// MIP starts through the public API: user starts complete, partial,
// infeasible and several; StartNodeLimit -3 and -2; and a second optimize
// that takes the previous solve's solution as its start.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "torvek_c.h"

namespace {

// max 8a + 11b + 6c + 4d + 0.5e  s.t.  cap: 5a + 7b + 4c + 3d + e <= 14,
// a..d binary, e continuous in [0, 2.5].
constexpr int N = 5;
const double W[4] = {5, 7, 4, 3}, V[4] = {8, 11, 6, 4};
constexpr double U = 1e101;  // no start value

// The optimum by enumeration of the binaries; e fills what is left.
double enumerated() {
  double best = -1e100;
  for (int mask = 0; mask < 16; mask++) {
    double w = 0, v = 0;
    for (int k = 0; k < 4; k++)
      if (mask >> k & 1) w += W[k], v += V[k];
    if (w <= 14) best = std::max(best, v + 0.5 * std::min(2.5, 14 - w));
  }
  return best;
}

struct MipStart : ::testing::Test {
  TVKenv *env = nullptr;
  TVKmodel *model = nullptr;
  std::string log;

  static int logcb(char *msg, void *data) {
    static_cast<std::string *>(data)->append(msg);
    return 0;
  }
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
    ASSERT_EQ(TVKsetlogcallbackfuncenv(env, logcb, &log), 0);
    double obj[N] = {8, 11, 6, 4, 0.5}, lb[N] = {0, 0, 0, 0, 0}, ub[N] = {1, 1, 1, 1, 2.5};
    int beg[N] = {0, 1, 2, 3, 4}, len[N] = {1, 1, 1, 1, 1}, ind[N] = {0, 0, 0, 0, 0};
    double val[N] = {5, 7, 4, 3, 1}, rhs[1] = {14};
    char sense[] = "<", vtype[] = "BBBBC";
    ASSERT_EQ(TVKloadmodel(env, &model, "knap", N, 1, -1, 0.0, obj, sense, rhs, beg, len, ind, val, lb, ub, vtype,
                           nullptr, nullptr),
              0);
    ASSERT_EQ(TVKsetstrattrelement(model, "ConstrName", 0, "cap"), 0);
    ASSERT_EQ(TVKupdatemodel(model), 0);
  }
  void TearDown() override {
    TVKfreemodel(model);
    TVKfreeenv(env);
  }
  void setstart(int number, std::vector<double> x) {
    ASSERT_EQ(TVKsetintparam(TVKgetenv(model), "StartNumber", number), 0);
    ASSERT_EQ(TVKsetdblattrarray(model, "Start", 0, N, x.data()), 0);
  }
  // Optimizes and checks the optimum against enumeration.
  void optimum() {
    ASSERT_EQ(TVKoptimize(model), 0);
    int status = 0;
    double z = 0;
    ASSERT_EQ(TVKgetintattr(model, "Status", &status), 0);
    EXPECT_EQ(status, TVK_OPTIMAL);
    ASSERT_EQ(TVKgetdblattr(model, "ObjVal", &z), 0);
    EXPECT_NEAR(z, enumerated(), 1e-6);
  }
  bool has(const std::string &line) const { return log.find(line) != std::string::npos; }
};

TEST_F(MipStart, SecondOptimizeTakesThePreviousSolutionAndFindsTheSameOptimum) {
  optimum();
  EXPECT_FALSE(has("MIP start from previous solve"));
  // The solution is still saved: the start is not better than it.
  log.clear();
  optimum();
  EXPECT_TRUE(has("MIP start from previous solve did not produce a new incumbent solution\n")) << log;
}

TEST_F(MipStart, CompleteFeasibleStartIsLoadedAndTheSearchStillFindsTheOptimum) {
  // a = b = 1, e = 2: 8 + 11 + 1 = 20, below the optimum 21 (b, c, d).
  setstart(0, {1, 1, 0, 0, 2});
  optimum();
  EXPECT_TRUE(has("Loaded user MIP start with objective 20\n")) << log;
  // The incumbent is the start itself: no second try at the root.
  EXPECT_FALSE(has("Another try with MIP start")) << log;
}

TEST_F(MipStart, PartialStartIsCompletedBySubMip) {
  // Fractional and unset entries: a rounds to 1, b is fixed, c, d, e open.
  setstart(0, {0.9999999, 1, U, U, U});
  optimum();
  // With a and b fixed the best completion is c = d = 0, e = 2.
  EXPECT_TRUE(has("User MIP start produced solution with objective 20 (")) << log;
  EXPECT_TRUE(has("Loaded user MIP start with objective 20\n")) << log;
}

TEST_F(MipStart, InfeasibleStartReportsTheViolatedRow) {
  // 5 + 7 + 4 = 16 > 14 with e at its lower bound 0. Without heuristics no
  // incumbent exists before the root (the points tried before presolve
  // would find one, and presolve would then fix a column with it).
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(model), "Heuristics", 0), 0);
  setstart(0, {1, 1, 1, U, U});
  optimum();
  EXPECT_TRUE(has("User MIP start did not produce a new incumbent solution\n")) << log;
  EXPECT_TRUE(has("User MIP start violates constraint cap by 2.000000000\n")) << log;
  EXPECT_FALSE(has("Loaded user MIP start")) << log;
  // Once the root relaxation is known the start is tried once more, and the
  // rounding towards it finds a solution at once.
  const std::string again = "Another try with MIP start\n";
  size_t at = log.find(again);
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.compare(at + again.size(), 25, "Found heuristic solution:"), 0) << log;
  EXPECT_EQ(log.find(again, at + 1), std::string::npos) << log;
}

TEST_F(MipStart, StartNodeLimitSkipsOrEvaluatesOnly) {
  setstart(0, {1, 1, U, U, U});
  ASSERT_EQ(TVKsetintparam(TVKgetenv(model), "StartNodeLimit", -3), 0);
  optimum();
  EXPECT_TRUE(has("Skipped MIP start processing due to StartNodeLimit parameter\n")) << log;
  EXPECT_FALSE(has("Loaded")) << log;
  // -2: a partial start is evaluated but never completed.
  log.clear();
  ASSERT_EQ(TVKsetintparam(TVKgetenv(model), "StartNodeLimit", -2), 0);
  ASSERT_EQ(TVKreset(model, 0), 0);
  optimum();
  EXPECT_TRUE(has("User MIP start did not produce a new incumbent solution\n")) << log;
  EXPECT_FALSE(has("violates constraint")) << log;
  EXPECT_FALSE(has("produced solution")) << log;
}

TEST_F(MipStart, SeveralStartsAreNamedByNumber) {
  ASSERT_EQ(TVKsetintattr(model, "NumStart", 3), 0);
  ASSERT_EQ(TVKupdatemodel(model), 0);
  setstart(0, {1, 1, 1, 1, 0});        // weight 19: infeasible
  setstart(1, {1, 0, 1, 1, 2});        // 8 + 6 + 4 + 1 = 19
  setstart(2, {U, U, U, U, U});        // no values
  optimum();
  EXPECT_TRUE(has("User MIP start 0 did not produce a new incumbent solution\n")) << log;
  EXPECT_TRUE(has("User MIP start 0 violates constraint cap by 5.000000000\n")) << log;
  EXPECT_TRUE(has("Loaded user MIP start 1 with objective 19\n")) << log;
  EXPECT_TRUE(has("No start values specified in MIP start\n")) << log;
  // Start 0 is complete and its objective 29 beats the incumbent 19: it is
  // tried again at the root.
  EXPECT_TRUE(has("Another try with MIP start\n")) << log;
}

}  // namespace

namespace {

// max sum x_j over 150 binaries with sum x_j <= 100: a start that fixes one
// column leaves almost all of them to the completion, which warns (at most
// five times per model) and still finds a solution of objective 100.
TEST(MipStartWide, CompletingAFewFixedOfManyBinariesWarns) {
  TVKenv *env = nullptr;
  ASSERT_EQ(TVKemptyenv(&env), 0);
  ASSERT_EQ(TVKsetintparam(env, "LogToConsole", 0), 0);
  ASSERT_EQ(TVKstartenv(env), 0);
  std::string log;
  ASSERT_EQ(TVKsetlogcallbackfuncenv(env, MipStart::logcb, &log), 0);
  const int n = 150;
  std::vector<double> obj(n, 1.0), val(n, 1.0), start(n, U);
  std::vector<int> ind(n);
  for (int j = 0; j < n; j++) ind[j] = j;
  std::vector<char> vtype(n, 'B');
  TVKmodel *model = nullptr;
  ASSERT_EQ(TVKnewmodel(env, &model, "wide", n, obj.data(), nullptr, nullptr, vtype.data(), nullptr), 0);
  ASSERT_EQ(TVKsetintattr(model, "ModelSense", -1), 0);
  ASSERT_EQ(TVKaddconstr(model, n, ind.data(), val.data(), '<', 100, "sum"), 0);
  start[0] = 1;
  ASSERT_EQ(TVKsetdblattrarray(model, "Start", 0, n, start.data()), 0);
  ASSERT_EQ(TVKoptimize(model), 0) << TVKgeterrormsg(env) << log;
  double z = 0;
  ASSERT_EQ(TVKgetdblattr(model, "ObjVal", &z), 0);
  EXPECT_NEAR(z, 100, 1e-6);
  EXPECT_NE(log.find("Warning: Completing partial solution with 149 unfixed non-continuous variables out of 150\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Loaded user MIP start with objective "), std::string::npos) << log;
  TVKfreemodel(model);
  TVKfreeenv(env);
}

}  // namespace

namespace {

// A forced start is still checked: one that violates a row is not taken as
// a solution, and the search goes on to the true optimum.
TEST_F(MipStart, ForcedInfeasibleStartIsNotTakenAsASolution) {
  // 5 + 7 + 4 = 16 > 14: objective 25 would beat the optimum 21.
  setstart(0, {1, 1, 1, 0, 0});
  ASSERT_EQ(TVKsetintparam(TVKgetenv(model), "TORV_PAR_FORCESTART", 1), 0);
  optimum();
  EXPECT_TRUE(has("Warning: User MIP start violates bounds, constraints or integrality by 2 and is not taken as "
                  "forced\n"))
      << log;
  EXPECT_TRUE(has("User MIP start did not produce a new incumbent solution\n")) << log;
  EXPECT_FALSE(has("Loaded user MIP start")) << log;
}

struct ScpStart : ::testing::Test {
  TVKenv *env = nullptr;
  TVKmodel *model = nullptr;
  std::string log;
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
    ASSERT_EQ(TVKsetlogcallbackfuncenv(env, MipStart::logcb, &log), 0);
    ASSERT_EQ(TVKreadmodel(env, TVK_SHARED_DATA "/mip/scp_e40_s60_sd137_sparse.mps.gz", &model), 0);
  }
  void TearDown() override {
    TVKfreemodel(model);
    TVKfreeenv(env);
  }
  int numvars() {
    int n = 0;
    EXPECT_EQ(TVKgetintattr(model, "NumVars", &n), 0);
    return n;
  }
  double solve() {
    EXPECT_EQ(TVKoptimize(model), 0) << TVKgeterrormsg(env);
    int status = 0;
    double z = 0;
    EXPECT_EQ(TVKgetintattr(model, "Status", &status), 0);
    EXPECT_EQ(status, TVK_OPTIMAL);
    EXPECT_EQ(TVKgetdblattr(model, "ObjVal", &z), 0);
    return z;
  }
};

// The set cover's published optimum is 117; no set chosen covers nothing.
TEST_F(ScpStart, ForcedAllZeroStartOfASetCoverGivesTheOptimum) {
  std::vector<double> zero(static_cast<size_t>(numvars()), 0.0);
  ASSERT_EQ(TVKsetdblattrarray(model, "Start", 0, numvars(), zero.data()), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(model), "TORV_PAR_FORCESTART", 1), 0);
  EXPECT_NEAR(solve(), 117, 1e-6);
  EXPECT_NE(log.find("is not taken as forced\n"), std::string::npos) << log;
}

}  // namespace
