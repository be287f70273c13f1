// Small models with one general constraint of each kind, solved with the
// default parameters: the optimum must match the one solved by hand (and
// confirmed on a hand-written MIP form, the .mip.lp file beside each model),
// and the solution must satisfy the constraint itself.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/gceval.h"
#include "model/model.h"
#include "torvek_c.h"

namespace {

struct Entry {
  std::string name;
  double optimum;
};

std::vector<Entry> readtable() {
  std::vector<Entry> out;
  std::ifstream in(TVK_TEST_DATA "/gc/optima.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Entry e;
    fields >> e.name >> e.optimum;
    out.push_back(e);
  }
  return out;
}

// The function kinds are approximated: their solutions satisfy the
// piecewise-linear relation, not f itself.
bool approximated(const std::string &name) {
  return name == "exp" || name == "sin" || name == "pow" || name == "tan";
}

TEST(GcTable, EveryKindReachesItsOptimum) {
  std::vector<Entry> table = readtable();
  ASSERT_GE(table.size(), 19u);
  TVKenv *env = nullptr;
  ASSERT_EQ(TVKloadenv(&env, nullptr), 0);
  ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
  for (const Entry &e : table) {
    SCOPED_TRACE(e.name);
    TVKmodel *m = nullptr;
    std::string path = std::string(TVK_TEST_DATA) + "/gc/" + e.name + ".lp";
    ASSERT_EQ(TVKreadmodel(env, path.c_str(), &m), 0);
    EXPECT_EQ(TVKoptimize(m), 0) << TVKgeterrormsg(env);
    int status = 0;
    EXPECT_EQ(TVKgetintattr(m, "Status", &status), 0);
    EXPECT_EQ(status, TVK_OPTIMAL);
    double obj = 0;
    if (status == TVK_OPTIMAL) {
      EXPECT_EQ(TVKgetdblattr(m, "ObjVal", &obj), 0);
      EXPECT_NEAR(obj, e.optimum, 1e-6 * (1 + std::fabs(e.optimum)));
      int n = 0;
      ASSERT_EQ(TVKgetintattr(m, "NumVars", &n), 0);
      std::vector<double> x(static_cast<size_t>(n));
      ASSERT_EQ(TVKgetdblattrarray(m, "X", 0, n, x.data()), 0);
      if (!approximated(e.name)) {
        double viol = 0;
        int which = -1;
        ASSERT_EQ(tvk::maxgenconstrviolation(reinterpret_cast<tvk::Model *>(m), x.data(), &viol, &which), 0);
        // A dropped constraint's resultant is recomputed by postsolve.
        bool dropped = e.name.size() > 4 && e.name.compare(e.name.size() - 4, 4, "free") == 0;
        EXPECT_LE(viol, dropped ? 1e-9 : 1e-6);
      }
    }
    TVKfreemodel(m);
  }
  TVKfreeenv(env);
}

// A local optimality target cannot take the binaries and SOS sets that the
// translation of a MAX or a piecewise-linear relation brings in.
TEST(GcTable, LocalOptimisationRefusesIntroducedDiscreteStructure) {
  struct Case {
    const char *model;
    const char *message;
  } cases[] = {{"max", "Local optimization cannot be used with discrete variables or SOS constraints"},
               {"pwljump", "PWL functions cannot be handled in local optimization"}};
  TVKenv *env = nullptr;
  ASSERT_EQ(TVKloadenv(&env, nullptr), 0);
  ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKsetintparam(env, "OptimalityTarget", 1), 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.model);
    TVKmodel *m = nullptr;
    std::string path = std::string(TVK_TEST_DATA) + "/gc/" + c.model + ".lp";
    ASSERT_EQ(TVKreadmodel(env, path.c_str(), &m), 0);
    EXPECT_EQ(TVKoptimize(m), 10016);
    EXPECT_NE(std::string(TVKgeterrormsg(env)).find(c.message), std::string::npos) << TVKgeterrormsg(env);
    TVKfreemodel(m);
  }
  TVKfreeenv(env);
}

// The presolved model of the hat y = f(x) through (0,0), (1,1), (2,0) over
// x in [0, 2], with no reductions: new columns lambda_L, lambda_1, lambda_R
// behind the model's, the x row x - lambda_1 - 2 lambda_R = 0, the y row
// y - lambda_1 = 0, the convexity row and one SOS2 set over the three.
TEST(GcTable, TheHatReadsBackAsLambdaRowsAndOneSos2) {
  TVKenv *env = nullptr;
  ASSERT_EQ(TVKloadenv(&env, nullptr), 0);
  ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKsetintparam(env, "Presolve", 0), 0);
  TVKmodel *m = nullptr, *p = nullptr;
  ASSERT_EQ(TVKreadmodel(env, TVK_TEST_DATA "/gc/hat.lp", &m), 0);
  ASSERT_EQ(TVKpresolvemodel(m, &p), 0) << TVKgeterrormsg(env);
  int rows = 0, cols = 0, sos = 0;
  ASSERT_EQ(TVKgetintattr(p, "NumConstrs", &rows), 0);
  ASSERT_EQ(TVKgetintattr(p, "NumVars", &cols), 0);
  ASSERT_EQ(TVKgetintattr(p, "NumSOS", &sos), 0);
  ASSERT_EQ(rows, 4);
  ASSERT_EQ(cols, 6);
  ASSERT_EQ(sos, 1);
  // Columns: y, x, w as read, then the three lambdas.
  const int y = 0, x = 1, l0 = 3;
  struct Entry {
    int row, col;
    double value;
  } entries[] = {{1, x, 1},      {1, l0, 0},      {1, l0 + 1, -1}, {1, l0 + 2, -2}, {2, y, 1},
                 {2, l0 + 1, -1}, {3, l0, 1},      {3, l0 + 1, 1},  {3, l0 + 2, 1}};
  for (const Entry &e : entries) {
    double v = 99;
    ASSERT_EQ(TVKgetcoeff(p, e.row, e.col, &v), 0);
    EXPECT_EQ(v, e.value) << "row " << e.row << " column " << e.col;
  }
  double rhs[4];
  char sense[4];
  ASSERT_EQ(TVKgetdblattrarray(p, "RHS", 0, 4, rhs), 0);
  ASSERT_EQ(TVKgetcharattrarray(p, "Sense", 0, 4, sense), 0);
  for (int r = 1; r < 4; r++) EXPECT_EQ(sense[r], '=');
  EXPECT_EQ(rhs[1], 0);
  EXPECT_EQ(rhs[2], 0);
  EXPECT_EQ(rhs[3], 1);
  int nummembers = 0, type = 0, beg = 0, ind[3] = {-1, -1, -1};
  double weight[3];
  ASSERT_EQ(TVKgetsos(p, &nummembers, &type, &beg, ind, weight, 0, 1), 0);
  EXPECT_EQ(type, 2);
  ASSERT_EQ(nummembers, 3);
  for (int k = 0; k < 3; k++) EXPECT_EQ(ind[k], l0 + k);
  TVKfreemodel(p);
  TVKfreemodel(m);
  TVKfreeenv(env);
}

}  // namespace
