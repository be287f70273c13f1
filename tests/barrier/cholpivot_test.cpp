// The pivot rules: the raise-and-drop rule of Q matrices with and without
// diagonal adjustments, and dropped pivots of the normal equations with the
// solve's report of the discarded magnitude.
#include "cholfixture.h"

namespace tvktest {
namespace {

struct QPivotCase {
  double diagonal;    // assembled diagonal of column 0
  double below1, below2;  // its entries in rows 1 and 2
  bool adjust;        // the factor keeps diagadjust
  double pivot;       // expected pivot of column 0 (0: dropped)
  double adjustment;  // expected diagadjust of column 0
};

class QPivot : public CholFixture, public ::testing::WithParamInterface<QPivotCase> {};

TEST_P(QPivot, RaiseAndDropRule) {
  QPivotCase c = GetParam();
  Dense M(3);
  M(0, 0) = c.diagonal;
  M.setsym(1, 0, c.below1);
  M.setsym(2, 0, c.below2);
  M(1, 1) = 1.0;
  M(2, 2) = 1.0;
  makefactor(M, 1, 1, 1);  // panels of one column: column 0 is factored as assembled
  if (c.adjust) factor->diagadjust = tvk::envzalloc<double>(env, 3);
  ASSERT_EQ(tvk::numericfactor(model, nullptr, factor, &counter), 0);
  EXPECT_DOUBLE_EQ(factor->pivots[0], c.pivot);
  EXPECT_DOUBLE_EQ(factor->invpivots[0], c.pivot == 0.0 ? 0.0 : 1.0 / c.pivot);
  if (c.adjust) {
    EXPECT_DOUBLE_EQ(factor->diagadjust[0], c.adjustment);
  }
  // The later columns see the raised pivot: M(1,1) - L(1,0)^2 D.
  double l1 = c.pivot == 0.0 ? 0.0 : c.below1 / c.pivot;
  EXPECT_NEAR(factor->pivots[1], 1.0 - l1 * l1 * c.pivot, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QPivot,
    ::testing::Values(
        // No significant entries below: -1e-6 is raised to 0 (adjustment 1e-6) and dropped.
        QPivotCase{-1e-6, 0.0, 0.0, true, 0.0, 1e-6},
        // Between -1e-10 and (1 + |g|) 1e-10: dropped, no adjustment.
        QPivotCase{-5e-11, 0.0, 0.0, true, 0.0, 0.0},
        QPivotCase{0.9e-10, 0.0, 0.0, true, 0.0, 0.0}, QPivotCase{1.5e-10, 0.0, 0.0, true, 1.5e-10, 0.0},
        // Under significant entries a zero pivot is raised to min(M^2, S).
        QPivotCase{0.0, 0.01, 0.02, true, 4e-4, 4e-4},
        // The same without diagadjust: a raise above 1e-10 is not made, so it is dropped.
        QPivotCase{0.0, 0.01, 0.02, false, 0.0, 0.0},
        // A raise to the floor 1e-10 is made even without diagadjust.
        QPivotCase{0.0, 2e-8, 0.0, false, 1e-10, 0.0},
        // A healthy pivot is kept.
        QPivotCase{2.0, 0.5, 0.25, true, 2.0, 0.0}));

}  // namespace
}  // namespace tvktest
