// The dependency levels of L and of its transpose that the level-bucket
// solves read: every step one above the highest step whose column (row)
// of L reaches it, 0 when none does; the height is the largest level and
// the level starts count the steps of lower levels. Checked on random
// bases against those definitions, computed here from the stored factor.
#include <algorithm>

#include "lpfixture.h"

using namespace tvk;
using namespace tvktest;

namespace {

struct LevelCase {
  int m;
  double density;
  unsigned seed;
};

class Levels : public FactorLp, public ::testing::WithParamInterface<LevelCase> {
 protected:
  // Levels from the definition: the steps in the order given, each passing
  // its level plus one to the steps its entries [start[k], start[k + 1]) list.
  static std::vector<int> expected(int m, const int64_t *start, const int32_t *idx, bool backward) {
    std::vector<int> lev(m, 0);
    for (int t = 0; t < m; t++) {
      int k = backward ? m - 1 - t : t;
      for (int64_t e = start[k]; e < start[k + 1]; e++) lev[idx[e]] = std::max(lev[idx[e]], lev[k] + 1);
    }
    return lev;
  }
  static void check(int m, const int32_t *lev, const int32_t *levstart, int height, const std::vector<int> &want,
                    const char *what) {
    int h = 0;
    for (int i = 0; i < m; i++) {
      ASSERT_EQ(lev[i], want[i]) << what << " level of step " << i;
      h = std::max(h, want[i]);
    }
    EXPECT_EQ(height, h) << what;
    EXPECT_GT(h, 1) << what << ": the basis should give a chain of several levels";
    for (int l = 0; l <= h; l++) {
      int below = 0;
      for (int i = 0; i < m; i++) below += want[i] < l;
      EXPECT_EQ(levstart[l], below) << what << " start of level " << l;
    }
  }
};

TEST_P(Levels, MatchTheirDefinition) {
  LevelCase c = GetParam();
  setmatrix(c.m, randomcolumns(c.m, c.m, c.density, c.seed));
  ASSERT_EQ(factor(structurals(c.m)), 0);
  const LuFactor *f = lp.lufactor;
  ASSERT_GE(f->lheight, 0) << "levels are computed for this size";
  ASSERT_GT(f->lcolstart[c.m] - f->lcolstart[0], 0);
  check(c.m, f->llevel, f->llevelstart, f->lheight, expected(c.m, f->lcolstart, f->lcolidx, false), "L");
  check(c.m, f->ltlevel, f->ltlevelstart, f->ltheight, expected(c.m, f->lrowstart, f->lrowidx, true), "L^T");
}

INSTANTIATE_TEST_SUITE_P(Table, Levels,
                         ::testing::Values(LevelCase{300, 0.004, 41}, LevelCase{400, 0.005, 42},
                                           LevelCase{600, 0.003, 43}));

}  // namespace
