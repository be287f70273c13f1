// The record's classification of quadratic rows at set-up: the special-form
// code of each row and the binary that switches each column, which the
// cuts of those forms read. The record classifies without rewriting: a
// switched square keeps its form y >= q x^2 (normalised), it is not turned
// into its perspective.
#include <vector>

#include "mipfixture.h"
#include "presolve/miqcpforms.h"

namespace {

// Columns x (continuous, [0, 10]), y ([0, 100]), b (binary), u, v
// (integer, [0, 5]); row x <= 10 b.
struct QcForms : MipTest {
  static constexpr int X = 0, Y = 1, B = 2, U = 3, V = 4;
  TVKmodel *build() {
    TVKmodel *h = load(1, 5, {1, 0, -10, 0, 0}, "<", {0}, {}, {}, {10, 100, 1, 5, 5}, "CCBII");
    // 3 x^2 - 6 y <= 0: a switched square.
    int ly = Y;
    double my = -6, q3 = 3;
    int xx = X;
    EXPECT_EQ(TVKaddqconstr(h, 1, &ly, &my, 1, &xx, &xx, &q3, '<', 0.0, nullptr), 0);
    // -2 u v <= -4: a product bound u v >= 2 on integers.
    int pu = U, pv = V;
    double m2 = -2;
    EXPECT_EQ(TVKaddqconstr(h, 0, nullptr, nullptr, 1, &pu, &pv, &m2, '<', -4.0, nullptr), 0);
    // u^2 + v^2 + x^2 <= 30: three quadratic terms, never coded.
    int r3[3] = {U, V, X};
    double o3[3] = {1, 1, 1};
    EXPECT_EQ(TVKaddqconstr(h, 0, nullptr, nullptr, 3, r3, r3, o3, '<', 30.0, nullptr), 0);
    EXPECT_EQ(TVKupdatemodel(h), 0);
    return h;
  }
};

TEST_F(QcForms, SetUpFillsCodesAndSwitchesWithoutRewriting) {
  tvk::MipWork *w = record(build());
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(tvk::classifyqcforms(w, nullptr), 0);
  ASSERT_NE(w->qcspecial, nullptr);
  ASSERT_NE(w->qclinked, nullptr);
  EXPECT_EQ(w->qcspecial[0], tvk::QCFORM_SWITCHEDSQUARE);
  EXPECT_EQ(w->qcspecial[1], tvk::QCFORM_PRODUCTBOUND);
  EXPECT_EQ(w->qcspecial[2], tvk::QCFORM_NONE);
  const std::vector<int> linked(w->qclinked, w->qclinked + 5);
  EXPECT_EQ(linked, (std::vector<int>{B, -1, -1, -1, -1}));
  // The first row is normalised to 0.5 x^2 - y <= 0 and keeps its linear
  // term on y: no perspective rewrite into b y.
  const tvk::ProblemData *pd = w->model->pdata;
  ASSERT_EQ(pd->numqconstrs, 3);
  ASSERT_EQ(pd->qcqbeg[1] - pd->qcqbeg[0], 1);
  ASSERT_EQ(pd->qclbeg[1] - pd->qclbeg[0], 1);
  EXPECT_EQ(pd->qclind[pd->qclbeg[0]], Y);
  EXPECT_DOUBLE_EQ(pd->qclval[pd->qclbeg[0]], -1.0);
  EXPECT_DOUBLE_EQ(pd->qcqval[pd->qcqbeg[0]], 0.5);
}

// A model without quadratic rows leaves both arrays unset.
TEST_F(QcForms, NoQuadraticRowsNoArrays) {
  tvk::MipWork *w = record(load(1, 2, {1, -10}, "<", {0}, {}, {}, {10, 1}, "CB"));
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(tvk::classifyqcforms(w, nullptr), 0);
  EXPECT_EQ(w->qcspecial, nullptr);
  EXPECT_EQ(w->qclinked, nullptr);
}

}  // namespace
