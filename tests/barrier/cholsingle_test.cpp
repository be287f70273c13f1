// The choice of single precision before the first factorisation.
#include "cholfixture.h"

namespace tvktest {
namespace {

struct SingleChoice {
  double ops, formops, nz, matnz;
  int quickstart, pureqcp, dense, gpu;
  int expected;
};

class SingleRule : public CholFixture, public ::testing::WithParamInterface<SingleChoice> {};

TEST_P(SingleRule, SizeRuleAndOverrides) {
  SingleChoice c = GetParam();
  tvk::BarrierFactor f{};
  f.factorops = c.ops;
  f.formops = c.formops;
  f.factornz = static_cast<int64_t>(c.nz);
  EXPECT_EQ(tvk::choosesingleprecision(&f, c.quickstart, c.pureqcp, c.dense, c.gpu, c.matnz), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SingleRule,
    ::testing::Values(
        // A large factorisation far above formation, factor size and matrix size.
        SingleChoice{2e10, 1e6, 1e7, 1e6, -1, 0, 0, 0, 1},
        // Not above 1e10 operations: double, unless forced.
        SingleChoice{5e9, 1e5, 1e6, 1e5, -1, 0, 0, 0, 0}, SingleChoice{1e3, 10, 10, 10, 1, 0, 0, 0, 1},
        // Forbidden for a large one.
        SingleChoice{2e10, 1e6, 1e7, 1e6, 0, 0, 0, 0, 0},
        // Each of the other size tests can keep it double.
        SingleChoice{2e10, 3e7, 1e7, 1e6, -1, 0, 0, 0, 0}, SingleChoice{2e10, 1e6, 5e7, 1e6, -1, 0, 0, 0, 0},
        SingleChoice{2e10, 1e6, 1e7, 3e7, -1, 0, 0, 0, 0},
        // Dense columns, a pure QCP and the GPU flag always keep double.
        SingleChoice{2e10, 1e6, 1e7, 1e6, 1, 0, 1, 0, 0}, SingleChoice{2e10, 1e6, 1e7, 1e6, 1, 1, 0, 0, 0},
        SingleChoice{2e10, 1e6, 1e7, 1e6, 1, 0, 0, 1, 0}));

}  // namespace
}  // namespace tvktest
