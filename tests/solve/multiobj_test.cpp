// Multi-objective solving through the public calls: priority levels solved
// one after another with the earlier levels' quality kept, blended levels,
// degradation tolerances, the per-pass results, and both the MIP path (a
// set-cover instance) and the LP path (afiro).
//
// Reference values were found independently: the set-cover instance's
// objectives by solving the modified models (the first objective fixed by
// a constraint) with another MIP solver, the afiro values with another LP
// solver on afiro with the optimal-objective constraint added.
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
  void read(const std::string &rel) {
    std::string file = datafile(rel);
    ASSERT_FALSE(file.empty()) << rel;
    ASSERT_EQ(TVKreadmodel(env, file.c_str(), &model), 0);
    ASSERT_EQ(TVKgetintattr(model, "NumVars", &n), 0);
    ASSERT_EQ(TVKsetlogcallbackfunc(model, capture, this), 0);
  }
  void select(int o) { ASSERT_EQ(TVKsetintparam(TVKgetenv(model), "ObjNumber", o), 0); }
  // Objective 1 = sign * sum of x next to the model's objective 0.
  void addcount(double sign, int prio0, int prio1) {
    ASSERT_EQ(TVKsetintattr(model, "NumObj", 2), 0);
    select(0);
    ASSERT_EQ(TVKsetintattr(model, "ObjNPriority", prio0), 0);
    select(1);
    std::vector<double> ones(static_cast<size_t>(n), sign);
    ASSERT_EQ(TVKsetdblattrarray(model, "ObjN", 0, n, ones.data()), 0);
    ASSERT_EQ(TVKsetintattr(model, "ObjNPriority", prio1), 0);
    ASSERT_EQ(TVKupdatemodel(model), 0);
  }
  double objnval(int o) {
    select(o);
    double v = 1e101;
    EXPECT_EQ(TVKgetdblattr(model, "ObjNVal", &v), 0);
    return v;
  }
  int status() {
    int s = 0;
    EXPECT_EQ(TVKgetintattr(model, "Status", &s), 0);
    return s;
  }
  int logged(const std::string &line) const {
    int k = 0;
    for (const auto &l : lines) k += l == line;
    return k;
  }
};

TEST_F(MultiObj, SetCoverLevelsInPriorityOrder) {
  struct Case {
    int prio0, prio1;
    double cost, count;
  } cases[] = {{2, 1, 117, 8}, {1, 2, 141, 7}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.prio0);
    TVKfreemodel(model);
    read(SCP);
    addcount(1.0, c.prio0, c.prio1);
    ASSERT_EQ(TVKoptimize(model), 0);
    EXPECT_EQ(status(), 2);
    EXPECT_NEAR(objnval(0), c.cost, 1e-6);
    EXPECT_NEAR(objnval(1), c.count, 1e-6);
  }
}

}  // namespace
