// Fixing LP-optimal blocks of a relaxation: a closed block of continuous
// columns on which the duals prove the relaxation optimal is fixed at its
// values and the optimum of the model stays; blocks that a fractional
// integer column, a violated row, a wrongly signed dual or a reduced cost
// that the duals do not explain can reach stay free; a point that fails the
// whole model changes nothing.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "lp/scale.h"
#include "mip/decompfix.h"
#include "node/domain.h"
#include "rcroot.h"
#include "symmetry/symmrec.h"

namespace {

// Columns x1 x2 y1 y2 y3 x3 x4, minimised:
//   r0: x1 + x2 >= 2 (with integerx: 2 x1 + x2 >= 3, x1 integer)
//   r1: x2 + y1 <= 1
//   r2: 2 y1 + 3 y2 + 4 y3 + x3 <= 4
//   r3: x3 + x4 <= 5
// costs 1 2 -5 -4 -3 1 1; x in [0, 10], y binary. The relaxation takes
// y2 = 2/3, so r2 and r1 are affected; {r0, x1, x2} is a closed block
// (x2 reaches r1 only where raising it cannot help) and so is
// {r3, x3, x4} (x3 reaches r2 only where it sits at its best bound).
RcModel threeblocks(bool integerx) {
  RcModel g;
  g.n = 7;
  g.m = 4;
  g.vtype = integerx ? "ICBBBCC" : "CCBBBCC";
  g.c = {1, 2, -5, -4, -3, 1, 1};
  g.lb.assign(7, 0.0);
  g.ub = {10, 10, 1, 1, 1, 10, 10};
  g.a = {integerx ? 2.0 : 1.0, 1, 0, 0, 0, 0, 0,  //
         0, 1, 1, 0, 0, 0, 0,                     //
         0, 0, 2, 3, 4, 1, 0,                     //
         0, 0, 0, 0, 0, 1, 1};
  g.b = {integerx ? 3.0 : 2.0, 1, 4, 5};
  g.sense = "><<<";
  return g;
}

constexpr int X1 = 0, X2 = 1, Y1 = 2, Y2 = 3, Y3 = 4, X3 = 5, X4 = 6;

struct DecompFix : RcRootTest {
  std::vector<double> lb0, ub0;
  bool solve(const RcModel &g) {
    if (!solveroot(g)) return false;
    int nb = g.n + g.m;
    lb0.assign(tvk::getgloballb(w), tvk::getgloballb(w) + nb);
    ub0.assign(tvk::getglobalub(w), tvk::getglobalub(w) + nb);
    return true;
  }
  const tvk::NodeLpResult *res() const { return root->data->lpresult; }
  // Column j has global bounds [v, v] with v its relaxation value.
  bool fixedat(int j, double v) const {
    return tvk::getgloballb(w)[j] == v && tvk::getglobalub(w)[j] == v;
  }
  bool untouched(int j) const { return tvk::getgloballb(w)[j] == lb0[j] && tvk::getglobalub(w)[j] == ub0[j]; }
  // Optimum of the model under the current global column bounds, found
  // by brute force over the binaries with the continuous part solved as an
  // LP through the API.
  double optimum(const RcModel &g, bool global) {
    TVKmodel *h = load(g.m, g.n, g.a, g.sense.c_str(), g.b, g.c, g.lb, g.ub, g.vtype.c_str());
    if (global) {
      EXPECT_EQ(TVKsetdblattrarray(h, "LB", 0, g.n, const_cast<double *>(tvk::getgloballb(w))), 0);
      EXPECT_EQ(TVKsetdblattrarray(h, "UB", 0, g.n, const_cast<double *>(tvk::getglobalub(w))), 0);
    }
    EXPECT_EQ(TVKoptimize(h), 0);
    double z = 1e100;
    EXPECT_EQ(TVKgetdblattr(h, "ObjVal", &z), 0);
    return z;
  }
};

TEST_F(DecompFix, LpBlocksBesideAnIntegerBlockAreFixedAndTheOptimumStays) {
  for (bool integerx : {false, true}) {
    SCOPED_TRACE(integerx ? "fractional integer column in the first block" : "continuous first block");
    RcModel g = threeblocks(integerx);
    ASSERT_TRUE(solve(g));
    double before = optimum(g, false);
    const double *x = res()->x;
    ASSERT_GT(std::fabs(x[Y2] - std::round(x[Y2])), 1e-6);
    if (integerx) {
      ASSERT_GT(std::fabs(x[X1] - std::round(x[X1])), 1e-6);
    }
    std::vector<double> xr(x, x + g.n);
    ASSERT_EQ(tvk::fixbydecomp(root, nullptr, nullptr, res()->x, res()->rc, &counter), 0);
    EXPECT_TRUE(fixedat(X3, xr[X3]) && fixedat(X4, xr[X4]));
    if (integerx) {
      EXPECT_TRUE(untouched(X1) && untouched(X2));
    } else {
      EXPECT_TRUE(fixedat(X1, xr[X1]) && fixedat(X2, xr[X2]));
    }
    for (int j : {Y1, Y2, Y3}) EXPECT_TRUE(untouched(j)) << j;
    EXPECT_EQ(w->decompfixings, integerx ? 2 : 4);
    EXPECT_NEAR(optimum(g, true), before, 1e-9);
  }
}

// The record keeps the row copy between calls: a second call on the same
// matrix finds the same fixings and is charged the copy (2 per entry plus
// one per row and column) less, the check of the kept one (1 per entry)
// more; a coefficient changed in place to the other sign makes the next
// call build it again.
TEST_F(DecompFix, TheRowCopyIsKeptWhileTheMatrixStaysTheSame) {
  RcModel g = threeblocks(false);
  ASSERT_TRUE(solve(g));
  const tvk::ProblemData *pd = w->model->pdata;
  const double copywork = static_cast<double>(pd->numnz) + g.n + g.m;
  std::vector<double> lbfix, ubfix;
  auto call = [&]() {
    EXPECT_EQ(tvk::domainload(E(w), w->bounds->global, nullptr, lb0.data(), ub0.data(), &counter), 0);
    double before = counter.work;
    EXPECT_EQ(tvk::fixbydecomp(root, nullptr, nullptr, res()->x, res()->rc, &counter), 0);
    return counter.work - before;
  };
  auto fixings = [&]() {
    return std::make_pair(std::vector<double>(tvk::getgloballb(w), tvk::getgloballb(w) + g.n),
                          std::vector<double>(tvk::getglobalub(w), tvk::getglobalub(w) + g.n));
  };
  const double first = call();
  const auto fixed = fixings();
  EXPECT_TRUE(fixedat(X3, res()->x[X3]) && fixedat(X1, res()->x[X1]));
  const double again = call();
  EXPECT_EQ(fixings(), fixed);
  EXPECT_NEAR(first - again, copywork, 1e-9);
  // x4 in r3, flipped in place and back: the call in between rebuilt the
  // copy for the flipped sign, so the one after builds it once more.
  int64_t e = pd->vbeg[X4];
  ASSERT_EQ(pd->vind[e], 3);
  pd->vval[e] = -pd->vval[e];
  call();
  pd->vval[e] = -pd->vval[e];
  EXPECT_NEAR(call(), first, 1e-9);
  EXPECT_EQ(fixings(), fixed);
}

// Changes to the solved vectors (point: columns then slacks; dual: reduced
// costs then duals) and which of the two continuous blocks still get fixed.
struct Mutation {
  const char *what;
  void (*apply)(std::vector<double> &point, std::vector<double> &dual);
  bool first, second;
};

const Mutation mutations[] = {
    {"as solved", [](std::vector<double> &, std::vector<double> &) {}, true, true},
    {"r3 violated", [](std::vector<double> &p, std::vector<double> &) { p[7 + 3] = -0.1; }, true, false},
    // A '<' row with a negative dual cannot certify a block, even when
    // the reduced costs agree with it.
    {"r3 dual negative",
     [](std::vector<double> &, std::vector<double> &d) {
       d[7 + 3] = -0.5;
       d[X4] = 0.5;
     },
     true, false},
    {"x4 reduced cost unexplained", [](std::vector<double> &, std::vector<double> &d) { d[X4] += 0.5; }, true,
     false},
    // The slacks claim r0 holds, the blocks pass, but the point with the
    // fixings fails the model: nothing is applied.
    {"x1 off its row",
     [](std::vector<double> &p, std::vector<double> &) {
       p[X1] = 1.5;
       p[7 + 0] = 0;
     },
     false, false},
};

TEST_F(DecompFix, BlocksReachedByTroubleStayFree) {
  RcModel g = threeblocks(false);
  ASSERT_TRUE(solve(g));
  const tvk::NodeLpResult *r = res();
  for (const Mutation &mu : mutations) {
    SCOPED_TRACE(mu.what);
    ASSERT_EQ(tvk::domainload(E(w), w->bounds->global, nullptr, lb0.data(), ub0.data(), &counter), 0);
    std::vector<double> point(r->x, r->x + g.n + g.m), dual(r->rc, r->rc + g.n + g.m);
    ASSERT_NEAR(dual[7 + 3], 0.0, 1e-9);
    mu.apply(point, dual);
    ASSERT_EQ(tvk::fixbydecomp(root, nullptr, nullptr, point.data(), dual.data(), &counter), 0);
    EXPECT_EQ(fixedat(X1, r->x[X1]) && fixedat(X2, r->x[X2]), mu.first);
    EXPECT_EQ(fixedat(X3, r->x[X3]) && fixedat(X4, r->x[X4]), mu.second);
    if (!mu.first) {
      EXPECT_TRUE(untouched(X1) && untouched(X2));
    }
    if (!mu.second) {
      EXPECT_TRUE(untouched(X3) && untouched(X4));
    }
  }
}

TEST_F(DecompFix, NothingIsFixedWhileSymmetryHasGenerators) {
  RcModel g = threeblocks(false);
  ASSERT_TRUE(solve(g));
  w->symmetry = tvk::newsymmetryrec(E(w), 1, 1, 0, 2, 0, g.n);
  ASSERT_NE(w->symmetry, nullptr);
  ASSERT_EQ(tvk::fixbydecomp(root, nullptr, nullptr, res()->x, res()->rc, &counter), 0);
  for (int j = 0; j < g.n; j++) EXPECT_TRUE(untouched(j)) << j;
  EXPECT_EQ(w->decompfixings, 0);
}

// The relaxation's LP model scaled: the vectors handed over in its scaled
// space give the fixings of the unscaled call.
TEST_F(DecompFix, ScaledLpModelGivesTheFixingsOfTheModel) {
  RcModel g = threeblocks(false);
  // Badly scaled rows make the factors differ from 1.
  for (int j = 0; j < g.n; j++) g.a[static_cast<size_t>(3) * g.n + j] *= 1024;
  g.b[3] *= 1024;
  for (int j = 0; j < g.n; j++) g.a[j] /= 64;
  g.b[0] /= 64;
  ASSERT_TRUE(solve(g));
  const tvk::NodeLpResult *r = res();
  std::vector<double> xr(r->x, r->x + g.n);
  ASSERT_EQ(tvk::fixbydecomp(root, nullptr, nullptr, r->x, r->rc, &counter), 0);
  std::vector<double> lb1(tvk::getgloballb(w), tvk::getgloballb(w) + g.n);
  std::vector<double> ub1(tvk::getglobalub(w), tvk::getglobalub(w) + g.n);
  EXPECT_TRUE(fixedat(X3, xr[X3]) && fixedat(X1, xr[X1]));
  tvk::Model *lp = relax->lpmodel;
  tvk::ProblemData *pd = lp->pdata;
  ASSERT_EQ(pd->numconstrs, g.m);
  ASSERT_TRUE(pd->colscale && pd->rowscale && pd->scaled == 1);
  bool unit = true;
  for (int i = 0; i < g.m; i++) unit = unit && pd->rowscale[i] == 1;
  ASSERT_FALSE(unit);
  // Start over from the bounds before the first call.
  ASSERT_EQ(tvk::domainload(E(w), w->bounds->global, nullptr, lb0.data(), ub0.data(), &counter), 0);
  std::vector<double> v(r->x, r->x + 2 * (g.n + g.m));
  tvk::scalesol(lp, v.data(), v.data() + g.n, v.data() + g.n + g.m, v.data() + 2 * g.n + g.m);
  ASSERT_EQ(tvk::fixbydecomp(root, nullptr, lp, v.data(), v.data() + g.n + g.m, &counter), 0);
  for (int j = 0; j < g.n; j++) {
    EXPECT_NEAR(tvk::getgloballb(w)[j], lb1[j], 1e-9) << j;
    EXPECT_NEAR(tvk::getglobalub(w)[j], ub1[j], 1e-9) << j;
  }
}

// nfix one-column blocks x <= 5 (x continuous at 0, cost 1), the first
// nlinked of them also in a row of fractional binaries, beside pairs of
// binaries 2 z + 2 z' <= 3 (cost -1) that the relaxation leaves fractional;
// ncols columns in all.
RcModel manyblocks(int ncols, int nfix, int nlinked) {
  RcModel g;
  int pairs = (ncols - nfix) / 2;
  g.n = ncols;
  g.m = nfix + pairs;
  g.a.assign(static_cast<size_t>(g.n) * g.m, 0.0);
  for (int j = 0; j < nfix; j++) {
    g.vtype += 'C';
    g.c.push_back(1);
    g.lb.push_back(0);
    g.ub.push_back(10);
    g.a[static_cast<size_t>(j) * g.n + j] = 1;
    g.b.push_back(5);
    g.sense += '<';
  }
  for (int p = 0; p < pairs; p++) {
    int i = nfix + p, z = nfix + 2 * p;
    for (int t = 0; t < 2; t++) {
      g.vtype += 'B';
      g.c.push_back(-1);
      g.lb.push_back(0);
      g.ub.push_back(1);
      g.a[static_cast<size_t>(i) * g.n + z + t] = 2;
    }
    g.b.push_back(3);
    g.sense += '<';
  }
  for (int j = 0; j < nlinked; j++) g.a[static_cast<size_t>(nfix + j % pairs) * g.n + j] = 1;
  return g;
}

// The restart asked for and whether the root applies the fixings follow
// the number of fixed and of linked columns.
TEST_F(DecompFix, FixingCountsDecideRestartAndRootApplication) {
  struct Case {
    int ncols, nfix, nlinked, reason;
    bool applied;
  } cases[] = {
      {200, 170, 0, 3, true},  // more than 80 % fixed
      {200, 60, 3, 1, true},   // many fixed, more than 1 % of them linked
      {200, 60, 2, 0, false},  // too few linked: neither restart nor fixing
      {200, 8, 8, 0, true},    // few fixed, nearly all linked
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.nfix << " fixed, " << c.nlinked << " linked");
    RcModel g = manyblocks(c.ncols, c.nfix, c.nlinked);
    ASSERT_TRUE(solve(g));
    ASSERT_EQ(w->restartlevel, 0);
    for (int j = c.nfix; j < g.n; j += 2) {
      const double *x = res()->x;
      ASSERT_TRUE(std::fabs(x[j] - std::round(x[j])) > 1e-6 || std::fabs(x[j + 1] - std::round(x[j + 1])) > 1e-6);
    }
    ASSERT_EQ(tvk::fixbydecomp(root, nullptr, nullptr, res()->x, res()->rc, &counter), 0);
    EXPECT_EQ(w->restartlevel, c.reason);
    int fixed = 0;
    for (int j = 0; j < c.nfix; j++) fixed += fixedat(j, 0.0);
    EXPECT_EQ(fixed, c.applied ? c.nfix : 0);
    for (int j = c.nfix; j < g.n; j++) EXPECT_TRUE(untouched(j)) << j;
  }
}

}  // namespace
