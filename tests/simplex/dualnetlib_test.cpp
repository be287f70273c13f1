// The dual simplex on Netlib instances through the simplex driver: status
// optimal, the objective against the published optimum, and the
// optimality conditions checked on the unscaled model: a fast subset, and
// every instance of the set.
#include <cstdlib>

#include "../undersanitizer.h"
#include "dualfixture.h"

using namespace tvktest;

namespace {

struct NetlibCase {
  const char *name;
};

class DualNetlib : public DualTest, public ::testing::WithParamInterface<std::string> {};

void solveinstance(DualTest &t, const std::string &name, double optimum, int ratio = 1) {
  std::string path = shareddata() + "/netlib/" + name + ".mps.gz";
  tvk::Model *model = t.read(path);
  tvk::Model *fresh = t.read(path);
  ASSERT_NE(model, nullptr);
  ASSERT_NE(fresh, nullptr);
  model->env->OutputFlag = 0;
  // The dual removes its own cost shifts and perturbation before it ends.
  model->env->TORV_PAR_PRIMDUALSWITCH = 0;
  model->env->TORV_PAR_SIMPLEXPWRATIO = ratio;
  Solution s = solvedual(model);
  EXPECT_EQ(s.code, 0) << name;
  EXPECT_EQ(s.status, 2) << name;
  double err = std::fabs(s.obj - optimum) / std::max(1.0, std::fabs(optimum));
  EXPECT_LE(err, 1e-9) << name << " objective " << s.obj << " optimum " << optimum;
  if (!s.x.empty()) {
    Kkt k = checkkkt(fresh->pdata, s);
    double feastol = model->env->FeasibilityTol, opttol = model->env->OptimalityTol;
    EXPECT_LE(k.primal, feastol) << name;
    EXPECT_LE(k.dual, opttol) << name;
    double scale = 1 + std::fabs(optimum);
    EXPECT_LE(k.compl_, 1e-6 * scale) << name;
  }
  TVKfreemodel(reinterpret_cast<TVKmodel *>(model));
  TVKfreemodel(reinterpret_cast<TVKmodel *>(fresh));
}

}  // namespace

TEST_P(DualNetlib, SolvesToThePublishedOptimum) {
  auto opt = netliboptima();
  if (opt.empty()) GTEST_SKIP() << "Netlib data not found";
  ASSERT_TRUE(opt.count(GetParam()));
  solveinstance(*this, GetParam(), opt[GetParam()]);
}

// A fast subset that covers equality-heavy, boxed, degenerate, free-column
// and ranged instances.
INSTANTIATE_TEST_SUITE_P(Subset, DualNetlib,
                         ::testing::Values("afiro", "adlittle", "blend", "sc105", "share2b", "kb2", "boeing2",
                                           "recipe", "israel", "bore3d", "degen2", "scsd1", "stocfor1", "vtpbase",
                                           "forplan", "e226", "capri", "brandy", "agg", "scfxm1"));

TEST_F(DualTest, NetlibWithThePlainRatioTest) {
  auto opt = netliboptima();
  if (opt.empty()) GTEST_SKIP() << "Netlib data not found";
  for (const char *name : {"afiro", "adlittle", "sc105", "boeing1", "scfxm1", "ship04s", "e226"})
    solveinstance(*this, name, opt[name], 0);
}

TEST_F(DualTest, NetlibAll) {
  if (UNDER_SANITIZER) GTEST_SKIP() << "every instance is too slow under a sanitizer";
  auto opt = netliboptima();
  const char *only = std::getenv("TVK_NETLIB_ONLY");
  for (auto &kv : opt) {
    if (only && kv.first != only) continue;
    solveinstance(*this, kv.first, kv.second);
  }
}

namespace {

// Iterations of one dual solve of a Netlib instance whose work counter
// already holds the given work, as after a presolve; the work the solve
// added is returned in *added.
double itersafter(DualTest &t, const std::string &name, double optimum, double earlier, double *added) {
  tvk::Model *model = t.read(shareddata() + "/netlib/" + name + ".mps.gz");
  EXPECT_NE(model, nullptr);
  if (!model) return -1;
  model->env->OutputFlag = 0;
  tvk::WorkCounter work;
  tvk::workcounterinit(&work, 0);
  work.work = earlier;
  EXPECT_EQ(tvk::runsimplex(model, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &work), 0);
  Solution s = extract(model);
  EXPECT_EQ(s.status, 2) << name;
  EXPECT_LE(std::fabs(s.obj - optimum) / std::max(1.0, std::fabs(optimum)), 1e-9) << name;
  *added = work.work - earlier;
  double iters = model->solquality ? model->solquality->itercount : -1;
  TVKfreemodel(reinterpret_cast<TVKmodel *>(model));
  return iters;
}

}  // namespace

TEST_F(DualTest, PathDoesNotDependOnTheWorkDoneBefore) {
  // The refactorisation check weighs the work since the last factorisation
  // against the work of a factorisation. A factorisation whose triangular
  // phases pivot every position must measure its work from its own start,
  // not from whatever the counter held: else the work of a presolve before
  // the solve (here a counter that starts at 1e8) counts as factorisation
  // work and delays refactorisations, and the same LP takes another path.
  auto opt = netliboptima();
  if (opt.empty()) GTEST_SKIP() << "Netlib data not found";
  for (const char *name : {"25fv47", "degen2"}) {
    SCOPED_TRACE(name);
    double added0 = 0, added1 = 0;
    double it0 = itersafter(*this, name, opt[name], 0, &added0);
    double it1 = itersafter(*this, name, opt[name], 1e8, &added1);
    EXPECT_GT(it0, 0);
    EXPECT_EQ(it0, it1);
    EXPECT_NEAR(added1, added0, 1e-6 * added0);
  }
}
