// Multi-scenario models: the scenario model built from the base model and
// its scenarios, the solve through it, and the results each scenario reads.
//
// The scenario model is checked two ways: its rows and columns against the
// layout worked out by hand, and its meaning, by fixing one scenario
// indicator to 1 in an ordinary copy and solving: the optimum must be the
// scenario's own, derived by hand and also solved through the independent
// single-scenario model.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "env/env.h"
#include "lp/solrec.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/modelkind.h"
#include "solve/scenarios.h"
#include "torvek_c.h"

namespace {

constexpr double INF = 1e100;

struct ScenarioTest : ::testing::Test {
  TVKenv *henv = nullptr;
  TVKmodel *h = nullptr;
  std::vector<std::string> lines;

  static int capture(char *msg, void *data) {
    static_cast<ScenarioTest *>(data)->lines.emplace_back(msg);
    return 0;
  }
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    ASSERT_EQ(TVKsetintparam(henv, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
  }
  void TearDown() override {
    TVKfreemodel(h);
    TVKfreeenv(henv);
  }
  tvk::Model *model() const { return reinterpret_cast<tvk::Model *>(h); }
  TVKenv *menv() const { return TVKgetenv(h); }
  void listen() { ASSERT_EQ(TVKsetlogcallbackfunc(h, capture, this), 0); }

  // Columns with objective, bounds and types; rows given as dense
  // coefficient lists.
  void make(const std::vector<double> &obj, const std::vector<double> &lb, const std::vector<double> &ub,
            const char *vtypes, const std::vector<std::vector<double>> &rows, const char *senses,
            const std::vector<double> &rhs) {
    TVKfreemodel(h);
    int n = static_cast<int>(obj.size());
    ASSERT_EQ(TVKnewmodel(henv, &h, "scen", n, obj.data(), lb.data(), ub.data(), const_cast<char *>(vtypes), nullptr),
              0);
    for (size_t i = 0; i < rows.size(); i++) {
      std::vector<int> ind;
      std::vector<double> val;
      for (int j = 0; j < n; j++)
        if (rows[i][static_cast<size_t>(j)] != 0.0) {
          ind.push_back(j);
          val.push_back(rows[i][static_cast<size_t>(j)]);
        }
      ASSERT_EQ(TVKaddconstr(h, static_cast<int>(ind.size()), ind.data(), val.data(), senses[i], rhs[i], nullptr), 0);
    }
    ASSERT_EQ(TVKupdatemodel(h), 0);
  }
  void scenarios(int k) { ASSERT_EQ(TVKsetintattr(h, "NumScenarios", k), 0); }
  void set(int s, const char *attr, int index, double value) {
    ASSERT_EQ(TVKsetintparam(menv(), "ScenarioNumber", s), 0);
    ASSERT_EQ(TVKsetdblattrelement(h, attr, index, value), 0);
  }
  int build() {
    int rc = TVKupdatemodel(h);
    return rc ? rc : tvk::buildscenariomodel(model(), &model()->scenariomodel, nullptr);
  }
  tvk::Model *scen() const { return model()->scenariomodel; }

  // The optimum of an ordinary copy of the scenario model with indicator s
  // fixed to 1 (1e101 when not optimal); *x gets the base columns.
  double fixedoptimum(int s, std::vector<double> *x = nullptr) {
    TVKmodel *sh = reinterpret_cast<TVKmodel *>(scen());
    int z = tvk::scenindicatorfirst(scen()->pdata) + s;
    TVKmodel *copy = TVKcopymodel(sh);
    EXPECT_NE(copy, nullptr);
    if (!copy) return 1e101;
    EXPECT_EQ(tvk::scenindicatorcount(reinterpret_cast<tvk::Model *>(copy)->pdata), 0);
    TVKsetintparam(TVKgetenv(copy), "OutputFlag", 0);
    EXPECT_EQ(TVKsetdblattrelement(copy, "LB", z, 1.0), 0);
    EXPECT_EQ(TVKoptimize(copy), 0);
    int status = 0;
    double v = 1e101;
    TVKgetintattr(copy, "Status", &status);
    if (status == TVK_OPTIMAL) TVKgetdblattr(copy, "ObjVal", &v);
    if (x && status == TVK_OPTIMAL) {
      int n = model()->pdata->numvars;
      x->assign(static_cast<size_t>(n), 0.0);
      TVKgetdblattrarray(copy, "X", 0, n, x->data());
    }
    TVKfreemodel(copy);
    return v;
  }
  // The optimum of scenario s through the single-scenario model.
  double singleoptimum(int s) {
    EXPECT_EQ(TVKsetintparam(menv(), "ScenarioNumber", s), 0);
    TVKmodel *single = nullptr;
    EXPECT_EQ(TVKsinglescenariomodel(h, &single), 0);
    if (!single) return 1e101;
    TVKsetintparam(TVKgetenv(single), "OutputFlag", 0);
    EXPECT_EQ(TVKoptimize(single), 0);
    double v = 1e101;
    int status = 0;
    TVKgetintattr(single, "Status", &status);
    if (status == TVK_OPTIMAL) TVKgetdblattr(single, "ObjVal", &v);
    TVKfreemodel(single);
    return v;
  }
  std::string errormsg() const { return TVKgeterrormsg(menv()); }
  int logged(const std::string &prefix) const {
    int k = 0;
    for (const auto &l : lines) k += l.compare(0, prefix.size(), prefix) == 0;
    return k;
  }
};

// One row of a model as (column -> coefficient), sense and right-hand side.
struct Row {
  std::map<int, double> coef;
  char sense;
  double rhs;
};

Row readrow(TVKmodel *m, int i) {
  Row r{};
  int nz = 0, beg = 0;
  EXPECT_EQ(TVKgetconstrs(m, &nz, nullptr, nullptr, nullptr, i, 1), 0);
  std::vector<int> ind(static_cast<size_t>(nz) + 1);
  std::vector<double> val(static_cast<size_t>(nz) + 1);
  if (nz > 0) {
    EXPECT_EQ(TVKgetconstrs(m, &nz, &beg, ind.data(), val.data(), i, 1), 0);
  }
  for (int k = 0; k < nz; k++) r.coef[ind[static_cast<size_t>(k)]] = val[static_cast<size_t>(k)];
  EXPECT_EQ(TVKgetcharattrelement(m, "Sense", i, &r.sense), 0);
  EXPECT_EQ(TVKgetdblattrelement(m, "RHS", i, &r.rhs), 0);
  return r;
}

void expectrow(TVKmodel *m, int i, const Row &want) {
  Row got = readrow(m, i);
  EXPECT_EQ(got.sense, want.sense) << "row " << i;
  EXPECT_DOUBLE_EQ(got.rhs, want.rhs) << "row " << i;
  EXPECT_EQ(got.coef.size(), want.coef.size()) << "row " << i;
  for (const auto &[j, a] : want.coef) {
    auto it = got.coef.find(j);
    ASSERT_NE(it, got.coef.end()) << "row " << i << " column " << j;
    EXPECT_DOUBLE_EQ(it->second, a) << "row " << i << " column " << j;
  }
}

std::string scppath() {
  for (const char *rel : {"/mip", "/../../../shared/data/mip"}) {
    auto p = std::filesystem::path(std::string(TVK_SHARED_DATA) + rel + "/scp_e40_s60_sd137_sparse.mps.gz")
                 .lexically_normal();
    if (std::filesystem::exists(p)) return p.string();
  }
  return "";
}

// ---- The scenario model of a small model, by hand ----------------------------

// min -x0 + 2 x1 + x3 over x0 in [0, 10], x1 binary, x2 >= 0, x3 binary;
//   r0: x0 + x1 <= 8, r1: x0 - x2 >= 1, r2: x0 + x2 = 5, r3: x2 <= 9.
// Every scenario sets r3 to 3 and the lower bound of x3 to 0.5 (both become
// base values); scenario 1 sets r0 to 6, ub x0 to 4, lb x1 to -5 (clamped
// to 0: no change) and r2 to 5 + 1e-11 (no change); scenario 2 turns r0 off
// (+infinity), sets lb x0 to 2, ub x1 to 0 and r2 to 12.
// Optima: base x0 = 5 (-5 + 1 = -4); scenario 1 x0 = 4 (-3); scenario 2
// needs r0 off: x0 + x2 = 12 with x2 <= 3 gives x0 >= 9, and x0 = 10 (-9).
struct SmallModel : ScenarioTest {
  void SetUp() override {
    ScenarioTest::SetUp();
    make({-1, 2, 0, 1}, {0, 0, 0, 0}, {10, 1, INF, 1}, "CBCB",
         {{1, 1, 0, 0}, {1, 0, -1, 0}, {1, 0, 1, 0}, {0, 0, 1, 0}}, "<>=<", {8, 1, 5, 9});
    scenarios(3);
    for (int s = 0; s < 3; s++) {
      set(s, "ScenNRHS", 3, 3.0);
      set(s, "ScenNLB", 3, 0.5);
    }
    set(1, "ScenNRHS", 0, 6.0);
    set(1, "ScenNUB", 0, 4.0);
    set(1, "ScenNLB", 1, -5.0);
    set(1, "ScenNRHS", 2, 5.0 + 1e-11);
    set(2, "ScenNRHS", 0, INF);
    set(2, "ScenNLB", 0, 2.0);
    set(2, "ScenNUB", 1, 0.0);
    set(2, "ScenNRHS", 2, 12.0);
  }
};

TEST_F(SmallModel, LayoutOfColumnsRowsAndIndicatorBlock) {
  ASSERT_EQ(build(), 0);
  ASSERT_NE(scen(), nullptr);
  TVKmodel *sh = reinterpret_cast<TVKmodel *>(scen());
  const tvk::ProblemData *pd = scen()->pdata;
  // Base columns 0..3, the switch of r0 at 4, indicators z0..z2 at 5..7.
  ASSERT_EQ(pd->numvars, 8);
  EXPECT_EQ(pd->numscen, 0);
  EXPECT_EQ(tvk::scenindicatorfirst(pd), 5);
  EXPECT_EQ(tvk::scenindicatorcount(pd), 3);
  for (int j = 0; j < 8; j++) EXPECT_EQ(tvk::isscenvar(scen(), j), j >= 5 ? 1 : 0) << j;
  EXPECT_EQ(tvk::ismultiscenario(scen()), 1);
  // r0 became an indicator constraint; r3 took the common value 3 and has
  // no indicator coefficient; the tiny change of r2 gives none either.
  ASSERT_EQ(pd->numconstrs, 8);
  expectrow(sh, 0, {{{0, 1}, {2, -1}}, '>', 1});
  expectrow(sh, 1, {{{0, 1}, {2, 1}, {7, -7}}, '=', 5});
  expectrow(sh, 2, {{{2, 1}}, '<', 3});
  expectrow(sh, 3, {{{4, 1}, {7, 1}}, '=', 1});    // switch of r0: off exactly in scenario 2
  expectrow(sh, 4, {{{0, -1}, {7, 2}}, '<', 0});   // lb x0: 2 in scenario 2
  expectrow(sh, 5, {{{0, 1}, {6, 6}}, '<', 10});   // ub x0: 4 in scenario 1
  expectrow(sh, 6, {{{1, 1}, {7, 1}}, '<', 1});    // ub x1: 0 in scenario 2
  expectrow(sh, 7, {{{5, 1}, {6, 1}, {7, 1}}, '=', 1});
  int ngc = 0;
  ASSERT_EQ(TVKgetintattr(sh, "NumGenConstrs", &ngc), 0);
  ASSERT_EQ(ngc, 1);
  int y = -1, yval = -1, nvars = 0;
  int vars[8];
  double vals[8], rhs = 0;
  char sense = 0;
  ASSERT_EQ(TVKgetgenconstrIndicator(sh, 0, &y, &yval, &nvars, vars, vals, &sense, &rhs), 0);
  EXPECT_EQ(y, 4);
  EXPECT_EQ(yval, 1);
  EXPECT_EQ(sense, '<');
  EXPECT_DOUBLE_EQ(rhs, 8);
  std::map<int, double> ind;
  for (int k = 0; k < nvars; k++) ind[vars[k]] = vals[k];
  EXPECT_EQ(ind, (std::map<int, double>{{0, 1}, {1, 1}, {6, 2}}));
  // Bounds cover every scenario; x3 lost {0, 1} and became integer.
  double lb[4], ub[4];
  char vt[8];
  ASSERT_EQ(TVKgetdblattrarray(sh, "LB", 0, 4, lb), 0);
  ASSERT_EQ(TVKgetdblattrarray(sh, "UB", 0, 4, ub), 0);
  ASSERT_EQ(TVKgetcharattrarray(sh, "VType", 0, 8, vt), 0);
  EXPECT_EQ(std::vector<double>(lb, lb + 4), (std::vector<double>{0, 0, 0, 0.5}));
  EXPECT_EQ(std::vector<double>(ub, ub + 4), (std::vector<double>{10, 1, INF, 1}));
  EXPECT_EQ(std::string(vt, 8), "CBCIBBBB");
}

TEST_F(SmallModel, EachIndicatorSelectsItsScenario) {
  ASSERT_EQ(build(), 0);
  const double want[3] = {-4, -3, -9};
  for (int s = 0; s < 3; s++) {
    EXPECT_NEAR(fixedoptimum(s), want[s], 1e-6) << "scenario " << s;
    EXPECT_NEAR(singleoptimum(s), want[s], 1e-6) << "scenario " << s;
  }
}

TEST_F(SmallModel, ABuiltModelIsKeptUntilTheModelChanges) {
  ASSERT_EQ(TVKsetintparam(menv(), "OutputFlag", 0), 0);
  ASSERT_EQ(TVKoptimize(h), 0);
  tvk::Model *first = scen();
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(TVKoptimize(h), 0);
  EXPECT_EQ(scen(), first);
  set(1, "ScenNUB", 0, 3.0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  EXPECT_EQ(scen(), nullptr);
  ASSERT_EQ(TVKoptimize(h), 0);
  ASSERT_NE(scen(), nullptr);
  EXPECT_NEAR(fixedoptimum(1), -2, 1e-6);  // x0 <= 3 now
}

// ---- Switches of right-hand sides and bounds --------------------------------------

// min 2 x0 + x1 over x0 in [0, 10], x1 >= 2 with r0: x0 >= -infinity (off
// in the base) and r1: x0 + x1 >= 4. Scenario 0 turns r0 on at 3 and frees
// x1 below (-infinity); scenario 1 sets ub x1 to +infinity (already so: no
// change) and lb x0 to 1; scenario 2 turns r1 off.
// Optima: base x0 = 0, x1 = 4 (4); scenario 0 x0 = 3, x1 = 1 (7); scenario 1
// x0 = 1, x1 = 3 (5); scenario 2 x0 = 0, x1 = 2 (2).
TEST_F(ScenarioTest, SwitchesTurnRowsAndBoundsOnAndOff) {
  make({2, 1}, {0, 2}, {10, INF}, "CC", {{1, 0}, {1, 1}}, ">>", {-INF, 4});
  scenarios(3);
  set(0, "ScenNRHS", 0, 3.0);
  set(0, "ScenNLB", 1, -INF);
  set(1, "ScenNUB", 1, INF);
  set(1, "ScenNLB", 0, 1.0);
  set(2, "ScenNRHS", 1, -INF);
  ASSERT_EQ(build(), 0);
  TVKmodel *sh = reinterpret_cast<TVKmodel *>(scen());
  const tvk::ProblemData *pd = scen()->pdata;
  // Switches: r0 (col 2), r1 (col 3), lb x1 (col 4); indicators at 5..7.
  ASSERT_EQ(pd->numvars, 8);
  EXPECT_EQ(tvk::scenindicatorfirst(pd), 5);
  // Both base rows and the lower bound row of x1 became indicator
  // constraints; left: three definition rows, the lb row of x0, selection.
  ASSERT_EQ(pd->numconstrs, 5);
  expectrow(sh, 0, {{{2, 1}, {5, -1}}, '=', 0});  // r0 on exactly in scenario 0
  expectrow(sh, 1, {{{3, 1}, {7, 1}}, '=', 1});   // r1 off exactly in scenario 2
  expectrow(sh, 2, {{{4, 1}, {5, 1}}, '=', 1});   // lb x1 off exactly in scenario 0
  expectrow(sh, 3, {{{0, -1}, {6, 1}}, '<', 0});  // lb x0: 1 in scenario 1
  expectrow(sh, 4, {{{5, 1}, {6, 1}, {7, 1}}, '=', 1});
  int ngc = 0;
  ASSERT_EQ(TVKgetintattr(sh, "NumGenConstrs", &ngc), 0);
  EXPECT_EQ(ngc, 3);
  double lb = 0;
  ASSERT_EQ(TVKgetdblattrelement(sh, "LB", 1, &lb), 0);
  EXPECT_LE(lb, -1e30);
  const double want[3] = {7, 5, 2};
  for (int s = 0; s < 3; s++) {
    EXPECT_NEAR(fixedoptimum(s), want[s], 1e-6) << "scenario " << s;
    EXPECT_NEAR(singleoptimum(s), want[s], 1e-6) << "scenario " << s;
  }
}

// A scenario whose value equals an infinite base value is no change and
// must not turn on the switch another scenario needs.
// min x0 - x1 over x0 <= 10 (no lower bound), x1 in [0, 10], with
// r0: x0 >= -5 and r1: x1 <= +infinity. Scenario 0 sets lb x0 = 2 and r1 to
// +infinity (the base value); scenario 1 sets lb x0 to -infinity (the base
// value) and r1 to 4. Optima: scenario 0 x0 = 2, x1 = 10 (-8); scenario 1
// x0 = -5, x1 = 4 (-9).
TEST_F(ScenarioTest, AnUnchangedInfiniteValueLeavesTheSwitchAlone) {
  make({1, -1}, {-INF, 0}, {10, 10}, "CC", {{1, 0}, {0, 1}}, "><", {-5, INF});
  scenarios(2);
  set(0, "ScenNLB", 0, 2.0);
  set(0, "ScenNRHS", 1, INF);
  set(1, "ScenNLB", 0, -INF);
  set(1, "ScenNRHS", 1, 4.0);
  ASSERT_EQ(build(), 0);
  TVKmodel *sh = reinterpret_cast<TVKmodel *>(scen());
  // Columns: x0, x1, the switch of r1 (2), the lb switch of x0 (3), z0, z1.
  ASSERT_EQ(scen()->pdata->numvars, 6);
  ASSERT_EQ(scen()->pdata->numconstrs, 4);
  expectrow(sh, 0, {{{0, 1}}, '>', -5});
  expectrow(sh, 1, {{{2, 1}, {5, -1}}, '=', 0});
  expectrow(sh, 2, {{{3, 1}, {4, -1}}, '=', 0});
  expectrow(sh, 3, {{{4, 1}, {5, 1}}, '=', 1});
  const double want[2] = {-8, -9};
  for (int s = 0; s < 2; s++) {
    EXPECT_NEAR(fixedoptimum(s), want[s], 1e-6) << "scenario " << s;
    EXPECT_NEAR(singleoptimum(s), want[s], 1e-6) << "scenario " << s;
  }
}

// ---- Objective changes --------------------------------------------------------

// min x0 + x1 over x0 >= 0 (no upper bound), x1 integer in [0, 4], with
// x0 + x1 >= 2.5. Scenario 1 makes c0 = 3: x1 = 3, x0 = 0 (3); scenario 2
// makes c1 = -1: x1 = 4 (-4); the base: 2.5. The maximising form of the
// same model gives the negated optima.
TEST_F(ScenarioTest, ObjectiveChangesGiveProductTermsWithTheIndicators) {
  for (int sense : {1, -1}) {
    make({1.0 * sense, 1.0 * sense}, {0, 0}, {INF, 4}, "CI", {{1, 1}}, ">", {2.5});
    ASSERT_EQ(TVKsetintattr(h, "ModelSense", sense), 0);
    scenarios(3);
    set(1, "ScenNObj", 0, 3.0 * sense);
    set(2, "ScenNObj", 1, -1.0 * sense);
    set(2, "ScenNObj", 0, 1.0 * sense + 1e-12);  // no change
    ASSERT_EQ(build(), 0);
    TVKmodel *sh = reinterpret_cast<TVKmodel *>(scen());
    int nq = 0;
    ASSERT_EQ(TVKgetintattr(sh, "NumQNZs", &nq), 0);
    ASSERT_EQ(nq, 2);
    int qr[2], qc[2];
    double qv[2];
    ASSERT_EQ(TVKgetq(sh, &nq, qr, qc, qv), 0);
    std::map<std::pair<int, int>, double> q;
    for (int k = 0; k < nq; k++) q[{std::min(qr[k], qc[k]), std::max(qr[k], qc[k])}] = qv[k];
    EXPECT_EQ(q, (std::map<std::pair<int, int>, double>{{{0, 3}, 2.0 * sense}, {{1, 4}, -2.0 * sense}}));
    const double want[3] = {2.5, 3, -4};
    for (int s = 0; s < 3; s++) {
      EXPECT_NEAR(fixedoptimum(s), sense * want[s], 1e-6) << "sense " << sense << " scenario " << s;
      EXPECT_NEAR(singleoptimum(s), sense * want[s], 1e-6) << "sense " << sense << " scenario " << s;
    }
  }
}

// ---- Refused scenario values ----------------------------------------------------

struct Refusal {
  const char *what;
  int scenario;
  const char *attr;
  int index;
  double value;
  const char *baseattr;  // a base value set first, or null
  int baseindex;
  double basevalue;
  const char *message;
};

TEST_F(ScenarioTest, InfiniteValuesWhereTheyCannotHoldAreRefused) {
  const Refusal cases[] = {
      {"+inf rhs of >=", 1, "ScenNRHS", 1, INF, nullptr, 0, 0,
       "Cannot set rhs of >= constraint to +infinity in scenario 1"},
      {"-inf rhs of <=", 0, "ScenNRHS", 0, -INF, nullptr, 0, 0,
       "Cannot set rhs of <= constraint to -infinity in scenario 0"},
      {"+inf rhs of =", 1, "ScenNRHS", 2, 1e300, nullptr, 0, 0,
       "Cannot set rhs of == constraint to +infinity in scenario 1"},
      {"base rhs of = infinite", 0, "ScenNRHS", 2, 2.0, "RHS", 2, -INF,
       "Cannot set rhs of == constraint to -infinity in master model"},
      {"+inf lower bound", 1, "ScenNLB", 0, 1e25, nullptr, 0, 0, "Cannot set lower bound to +infinity in scenario 1"},
      {"base lower bound +inf", 0, "ScenNLB", 0, 1.0, "LB", 0, 1e30,
       "Cannot set lower bound to +infinity in master model"},
      {"-inf upper bound", 0, "ScenNUB", 0, -1e30, nullptr, 0, 0, "Cannot set upper bound to -infinity in scenario 0"},
      {"-inf upper bound of a binary", 1, "ScenNUB", 1, -1e30, nullptr, 0, 0,
       "Cannot set upper bound to -infinity in scenario 1"},
      {"base upper bound -inf", 1, "ScenNUB", 0, 1.0, "UB", 0, -1e30,
       "Cannot set upper bound to -infinity in master model"},
      {"+inf objective", 1, "ScenNObj", 0, 1e200, nullptr, 0, 0,
       "Cannot set objective coefficient to +infinity in scenario 1"},
      {"-inf objective", 0, "ScenNObj", 1, -INF, nullptr, 0, 0,
       "Cannot set objective coefficient to -infinity in scenario 0"},
  };
  for (const Refusal &c : cases) {
    SCOPED_TRACE(c.what);
    make({1, 1}, {0, 0}, {10, 1}, "CB", {{1, 0}, {1, 0}, {1, 1}}, "<>=", {5, 1, 3});
    if (c.baseattr) {
      ASSERT_EQ(TVKsetdblattrelement(h, c.baseattr, c.baseindex, c.basevalue), 0);
    }
    scenarios(2);
    set(c.scenario, c.attr, c.index, c.value);
    EXPECT_EQ(build(), TVK_ERROR_VALUE_OUT_OF_RANGE);
    EXPECT_EQ(errormsg(), c.message);
    EXPECT_EQ(scen(), nullptr);
    EXPECT_EQ(TVKoptimize(h), TVK_ERROR_VALUE_OUT_OF_RANGE);
    EXPECT_EQ(scen(), nullptr);
  }
  // Binary bounds beyond [0, 1] are clamped, not refused.
  make({1, 1}, {0, 0}, {10, 1}, "CB", {{1, 0}}, "<", {5});
  scenarios(2);
  set(0, "ScenNLB", 1, -1e30);
  set(1, "ScenNUB", 1, 1e30);
  ASSERT_EQ(build(), 0);
  EXPECT_EQ(scen()->pdata->numconstrs, 2);  // the row and the selection row
}

TEST_F(ScenarioTest, MultipleObjectivesAreRefusedBeforeTheBuild) {
  make({1, 1}, {0, 0}, {4, 4}, "CC", {{1, 1}}, ">", {1});
  listen();
  scenarios(2);
  ASSERT_EQ(TVKsetintattr(h, "NumObj", 2), 0);
  EXPECT_EQ(TVKoptimize(h), TVK_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(errormsg(), "Multi-scenario with multi-objectives");
  EXPECT_EQ(logged("Multi-scenario optimization with multi-objectives is not supported\n"), 1);
  EXPECT_EQ(logged("Solving a multi-scenario model"), 0);
  EXPECT_EQ(scen(), nullptr);
}

// ---- Results copied to the base model ---------------------------------------------

// min x0 over x0 in [0, 10] with r0: x0 >= -infinity (off), r1: x0 >= 5 and
// r2: x0 <= 9. Scenario 0 turns r0 on at 3 and lowers r1 to 0: x0 = 3 (3);
// scenario 1 is the base (5). The best solution is scenario 0's, and each
// base row takes its slack against scenario 0's right-hand side: r0 (an
// indicator constraint in the scenario model) 3 - 3 = 0, r1 0 - 3 = -3,
// r2 9 - 3 = 6.
TEST_F(ScenarioTest, SlacksFollowTheRowsTheScenarioModelKept) {
  make({1}, {0}, {10}, "C", {{1}, {1}, {1}}, ">><", {-INF, 5, 9});
  scenarios(2);
  set(0, "ScenNRHS", 0, 3.0);
  set(0, "ScenNRHS", 1, 0.0);
  ASSERT_EQ(TVKsetintparam(menv(), "OutputFlag", 0), 0);
  ASSERT_EQ(TVKoptimize(h), 0);
  double x = 0, slack[3] = {0, 0, 0};
  ASSERT_EQ(TVKgetdblattrelement(h, "X", 0, &x), 0);
  EXPECT_NEAR(x, 3, 1e-6);
  ASSERT_EQ(TVKgetdblattrarray(h, "Slack", 0, 3, slack), 0);
  EXPECT_NEAR(slack[0], 0, 1e-6);
  EXPECT_NEAR(slack[1], -3, 1e-6);
  EXPECT_NEAR(slack[2], 6, 1e-6);
}

TEST_F(ScenarioTest, WithoutScenariosTheModelIsOrdinaryAgain) {
  make({1}, {0}, {10}, "I", {{1}}, ">", {2});
  listen();
  scenarios(2);
  set(1, "ScenNRHS", 0, 4.0);
  ASSERT_EQ(TVKoptimize(h), 0);
  EXPECT_EQ(tvk::ismultiscenario(model()), 1);
  EXPECT_EQ(logged("Solving a multi-scenario model with 2 scenarios...\n"), 1);
  EXPECT_GE(logged("Explored "), 1);  // the scenario model's search reports to the host's log
  scenarios(0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  EXPECT_EQ(tvk::ismultiscenario(model()), 0);
  EXPECT_EQ(scen(), nullptr);
  double v = 0;
  ASSERT_EQ(TVKsetintparam(menv(), "ScenarioNumber", 0), 0);
  EXPECT_EQ(TVKgetdblattr(h, "ScenNObjVal", &v), TVK_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(errormsg(), "It isn't a multi-scenario model");
  ASSERT_EQ(TVKoptimize(h), 0);
  EXPECT_EQ(scen(), nullptr);
  EXPECT_EQ(logged("Solving a multi-scenario model"), 1);
  ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &v), 0);
  EXPECT_NEAR(v, 2, 1e-9);
}

TEST_F(ScenarioTest, ResultReadsCheckTheModelAndTheScenario) {
  make({1}, {0}, {10}, "I", {{1}}, ">", {2});
  double v = 0;
  EXPECT_EQ(tvk::getscenobjval(model(), 0, &v), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(tvk::getscenx(model(), 0, 0, 1, nullptr, &v), TVK_ERROR_DATA_NOT_AVAILABLE);
  scenarios(2);
  set(1, "ScenNRHS", 0, 4.0);
  ASSERT_EQ(build(), 0);
  // Built but not solved: no results yet.
  EXPECT_EQ(tvk::getscenx(model(), 0, 0, 1, nullptr, &v), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(tvk::getscenobjval(model(), 2, &v), TVK_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(tvk::getscenobjbound(model(), -1, &v), TVK_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(v, 1e101);
  EXPECT_EQ(tvk::getscenx(model(), 2, 0, 1, nullptr, &v), TVK_ERROR_VALUE_OUT_OF_RANGE);
  // The scenario model answers for itself.
  EXPECT_EQ(tvk::getscenobjval(scen(), 1, &v), 0);
  EXPECT_EQ(v, 1e100);
  EXPECT_EQ(tvk::getscenobjval(scen(), 2, &v), TVK_ERROR_VALUE_OUT_OF_RANGE);
}

// ---- The set-cover instance with four scenarios ------------------------------------

// Scenarios {base, ub x_8 = 0, rhs COVER_0 = 2, ub x_20 = ub x_22 = 0} with
// optima 117, 128, 127 and 141.
struct SetCover : ScenarioTest {
  int x8 = -1, x20 = -1, x22 = -1, c0 = -1;
  void SetUp() override {
    ScenarioTest::SetUp();
    if (scppath().empty()) GTEST_SKIP() << "public instances not found";
    ASSERT_NO_FATAL_FAILURE(load());
  }
  void load() {
    TVKfreemodel(h);
    h = nullptr;
    lines.clear();
    ASSERT_EQ(TVKreadmodel(henv, scppath().c_str(), &h), 0);
    ASSERT_EQ(TVKgetvarbyname(h, "x_8", &x8), 0);
    ASSERT_EQ(TVKgetvarbyname(h, "x_20", &x20), 0);
    ASSERT_EQ(TVKgetvarbyname(h, "x_22", &x22), 0);
    ASSERT_EQ(TVKgetconstrbyname(h, "COVER_0", &c0), 0);
    scenarios(4);
    set(1, "ScenNUB", x8, 0.0);
    set(2, "ScenNRHS", c0, 2.0);
    set(3, "ScenNUB", x20, 0.0);
    set(3, "ScenNUB", x22, 0.0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    listen();
  }
  static constexpr double OPT[4] = {117, 128, 127, 141};

  // x within the bounds, integrality and rows of scenario s, as the base
  // model and its scenario attributes give them.
  void expectfeasible(int s, const std::vector<double> &x) {
    int n = 0, m = 0;
    ASSERT_EQ(TVKgetintattr(h, "NumVars", &n), 0);
    ASSERT_EQ(TVKgetintattr(h, "NumConstrs", &m), 0);
    std::vector<double> lb(static_cast<size_t>(n)), ub(lb), slb(lb), sub(lb), rhs(static_cast<size_t>(m)), srhs(rhs);
    std::vector<char> sense(static_cast<size_t>(m)), vt(static_cast<size_t>(n));
    ASSERT_EQ(TVKsetintparam(menv(), "ScenarioNumber", s), 0);
    ASSERT_EQ(TVKgetdblattrarray(h, "LB", 0, n, lb.data()), 0);
    ASSERT_EQ(TVKgetdblattrarray(h, "UB", 0, n, ub.data()), 0);
    ASSERT_EQ(TVKgetdblattrarray(h, "ScenNLB", 0, n, slb.data()), 0);
    ASSERT_EQ(TVKgetdblattrarray(h, "ScenNUB", 0, n, sub.data()), 0);
    ASSERT_EQ(TVKgetcharattrarray(h, "VType", 0, n, vt.data()), 0);
    ASSERT_EQ(TVKgetdblattrarray(h, "RHS", 0, m, rhs.data()), 0);
    ASSERT_EQ(TVKgetdblattrarray(h, "ScenNRHS", 0, m, srhs.data()), 0);
    ASSERT_EQ(TVKgetcharattrarray(h, "Sense", 0, m, sense.data()), 0);
    for (int j = 0; j < n; j++) {
      size_t c = static_cast<size_t>(j);
      double l = slb[c] < 1e100 ? slb[c] : lb[c], u = sub[c] < 1e100 ? sub[c] : ub[c];
      EXPECT_GE(x[c], l - 1e-6) << "scenario " << s << " column " << j;
      EXPECT_LE(x[c], u + 1e-6) << "scenario " << s << " column " << j;
      if (vt[c] != 'C') {
        EXPECT_NEAR(x[c], std::round(x[c]), 1e-6) << "scenario " << s << " column " << j;
      }
    }
    for (int i = 0; i < m; i++) {
      Row r = readrow(h, i);
      double b = srhs[static_cast<size_t>(i)] < 1e100 ? srhs[static_cast<size_t>(i)] : rhs[static_cast<size_t>(i)];
      double a = 0;
      for (const auto &[j, v] : r.coef) a += v * x[static_cast<size_t>(j)];
      if (r.sense != '>') {
        EXPECT_LE(a, b + 1e-6) << "scenario " << s << " row " << i;
      }
      if (r.sense != '<') {
        EXPECT_GE(a, b - 1e-6) << "scenario " << s << " row " << i;
      }
    }
  }
  double objective(const std::vector<double> &x) {
    std::vector<double> c(x.size());
    EXPECT_EQ(TVKgetdblattrarray(h, "Obj", 0, static_cast<int>(c.size()), c.data()), 0);
    double z = 0;
    for (size_t j = 0; j < x.size(); j++) z += c[j] * x[j];
    return z;
  }
};

TEST_F(SetCover, EachIndicatorSelectsItsScenario) {
  ASSERT_EQ(build(), 0);
  const tvk::ProblemData *pd = scen()->pdata;
  // No switches: 60 columns and 4 indicators; the 40 rows, bound rows for
  // x_8, x_20, x_22 and the selection row.
  EXPECT_EQ(pd->numvars, 64);
  EXPECT_EQ(tvk::scenindicatorfirst(pd), 60);
  EXPECT_EQ(pd->numconstrs, 44);
  // Scenario 0 sets nothing: its indicator has the selection row alone.
  int nz = 0;
  ASSERT_EQ(TVKgetvars(reinterpret_cast<TVKmodel *>(scen()), &nz, nullptr, nullptr, nullptr, 60, 1), 0);
  EXPECT_EQ(nz, 1);
  for (int s = 0; s < 4; s++) {
    std::vector<double> x;
    EXPECT_NEAR(fixedoptimum(s, &x), OPT[s], 1e-6) << "scenario " << s;
    if (x.size() == 60) expectfeasible(s, x);
    EXPECT_NEAR(singleoptimum(s), OPT[s], 1e-6) << "scenario " << s;
  }
}

// A search stopped at a limit proves less than the optimum of each
// scenario; what each scenario reads as its bound must still be a bound,
// also for a scenario whose incumbent the search has not proved yet.
TEST_F(SetCover, AStoppedSolveKeepsValidBounds) {
  struct Limit {
    const char *param;
    int status;
  } limits[] = {{"SolutionLimit", TVK_SOLUTION_LIMIT}, {"NodeLimit", TVK_NODE_LIMIT}};
  for (const Limit &l : limits) {
    SCOPED_TRACE(l.param);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_EQ(TVKsetparam(menv(), l.param, "1"), 0);
    ASSERT_EQ(TVKoptimize(h), 0);
    int status = 0;
    ASSERT_EQ(TVKgetintattr(h, "Status", &status), 0);
    EXPECT_EQ(status, l.status);
    int found = 0, unproved = 0;
    for (int s = 0; s < 4; s++) {
      ASSERT_EQ(TVKsetintparam(menv(), "ScenarioNumber", s), 0);
      double val = 0, bound = 0;
      ASSERT_EQ(TVKgetdblattr(h, "ScenNObjVal", &val), 0);
      ASSERT_EQ(TVKgetdblattr(h, "ScenNObjBound", &bound), 0);
      EXPECT_LE(bound, OPT[s] + 1e-6) << "scenario " << s;
      EXPECT_LE(bound, val + 1e-6) << "scenario " << s;
      if (val < 1e100) {
        found++;
        EXPECT_GE(val, OPT[s] - 1e-6) << "scenario " << s;
        unproved += bound < val - 1e-6;
      }
    }
    EXPECT_GE(found, 1);
    EXPECT_GE(unproved, 1);
  }
}

TEST_F(SetCover, EveryScenarioIsSolved) {
  ASSERT_EQ(TVKoptimize(h), 0);
  EXPECT_EQ(logged("Solving a multi-scenario model with 4 scenarios...\n"), 1);
  int status = 0;
  ASSERT_EQ(TVKgetintattr(h, "Status", &status), 0);
  EXPECT_EQ(status, TVK_OPTIMAL);
  double best = 0;
  ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &best), 0);
  EXPECT_NEAR(best, 117, 1e-6);
  for (int s = 0; s < 4; s++) {
    SCOPED_TRACE("scenario " + std::to_string(s));
    EXPECT_EQ(logged("Scenario " + std::to_string(s) + " has been solved"), 1);
    ASSERT_EQ(TVKsetintparam(menv(), "ScenarioNumber", s), 0);
    double val = 0, bound = 0;
    ASSERT_EQ(TVKgetdblattr(h, "ScenNObjVal", &val), 0);
    ASSERT_EQ(TVKgetdblattr(h, "ScenNObjBound", &bound), 0);
    EXPECT_NEAR(val, OPT[s], 1e-6);
    EXPECT_NEAR(bound, OPT[s], 1e-6);
    std::vector<double> x(60);
    ASSERT_EQ(TVKgetdblattrarray(h, "ScenNX", 0, 60, x.data()), 0);
    expectfeasible(s, x);
    EXPECT_NEAR(objective(x), OPT[s], 1e-6);
  }
}

// While the search runs, the scenario results come from its incumbents
// and bounds; a callback records what it reads and the points are checked
// against the scenarios afterwards.
struct LiveRead {
  int scenario;
  double val, bound;
  std::vector<double> x;
};

int readscenarios(TVKmodel *m, void *, int where, void *usrdata) {
  if (where != TVK_CB_MIP && where != TVK_CB_MIPSOL && where != TVK_CB_MIPNODE) return 0;
  auto *reads = static_cast<std::vector<LiveRead> *>(usrdata);
  tvk::Model *base = reinterpret_cast<tvk::Model *>(m);
  for (int s = 0; s < 4; s++) {
    LiveRead r{s, 0, 0, std::vector<double>(60)};
    if (tvk::getscenobjval(base, s, &r.val) || tvk::getscenobjbound(base, s, &r.bound)) return 0;
    if (r.val < 1e100 && tvk::getscenx(base, s, 0, 60, nullptr, r.x.data())) r.x.clear();
    reads->push_back(std::move(r));
  }
  return 0;
}

TEST_F(SetCover, ResultsDuringTheSearchComeFromItsIncumbents) {
  std::vector<LiveRead> reads;
  ASSERT_EQ(TVKsetcallbackfunc(h, readscenarios, &reads), 0);
  ASSERT_EQ(TVKoptimize(h), 0);
  int withsolution = 0, unproved = 0;
  for (const LiveRead &r : reads) {
    SCOPED_TRACE("scenario " + std::to_string(r.scenario));
    // Before the search keeps anything a scenario reads as having nothing.
    if (r.val >= 1e100 && r.bound >= 1e100) continue;
    EXPECT_LE(r.bound, OPT[r.scenario] + 1e-6);
    EXPECT_LE(r.bound, r.val + 1e-6);
    if (r.val >= 1e100) continue;
    unproved += r.bound < r.val - 1e-6;
    EXPECT_GE(r.val, OPT[r.scenario] - 1e-6);
    ASSERT_EQ(r.x.size(), 60u);
    expectfeasible(r.scenario, r.x);
    EXPECT_NEAR(objective(r.x), r.val, 1e-6);
    withsolution++;
  }
  EXPECT_GE(withsolution, 1);
  EXPECT_GE(unproved, 1);  // reads while the search still worked on a scenario
}

}  // namespace
