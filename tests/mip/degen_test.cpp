// Degenerate moves: over the optimal face of a relaxation they reach a
// point with fewer fractional integer columns that is still optimal and
// feasible; at the root their fixings hold at every feasible integer point
// and the node ends with the relaxation's own solution.
#include <cmath>
#include <vector>

#include "lp/sopt.h"
#include "mip/degen.h"
#include "rcroot.h"

namespace {

struct Degen : RcRootTest {
  // The root relaxation solved with the moves off, so that the calls of a
  // test start from the point the simplex found.
  bool solvebare(const RcModel &g) {
    TVKmodel *h = load(g.m, g.n, g.a, g.sense.c_str(), g.b, g.c, g.lb, g.ub, g.vtype.c_str());
    w = record(h);
    if (!w) return false;
    EXPECT_EQ(tvk::newboundset(w, nullptr), 0);
    if (!w->solpool) {
      EXPECT_EQ(tvk::newsolpool(w), 0);
    }
    if (!w->cutpool) {
      EXPECT_EQ(tvk::newcutpool(w, &w->cutpool), 0);
    }
    if (!w->cliques) {
      EXPECT_EQ(tvk::newcliquetable(&w->cliques, w, g.m, 1000), 0);
    }
    relax = relaxof(w);
    if (!relax) return false;
    root = rootof(w);
    nodes.push_back(root);
    int moves = E(w)->DegenMoves;
    E(w)->DegenMoves = 0;
    EXPECT_EQ(tvk::solverelax(&w->root, nullptr, relax, 0, -1, 0, 0, 0, nullptr, nullptr, nullptr, &counter), 0);
    E(w)->DegenMoves = moves;
    root = w->root;
    nodes.back() = root;
    return root->data->lpresult && root->data->lpresult->rc;
  }
  int nfrac() const { return root->data->lpresult->nfrac; }
};

int fractional(const RcModel &g, const double *x) {
  int f = 0;
  for (int j = 0; j < g.n; j++)
    if (g.vtype[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > 1e-6) f++;
  return f;
}

// Twelve blocks of binaries x, y and a continuous z in [0, 1] with
// x + y + z >= 1.3 and every cost 1: each block's optimum is 1.3, reached
// at (1, 0.3, 0) as well as at (1, 0, 0.3) and (0, 1, 0.3), so the
// relaxation is dual degenerate and has optimal points with integral x and
// y.
RcModel blocks(int k) {
  RcModel g;
  g.n = 3 * k;
  g.m = k;
  g.a.assign(static_cast<size_t>(g.n) * g.m, 0.0);
  for (int b = 0; b < k; b++) {
    g.vtype += "BBC";
    for (int t = 0; t < 3; t++) {
      g.a[static_cast<size_t>(b) * g.n + 3 * b + t] = -1;
      g.c.push_back(1);
      g.lb.push_back(0);
      g.ub.push_back(1);
    }
    g.b.push_back(-1.3);
    g.sense.push_back('<');
  }
  return g;
}

TEST_F(Degen, FaceMovesLeaveFewerFractionalColumnsAtTheSameOptimum) {
  const int K = 12;
  RcModel g = blocks(K);
  ASSERT_TRUE(solvebare(g));
  const double opt = 1.3 * K;
  ASSERT_NEAR(z(), opt, 1e-7);
  int before = nfrac();
  // The simplex ends at a vertex with a fractional binary in every block.
  ASSERT_GE(before, 10);
  ASSERT_EQ(tvk::rundegenmoves(root, nullptr, relax, 3, &counter), 0);
  root = w->root;
  const tvk::NodeLpResult *r = root->data->lpresult;
  ASSERT_EQ(r->lpstatus, TVK_OPTIMAL);
  ASSERT_NE(r->x, nullptr);
  EXPECT_LT(nfrac(), before);
  EXPECT_EQ(nfrac(), fractional(g, r->x));
  // Still optimal: the objective of the point, from the model's data.
  EXPECT_NEAR(g.obj(r->x), opt, 1e-7);
  EXPECT_NEAR(z(), opt, 1e-7);
  for (int j = 0; j < g.n; j++) {
    EXPECT_GE(r->x[j], g.lb[j] - 1e-9);
    EXPECT_LE(r->x[j], g.ub[j] + 1e-9);
  }
  for (int i = 0; i < g.m; i++) EXPECT_LE(g.act(i, r->x), g.b[i] + 1e-7) << "row " << i;
}

TEST_F(Degen, FaceMovesNeedTenFractionalColumnsUnlessRandom) {
  RcModel g = blocks(9);
  ASSERT_TRUE(solvebare(g));
  ASSERT_GT(nfrac(), 0);
  ASSERT_LT(nfrac(), 10);
  std::vector<double> x(root->data->lpresult->x, root->data->lpresult->x + g.n);
  double it = root->data->lpresult->itercount;
  ASSERT_EQ(tvk::rundegenmoves(root, nullptr, relax, 3, &counter), 0);
  const tvk::NodeLpResult *r = w->root->data->lpresult;
  EXPECT_EQ(r->itercount, it);
  for (int j = 0; j < g.n; j++) EXPECT_EQ(r->x[j], x[j]);
  // One random move runs whatever the count and keeps an optimal point.
  ASSERT_EQ(tvk::rundegenmoves(w->root, nullptr, relax, -1, &counter), 0);
  r = w->root->data->lpresult;
  ASSERT_EQ(r->lpstatus, TVK_OPTIMAL);
  EXPECT_NEAR(g.obj(r->x), 1.3 * 9, 1e-7);
  for (int i = 0; i < g.m; i++) EXPECT_LE(g.act(i, r->x), g.b[i] + 1e-7);
}

// min -y over an integer x in [0, 3] and y in [0, 1] with -x + y <= -0.5:
// y sits at 1 and x anywhere in [1.5, 3] is optimal. The relaxation is put
// at the vertex where the row holds x at 1.5 with a zero dual (x basic, y
// at its upper bound, the row's slack nonbasic).
TEST_F(Degen, PushMovesAColumnOfAZeroDualInequalityToTheBoundItsSlackAllows) {
  RcModel g;
  g.n = 2;
  g.m = 1;
  g.vtype = "IC";
  g.c = {0, -1};
  g.lb = {0, 0};
  g.ub = {3, 1};
  g.a = {-1, 1};
  g.b = {-0.5};
  g.sense = "<";
  ASSERT_TRUE(solvebare(g));
  int cs[2] = {0, -2}, rs[1] = {-1};
  tvk::Model *lp = relax->lpmodel;
  ASSERT_EQ(tvk::runsimplex(lp, 0, cs, rs, nullptr, nullptr, nullptr, nullptr, &counter), 0);
  ASSERT_EQ(lp->status, TVK_OPTIMAL);
  ASSERT_EQ(tvk::readrelaxsol(lp, root, &counter), 0);
  const tvk::NodeLpResult *r = root->data->lpresult;
  ASSERT_EQ(nfrac(), 1);
  ASSERT_NEAR(r->x[0], 1.5, 1e-9);
  ASSERT_NEAR(r->pi[0], 0, 1e-12);
  ASSERT_EQ(tvk::pushfraccols(root, relax, &counter), 0);
  r = w->root->data->lpresult;
  ASSERT_EQ(r->lpstatus, TVK_OPTIMAL);
  // Down is closed by the row; up to 3 it opens the row's slack.
  EXPECT_NEAR(r->x[0], 3, 1e-9);
  EXPECT_NEAR(r->x[1], 1, 1e-9);
  EXPECT_EQ(nfrac(), 0);
  EXPECT_NEAR(g.obj(r->x), -1, 1e-9);
  EXPECT_LE(g.act(0, r->x), g.b[0] + 1e-9);
}

// Small integer models with many costless columns, so that the root
// relaxation is degenerate, and two rows x0 - x1 + x2 <= 0, x1 - x2 <= 0
// that together hold x0 at 0 and both rows tight over the relaxation
// without either row alone showing it.
RcModel degenerate(uint64_t seed) {
  RcModel g = genrcmodel(seed);
  tvktest::GenRand r(seed * 7 + 3);
  for (int j = 0; j < g.n; j++)
    if (r.in(0, 2) == 0) g.c[j] = 0;
  const double pair[2][3] = {{1, -1, 1}, {0, 1, -1}};
  for (const auto &row : pair) {
    for (int j = 0; j < g.n; j++) g.a.push_back(j < 3 ? row[j] : 0.0);
    g.b.push_back(0);
    g.sense.push_back('<');
    g.m++;
  }
  return g;
}

TEST_F(Degen, RootMovesKeepEveryFeasiblePointAndRestoreTheRelaxationPoint) {
  int fixed = 0, runs = 0;
  for (uint64_t seed = 1; seed <= 60; seed++) {
    RcModel g = degenerate(seed);
    ASSERT_TRUE(solvebare(g)) << seed;
    if (root->data->lpresult->lpstatus != TVK_OPTIMAL) continue;
    std::vector<double> lb0(tvk::getgloballb(w), tvk::getgloballb(w) + g.n + g.m);
    std::vector<double> ub0(tvk::getglobalub(w), tvk::getglobalub(w) + g.n + g.m);
    std::vector<double> x(root->data->lpresult->x, root->data->lpresult->x + g.n);
    ASSERT_EQ(tvk::degenmoves(root, relax, -1, &counter), 0) << seed;
    runs++;
    root = w->root;
    const double *x1 = root->data->lpresult->x;
    for (int j = 0; j < g.n; j++) EXPECT_NEAR(x1[j], x[j], 1e-9) << "seed " << seed << " column " << j;
    const double *gl = tvk::getgloballb(w), *gu = tvk::getglobalub(w);
    for (int p = 0; p < g.n + g.m; p++)
      if (gl[p] > lb0[p] + 1e-9 || gu[p] < ub0[p] - 1e-9) fixed++;
    g.enumerate([&](const double *pt) {
      for (int j = 0; j < g.n; j++) {
        EXPECT_GE(pt[j], gl[j] - 1e-9) << "seed " << seed << " column " << j;
        EXPECT_LE(pt[j], gu[j] + 1e-9) << "seed " << seed << " column " << j;
      }
      for (int i = 0; i < g.m; i++)
        EXPECT_LE(g.b[i] - g.act(i, pt), gu[g.n + i] + 1e-9) << "seed " << seed << " row " << i;
    });
  }
  EXPECT_GT(runs, 30);
  // The models are degenerate enough that some moves prove fixings.
  EXPECT_GT(fixed, 0);
}

}  // namespace
