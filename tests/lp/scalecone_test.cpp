// Scaling of models with second-order cones: a cone t >= ||y|| is the same
// cone in scaled terms only when all its columns share one factor, so
// every method, and every rule applied after the methods, must give the
// columns of a cone equal factors.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lpfixture.h"
#include "lp/scale.h"
#include "model/update.h"

using namespace tvk;

namespace {

using Cones = std::vector<std::vector<int>>;

// Gives the loaded data the cones, as the cone conversion leaves them.
void attachcones(Env *env, ProblemData *pd, const Cones &cones) {
  int members = 0;
  for (const auto &c : cones) members += static_cast<int>(c.size());
  pd->conebeg = envalloc<int32_t>(env, cones.size() + 1);
  pd->coneind = envalloc<int32_t>(env, static_cast<size_t>(members));
  ASSERT_NE(pd->conebeg, nullptr);
  ASSERT_NE(pd->coneind, nullptr);
  int k = 0;
  for (size_t c = 0; c < cones.size(); c++) {
    pd->conebeg[c] = k;
    for (int j : cones[c]) pd->coneind[k++] = j;
  }
  pd->conebeg[cones.size()] = k;
  pd->numcones = static_cast<int32_t>(cones.size());
  pd->conecap = pd->numcones;
  pd->conememcap = members;
}

// Two cones whose columns meet entries of very different sizes, beside
// two plain columns:
//   r0: -t0 + 0.5 a + 300 b = 0      r1: -y1 + 0.001 a = 0
//   r2: 40 y2 = 7                    r3: -8 t3 + 0.01 a = 0
//   r4: 1e4 y4 + b = 5
// cones (t0, y1, y2) and (t3, y4); columns t0 y1 y2 t3 y4 a b.
LpData spreadcones() {
  LpData d;
  d.row('=', 0);
  d.row('=', 0);
  d.row('=', 7);
  d.row('=', 0);
  d.row('=', 5);
  d.col(0, 0, 1e30, {{0, -1}});
  d.col(0, -1e30, 1e30, {{1, -1}});
  d.col(0, -1e30, 1e30, {{2, 40}});
  d.col(0, 0, 1e30, {{3, -8}});
  d.col(0, -1e30, 1e30, {{4, 1e4}});
  d.col(3, 0, 1e30, {{0, 0.5}, {1, 0.001}, {3, 0.01}});
  d.col(0.2, 0, 1e30, {{0, 300}, {4, 1}});
  return d;
}

// A cone head alone in a row of a tiny right-hand side, crossed by a tiny
// entry, and costs all at most 0.01: the rule for small singleton rows
// applies, and would scale the head without its member.
//   r0: t + 0.005 x >= 0.001     r1: y + x = 1
// cone (t, y); columns t y x.
LpData singletonhead() {
  LpData d;
  d.row('>', 0.001);
  d.row('=', 1);
  d.col(0.001, 0, 1e30, {{0, 1}});
  d.col(0.001, -1e30, 1e30, {{1, 1}});
  d.col(0.001, 0, 1, {{0, 0.005}, {1, 1}});
  return d;
}

struct ScaleCone : LpFixture {};

}  // namespace

TEST_F(ScaleCone, EveryPathGivesTheColumnsOfAConeOneFactor) {
  struct Case {
    const char *what;
    LpData (*data)();
    Cones cones;
    int mode;
    bool quadmember;  // a diagonal objective term on the member y4
    bool handover;    // saved factors, unequal on the cones, taken over
  } cases[] = {
      {"automatic", spreadcones, {{0, 1, 2}, {3, 4}}, -1, false, false},
      {"one sweep", spreadcones, {{0, 1, 2}, {3, 4}}, 1, false, false},
      {"geometric", spreadcones, {{0, 1, 2}, {3, 4}}, 2, false, false},
      {"damped", spreadcones, {{0, 1, 2}, {3, 4}}, 3, false, false},
      {"equilibration", spreadcones, {{0, 1, 2}, {3, 4}}, 4, false, false},
      {"equilibration in powers of two", spreadcones, {{0, 1, 2}, {3, 4}}, 5, false, false},
      {"cones sharing a column", spreadcones, {{0, 1}, {1, 2}, {3, 4}}, 4, false, false},
      {"small singleton row holding a head", singletonhead, {{0, 1}}, -1, false, false},
      {"diagonal objective term on a member", spreadcones, {{0, 1, 2}, {3, 4}}, -1, true, false},
      {"factors handed over", spreadcones, {{0, 1, 2}, {3, 4}}, 3, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    load(c.data());
    if (c.quadmember) {
      const int q[] = {4};
      const double v[] = {64};
      ASSERT_EQ(TVKaddqpterms(reinterpret_cast<TVKmodel *>(model), 1, q, q, v), 0);
      ASSERT_EQ(TVKupdatemodel(reinterpret_cast<TVKmodel *>(model)), 0);
    }
    attachcones(env(), pd(), c.cones);
    if (c.handover) {
      int n = pd()->numvars, m = pd()->numconstrs;
      pd()->savedscale = envalloc<double>(env(), static_cast<size_t>(n + m));
      ASSERT_NE(pd()->savedscale, nullptr);
      for (int k = 0; k < n + m; k++) pd()->savedscale[k] = std::ldexp(1.0, k % 5 - 2);
      pd()->savedscalelen = n + m;
      pd()->savedobjscale = 1.0;
    }
    ASSERT_EQ(scalemodel(model, c.mode), 0);
    ASSERT_NE(pd()->colscale, nullptr);
    const double *f = pd()->colscale;
    for (const auto &cone : c.cones)
      for (int j : cone) EXPECT_EQ(f[j], f[cone[0]]) << "column " << j << " of the cone of column " << cone[0];
  }
}

// Equilibration still evens out the plain columns: with cones tied it
// treats each cone as one column, it does not stop scaling the model.
TEST_F(ScaleCone, EquilibrationScalesTheConesAsBlocks) {
  load(spreadcones());
  attachcones(env(), pd(), {{0, 1, 2}, {3, 4}});
  ASSERT_EQ(scalemodel(model, 4), 0);
  const double *f = pd()->colscale;
  // The cone (t3, y4) meets entries 8 and 1e4: one factor well below 1.
  EXPECT_LT(f[3], 0.1);
  // The largest scaled entry of every cone's block of columns is near 1.
  auto blockmax = [&](std::vector<int> cols) {
    double big = 0;
    for (int j : cols)
      for (int64_t k = pd()->vbeg[j]; k < pd()->vbeg[j] + pd()->vlen[j]; k++) big = std::max(big, std::fabs(pd()->vval[k]));
    return big;
  };
  EXPECT_NEAR(blockmax({0, 1, 2}), 1.0, 0.05);
  EXPECT_NEAR(blockmax({3, 4}), 1.0, 0.05);
}
