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

}  // namespace
