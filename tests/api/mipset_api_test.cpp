// The shared MIP set (folder mip of the shared data) solved with default
// parameters on one and on four threads, each model against its known
// value in optima.tsv: an optimum within the MIP gap of the known one, a
// bound never past it, a solution that meets every bound, row and
// integrality in the model's own data and is worth the reported objective;
// the integer-infeasible models infeasible. The models here solve within a
// few seconds; three of the set take longer (A-1, etDecsi,
// nursesched-sprint02) and are left out. Under a sanitizer only the models
// that solve within a fraction of a second run.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../quietenv.h"
#include "hostmodel.h"
#include "modelcheck.h"
#include "torvek_c.h"

namespace {

struct Instance {
  const char *name;
  bool slow;  // takes more than a few tenths of a second
};

const Instance SET[] = {
    {"2171", false},
    {"atm_5_10_1", false},
    {"bpc_n15_c100_sd137_bipartite_uniform", true},
    {"bpc_n25_c200_sd137_clique_uniform", true},
    {"bppc8-02", true},
    {"enlight8", true},
    {"fcnf_grid_5x5_fixedheavy", false},
    {"fcnf_layered_continuous_loose", false},
    {"fcnf_random_n20_d4_tight", false},
    {"infeasible-mip0", false},
    {"infeasible-mip1", false},
    {"issue-2173", false},
    {"issue-2204", false},
    {"issue-2290", false},
    {"issue-2402", false},
    {"issue-2446", false},
    {"issue-2874-3", false},
    {"j3041_1", true},
    {"jssp_ft06", false},
    {"mis_n40_sd137_planar_uniform", false},
    {"p01", false},
    {"qap_n6_s137_hub_euclidean", true},
    {"qap_n6_s42_uniform_grid", true},
    {"qap_n7_s42_uniform_euclidean", true},
    {"scp_e40_s60_sd137_sparse", false},
    {"scp_e50_s80_sd42_dense", false},
    {"sp150x300d", false},
    {"spp_e50_s80_sd137_scheduling", false},
    {"sprt_e30_s60_sd42_uniform", false},
    {"sprt_e40_s80_sd137_overlapping", false},
    {"steiner_geom20_r35_t5", false},
    {"steiner_sparse25_p025_t6", true},
    {"sudoku", false},
    {"upms_n7_m3_int_wct_s137", true},
    {"upms_n8_m2_int_cmax_s42", true},
    {"upms_n8_m3_frac_cmax_s42", true},
    {"upms_n8_m3_int_wct_s42", true},
    {"yue20013.1.150", true},
};

// The known values of optima.tsv by name: the objective as written, or
// "infeasible".
std::map<std::string, std::string> knownvalues() {
  std::map<std::string, std::string> out;
  std::string path = shareddatafile("mip", "optima.tsv");
  if (path.empty()) return out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, value;
    if (std::getline(fields, name, '\t') && std::getline(fields, value, '\t')) out[name] = value;
  }
  return out;
}

struct Case {
  Instance instance;
  int threads;
};

struct MipSet : tvktest::QuietEnv, ::testing::WithParamInterface<Case> {
  TVKmodel *model = nullptr;
  void TearDown() override {
    TVKfreemodel(model);
    QuietEnv::TearDown();
  }
  double dbl(const char *name) {
    double v = NAN;
    EXPECT_EQ(TVKgetdblattr(model, name, &v), 0) << name;
    return v;
  }
  double param(const char *name) {
    double v = NAN;
    EXPECT_EQ(TVKgetdblparam(TVKgetenv(model), name, &v), 0) << name;
    return v;
  }
};

TEST_P(MipSet, SolvesToItsKnownValue) {
  const Case &c = GetParam();
  if (c.instance.slow && UNDER_SANITIZER) GTEST_SKIP() << "too slow under a sanitizer";
  std::map<std::string, std::string> known = knownvalues();
  std::string file = shareddatafile("mip", std::string(c.instance.name) + ".mps.gz");
  if (known.empty() || file.empty()) GTEST_SKIP() << "the shared MIP set is not here";
  ASSERT_TRUE(known.count(c.instance.name)) << c.instance.name;
  ASSERT_EQ(TVKreadmodel(env, file.c_str(), &model), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(model), "Threads", c.threads), 0);
  ASSERT_EQ(TVKoptimize(model), 0) << TVKgetmerrormsg(model);
  int status = 0;
  ASSERT_EQ(TVKgetintattr(model, "Status", &status), 0);
  const std::string &value = known[c.instance.name];
  if (value == "infeasible") {
    EXPECT_EQ(status, TVK_INFEASIBLE);
    return;
  }
  ASSERT_EQ(status, TVK_OPTIMAL);
  double optimum = std::stod(value);
  tvktest::ModelData d = tvktest::readmodeldata(model);
  std::vector<double> x(d.n);
  ASSERT_EQ(TVKgetdblattrarray(model, "X", 0, d.n, x.data()), 0);
  // The solution from the model's own data.
  tvktest::Violations v = tvktest::primalviolations(d, x);
  EXPECT_LE(v.primal, param("FeasibilityTol"));
  EXPECT_LE(v.integrality, param("IntFeasTol"));
  double obj = dbl("ObjVal"), bound = dbl("ObjBound");
  EXPECT_NEAR(tvktest::objectivevalue(d, x), obj, 1e-9 * std::max(1.0, std::fabs(obj)));
  // In minimisation terms: the known optimum (written to ten digits or
  // more) lies between the bound and the objective, which the MIP gap
  // keeps apart.
  double s = d.sense, slack = 1e-7 * std::max(1.0, std::fabs(optimum));
  double gap = std::max(param("MIPGap") * std::fabs(obj), param("MIPGapAbs"));
  EXPECT_GE(s * obj, s * optimum - slack) << "better than the optimum";
  EXPECT_LE(s * obj, s * optimum + gap + slack) << "outside the gap";
  EXPECT_LE(s * bound, s * optimum + slack) << "bound past the optimum";
}

std::vector<Case> cases() {
  std::vector<Case> out;
  for (const Instance &i : SET)
    for (int threads : {1, 4}) out.push_back({i, threads});
  return out;
}

std::string casename(const ::testing::TestParamInfo<Case> &info) {
  std::string name = info.param.instance.name;
  for (char &ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name + "_T" + std::to_string(info.param.threads);
}

INSTANTIATE_TEST_SUITE_P(Shared, MipSet, ::testing::ValuesIn(cases()), casename);

}  // namespace
