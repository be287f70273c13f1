// The primal simplex on small models with known answers.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "../io/netlibsolve.h"
#include "primalfixture.h"

using namespace tvktest;

namespace {

// The shared Netlib folder with a trailing '/', or "" when it is absent.
std::string netlibdir() {
  std::string d = netlibfolder();
  return d.empty() ? d : d + "/";
}

// The published optimum of an instance (NaN when it is not listed).
double optimum(const std::string &dir, const std::string &name) {
  std::map<std::string, double> opt = publishedoptima(dir);
  auto it = opt.find(name);
  return it == opt.end() ? std::nan("") : it->second;
}

TEST_F(PrimalLp, SmallModelSolves) {
  // min -x0 - 2 x1 s.t. x0 + x1 <= 4, x0 - x1 >= -2, x <= 3: optimum x = (1, 3), -7.
  LpData d;
  d.row('<', 4);
  d.row('>', -2);
  d.col(-1, 0, 3, {{0, 1}, {1, 1}});
  d.col(-2, 0, 3, {{0, 1}, {1, -1}});
  loaddata(d);
  alone();
  ASSERT_EQ(solve(), 0) << joined();
  EXPECT_EQ(status(), 2) << joined();
  PrimalSolution s = solution();
  EXPECT_NEAR(objective(s), -7, 1e-9);
  checkoptimal(s);
}

}  // namespace

// The Netlib instances every suite run solves (small ones).
class NetlibFast : public PrimalLp, public ::testing::WithParamInterface<const char *> {};

TEST_P(NetlibFast, SolvesToTheKnownOptimum) {
  std::string name = GetParam();
  std::string dir = netlibdir();
  if (!readfile(dir + name + ".mps.gz")) GTEST_SKIP() << "no data";
  alone();
  ASSERT_EQ(solve(), 0) << joined();
  ASSERT_EQ(status(), 2) << joined();
  PrimalSolution s = solution();
  double want = optimum(dir, name);
  EXPECT_NEAR(objective(s), want, 1e-9 * std::fmax(1, std::fabs(want)));
  checkoptimal(s);
}

INSTANTIATE_TEST_SUITE_P(Primal, NetlibFast, ::testing::Values("afiro", "sc50a", "sc50b", "adlittle", "blend", "kb2", "sc105", "stocfor1", "share2b", "recipe"));

// The binary128 instance on the same models.
class NetlibQuad : public PrimalLp, public ::testing::WithParamInterface<const char *> {};

TEST_P(NetlibQuad, SolvesToTheKnownOptimum) {
  std::string name = GetParam();
  std::string dir = netlibdir();
  if (!readfile(dir + name + ".mps.gz")) GTEST_SKIP() << "no data";
  alone();
  env()->Quad = 1;
  ASSERT_EQ(solve(), 0) << joined();
  ASSERT_EQ(status(), 2) << joined();
  ASSERT_EQ(lp()->precision, 1);
  PrimalSolution s = solution<tvk::quad>();
  double want = optimum(dir, name);
  EXPECT_NEAR(objective(s), want, 1e-9 * std::fmax(1, std::fabs(want)));
  checkoptimal(s);
}

INSTANTIATE_TEST_SUITE_P(Primal, NetlibQuad, ::testing::Values("afiro", "sc50b", "adlittle", "blend", "share2b"));

// Models whose phase 1 under devex met two-pivot cycles (the piecewise
// ratio test past the entering range, and the composite slope).
class NetlibDevex : public PrimalLp, public ::testing::WithParamInterface<const char *> {};

TEST_P(NetlibDevex, SolvesToTheKnownOptimum) {
  std::string name = GetParam();
  std::string dir = netlibdir();
  if (!readfile(dir + name + ".mps.gz")) GTEST_SKIP() << "no data";
  alone();
  env()->SimplexPricing = 2;
  ASSERT_EQ(solve(), 0) << joined();
  ASSERT_EQ(status(), 2) << joined();
  PrimalSolution s = solution();
  double want = optimum(dir, name);
  EXPECT_NEAR(objective(s), want, 1e-9 * std::fmax(1, std::fabs(want)));
  checkoptimal(s);
}

INSTANTIATE_TEST_SUITE_P(Primal, NetlibDevex, ::testing::Values("nesm", "pilotnov", "maros"));
