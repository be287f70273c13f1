// Whole barrier runs on public LPs with Newton systems solved iteratively:
// throughout the run (TORV_PAR_BARITERATIVE far above the iteration count)
// and for the first iterations only, on one and on four threads; the
// result is checked against the published optimum and the optimality
// conditions formed from the model data.
#include <gtest/gtest.h>

#include "barloopfixture.h"

namespace {

struct LoopCase {
  const char *name;
  int iterative;  // TORV_PAR_BARITERATIVE
  int threads;
};

class IterLoop : public bartest::BarLoop, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(IterLoop, ReachesThePublishedOptimum) {
  const LoopCase c = GetParam();
  TVKmodel *ref = readshared(std::string("netlib/") + c.name + ".mps.gz");
  if (!ref) GTEST_SKIP() << "netlib data absent";
  const double opt = optimum("netlib", c.name);
  ASSERT_FALSE(std::isnan(opt));
  // The same run with the factor alone, for the iterates it takes.
  direct(ref);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(ref), "Threads", c.threads), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(ref), "TORV_PAR_BARITERATIVE", 0), 0);
  run(ref);
  const std::vector<IterLine> factored = iterlines();

  TVKmodel *m = readshared(std::string("netlib/") + c.name + ".mps.gz");
  ASSERT_NE(m, nullptr);
  direct(m);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "Threads", c.threads), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "TORV_PAR_BARITERATIVE", c.iterative), 0);
  const bartest::UserLp d = bartest::userlp(m);
  bartest::RunResult r = run(m);
  expectoptimal(d, r, opt, 1e-7);
  // The iterative solves move the first iterates away from the factored run's.
  const std::vector<IterLine> its = iterlines();
  ASSERT_GE(its.size(), 2u) << log();
  ASSERT_GE(factored.size(), 2u);
  EXPECT_NE(its[1].pobj, factored[1].pobj) << "the first iteration did not use the iterative solve";
}

INSTANTIATE_TEST_SUITE_P(Netlib, IterLoop,
                         ::testing::Values(LoopCase{"afiro", 1000, 1}, LoopCase{"sc50a", 1000, 4},
                                           LoopCase{"adlittle", 1000, 2}, LoopCase{"share2b", 5, 1},
                                           LoopCase{"sc105", 1000, 4}, LoopCase{"israel", 4, 2},
                                           LoopCase{"blend", 3, 1}),
                         [](const auto &info) {
                           return std::string(info.param.name) + "_T" + std::to_string(info.param.iterative) + "_P" +
                                  std::to_string(info.param.threads);
                         });

}  // namespace
