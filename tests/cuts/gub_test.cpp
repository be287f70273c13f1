// GUB cover cuts: the GUB rows a model yields, and cover cuts of knapsack
// rows whose binaries sit in GUBs, checked against every 0/1 point that
// satisfies the knapsack and the GUB rows (enumeration) and against the
// relaxation points they must cut off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../mip/mipfixture.h"
#include "../mip/mipgen.h"
#include "cuts/gub.h"
#include "cuts/cuts.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/pdata.h"
#include "node/node.h"

using namespace tvk;
using tvktest::GenMip;
using tvktest::GenRow;

namespace {

struct Cut {
  std::vector<int32_t> ind;
  std::vector<double> val;
  double rhs = 0;
  bool found() const { return !ind.empty(); }
  double lhs(const std::vector<double> &x) const {
    double s = 0;
    for (size_t k = 0; k < ind.size(); k++) s += val[k] * x[ind[k]];
    return s;
  }
};

double rowlhs(const GenRow &r, const std::vector<double> &x) {
  double s = 0;
  for (size_t k = 0; k < r.ind.size(); k++) s += r.val[k] * x[r.ind[k]];
  return s;
}

bool rowholds(const GenRow &r, const std::vector<double> &x) {
  double s = rowlhs(r, x);
  if (r.sense == '<') return s <= r.rhs + 1e-9;
  if (r.sense == '>') return s >= r.rhs - 1e-9;
  return std::fabs(s - r.rhs) <= 1e-9;
}

// The first |n| columns of g are binaries: rows only over them.
GenMip binaries(int n) {
  GenMip g;
  g.name = "gub";
  for (int j = 0; j < n; j++) g.addcol(0, 0, 1, 'B');
  return g;
}

}  // namespace

struct GubTest : MipTest {
  GubSet *gub = nullptr;
  GubCoverWork *work = nullptr;
  Env *ienv = nullptr;

  void TearDown() override {
    if (ienv) {
      freegubset(ienv, &gub);
      freegubcoverwork(ienv, &work);
    }
    MipTest::TearDown();
  }
  TVKmodel *loaded(const GenMip &g) {
    TVKmodel *h = tvktest::loadgen(env, g);
    EXPECT_NE(h, nullptr);
    if (h) owned.push_back(h);
    return h;
  }
  // The GubSet of the model of g over its own bounds and types.
  int build(const GenMip &g, const VbChoice *vb = nullptr) {
    TVKmodel *h = loaded(g);
    if (!h) return -1;
    // A new set and new working arrays, each freed through the environment
    // that made it.
    if (ienv) {
      freegubset(ienv, &gub);
      freegubcoverwork(ienv, &work);
    }
    ienv = M(h)->env;
    const ProblemData *pd = M(h)->pdata;
    return buildgubset(M(h), vb, pd->vtype, pd->lb, pd->ub, pd->rhs, &gub);
  }
  // The cover finder on the knapsack row k of g at x (working arrays made
  // for the set once).
  Cut cover(const GenMip &g, int k, const std::vector<double> &x, double minviol = 0.1) {
    Cut c;
    if (!gub) return c;
    if (!work) {
      EXPECT_EQ(newgubcoverwork(ienv, gub->n + gub->m + 1, gub->count, &work), 0);
    }
    const GenRow &r = g.rows[k];
    int len = static_cast<int>(r.ind.size());
    std::vector<int32_t> ind(len + 1);
    std::vector<double> val(len + 1);
    int cutlen = -1;
    double cutrhs = 0;
    WorkCounter wc{};
    gubcover(gub, work->gubcount, len, r.ind.data(), r.val.data(), r.rhs + 0.001, minviol, 1e-6, x.data(), work,
             &cutlen, &cutrhs, ind.data(), val.data(), &wc);
    EXPECT_GE(cutlen, 0);
    // The scratch comes back clean for the next row.
    for (int j = 0; j < work->npos; j++) EXPECT_EQ(work->dense[j], 0.0) << "column " << j;
    for (int q = 0; q < work->ngub; q++) EXPECT_EQ(work->gubcount[q], 0) << "GUB " << q;
    if (cutlen > 0) {
      EXPECT_GT(wc.work, 0.0);
      c.ind.assign(ind.begin(), ind.begin() + cutlen);
      c.val.assign(val.begin(), val.begin() + cutlen);
      c.rhs = cutrhs;
    }
    return c;
  }
  // Every 0/1 point over the first nb columns that satisfies all rows of
  // g keeps the cut (the integer optimum of any objective among them);
  // the number of those points.
  int checkvalid(const GenMip &g, int nb, const Cut &c, const std::string &what) {
    std::vector<double> x(g.cols(), 0.0);
    int feasible = 0;
    for (uint32_t bits = 0; bits < (1u << nb); bits++) {
      for (int j = 0; j < nb; j++) x[j] = (bits >> j) & 1u;
      bool ok = true;
      for (const GenRow &r : g.rows) ok = ok && rowholds(r, x);
      if (!ok) continue;
      feasible++;
      EXPECT_LE(c.lhs(x), c.rhs + 1e-9) << what << ": the cut removes the feasible point " << bits;
    }
    return feasible;
  }
};

// ---- The GUB rows of a model ----------------------------------------------------

TEST_F(GubTest, ClassifiesRowsByTheirNonFixedEntries) {
  // Columns 0-5 binaries, 6 continuous with a variable bound in the choice,
  // 7 continuous without one, 8 a binary fixed at 1.
  GenMip g = binaries(6);
  g.addcol(0, 0, 10, 'C');
  g.addcol(0, 0, 10, 'C');
  g.addcol(0, 1, 1, 'B');
  struct Case {
    GenRow row;
    int cls;
    const char *what;
  };
  std::vector<Case> cases = {
      {{{0, 1, 2}, {1, 1, 1}, '<', 1}, GUB_ROW, "set packing"},
      {{{0, 1, 2}, {1, 1, 1}, '=', 1}, GUB_ROW, "set partitioning"},
      {{{0, 1, 2}, {-1, -1, -1}, '>', -1}, GUB_ROW, "set packing given as >="},
      {{{0, 1, 2}, {1, -1, 1}, '<', 0}, GUB_ROW, "a -1 entry: rhs 0 + one -1 entry = 1"},
      {{{0, 1, 2}, {1, -1, 1}, '<', 1}, GUB_OTHER, "a -1 entry with rhs 1"},
      {{{0, 1, 2}, {1, 1, 1}, '<', 2}, GUB_OTHER, "cardinality 2"},
      {{{0}, {1}, '<', 1}, GUB_OTHER, "a single binary"},
      {{{0, 1, 8}, {1, 1, 1}, '<', 2}, GUB_ROW, "a fixed column moves into the rhs"},
      {{{0, 8}, {1, 1}, '<', 1}, GUB_OTHER, "one binary left beside a fixed one"},
      {{{0, 1, 2}, {3, 2, 4}, '<', 5}, GUB_KNAPSACK, "knapsack"},
      {{{0, 1, 6}, {1, 1, 2}, '<', 3}, GUB_KNAPSACK, "+1 binaries and a column with a variable bound"},
      {{{0, 1, 7}, {3, 2, 1}, '<', 5}, GUB_KNAPSACKU, "knapsack and a column without a variable bound"},
      {{{0, 1, 7}, {1, 1, 1}, '<', 1}, GUB_OTHER, "+1 binaries and a column without a variable bound only"},
      {{{0, 7}, {3, 1}, '<', 3}, GUB_OTHER, "one other beside a column without a variable bound"},
      {{{6, 7}, {1, 1}, '<', 3}, GUB_OTHER, "one other, no binary"},
      {{{8}, {1}, '<', 1}, GUB_OTHER, "only fixed entries"},
  };
  for (const Case &c : cases) g.rows.push_back(c.row);
  std::vector<int32_t> lbv(g.cols() + static_cast<int>(g.rows.size()), -1), ubv(lbv);
  ubv[6] = 0;  // an upper variable bound of column 6
  VbChoice vb{lbv.data(), ubv.data()};
  ASSERT_EQ(build(g, &vb), 0);
  ASSERT_NE(gub, nullptr);
  ASSERT_EQ(gub->m, static_cast<int>(cases.size()));
  int gubs = 0;
  for (size_t i = 0; i < cases.size(); i++) {
    EXPECT_EQ(gub->rowclass[i], cases[i].cls) << cases[i].what;
    gubs += cases[i].cls == GUB_ROW;
  }
  EXPECT_EQ(gub->count, gubs);
  // Without the choice, column 6 has no variable bound either.
  ASSERT_EQ(build(g, nullptr), 0);
  ASSERT_NE(gub, nullptr);
  EXPECT_EQ(gub->rowclass[10], GUB_OTHER);
}

TEST_F(GubTest, RecordsMembersAndTheGubsOfEveryColumn) {
  GenMip g = binaries(5);
  g.addcol(0, 1, 1, 'B');  // 5: fixed
  g.addrow({0, 1, 2}, {1, 1, 1}, '<', 1);
  g.addrow({3, 4, 5}, {1, 1, 1}, '<', 2);   // GUB over 3, 4 once 5 is fixed
  g.addrow({1, 2, 3}, {3, 4, 5}, '<', 6);   // knapsack
  g.addrow({2, 4, 0}, {1, -1, 1}, '<', 0);  // 2 + (1 - 4) + 0 <= 1
  ASSERT_EQ(build(g), 0);
  ASSERT_NE(gub, nullptr);
  ASSERT_EQ(gub->count, 3);
  EXPECT_EQ(gub->n, 6);
  EXPECT_EQ(gub->m, 4);
  std::vector<std::vector<int32_t>> members;
  for (int k = 0; k < gub->count; k++)
    members.emplace_back(gub->members + gub->begin[k], gub->members + gub->begin[k + 1]);
  // Members in row order; the stored rows keep the columns ascending.
  std::vector<std::vector<int32_t>> want = {{0, 1, 2}, {3, 4}, {0, 2, ~4}};
  ASSERT_EQ(members.size(), want.size());
  for (size_t k = 0; k < want.size(); k++) {
    std::vector<int32_t> a = members[k], b = want[k];
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b) << "GUB " << k;
  }
  std::vector<std::vector<int32_t>> colwant = {{0, 2}, {0}, {0, 2}, {1}, {1, 2}, {}};
  for (int j = 0; j < gub->n + gub->m + 1; j++) {
    std::vector<int32_t> got(gub->colgubs + gub->colbegin[j], gub->colgubs + gub->colbegin[j + 1]);
    EXPECT_EQ(got, j < 6 ? colwant[j] : std::vector<int32_t>{}) << "column " << j;
  }
}

TEST_F(GubTest, NoSetWithoutGubRowsOrWithoutKnapsackRows) {
  GenMip nogub = binaries(4);
  nogub.addrow({0, 1, 2, 3}, {3, 4, 5, 6}, '<', 9);
  nogub.addrow({0, 1, 2}, {1, 1, 1}, '<', 2);
  ASSERT_EQ(build(nogub), 0);
  EXPECT_EQ(gub, nullptr);
  GenMip noknap = binaries(4);
  noknap.addrow({0, 1}, {1, 1}, '<', 1);
  noknap.addrow({2, 3}, {1, 1}, '=', 1);
  ASSERT_EQ(build(noknap), 0);
  EXPECT_EQ(gub, nullptr);
}

// ---- Cover cuts ---------------------------------------------------------------

// Two GUBs of two items each where any two items of different GUBs overfill
// the knapsack: the cover of one item per GUB lifts to all four items.
TEST_F(GubTest, CutsOffAFractionalPointThatViolatesAGubCover) {
  GenMip g = binaries(4);
  g.addrow({0, 1, 2, 3}, {5, 5, 4, 4}, '<', 8);
  g.addrow({0, 1}, {1, 1}, '<', 1);
  g.addrow({2, 3}, {1, 1}, '<', 1);
  ASSERT_EQ(build(g), 0);
  ASSERT_NE(gub, nullptr);
  std::vector<double> x = {0.8, 0.0, 0.6, 0.0};
  ASSERT_TRUE(rowholds(g.rows[0], x));
  Cut c = cover(g, 0, x);
  ASSERT_TRUE(c.found());
  EXPECT_GT(checkvalid(g, 4, c, "two GUBs"), 0);
  EXPECT_NEAR(c.rhs, 1.0, 1e-12);
  std::vector<double> coef(4, 0.0);
  for (size_t k = 0; k < c.ind.size(); k++) coef[c.ind[k]] = c.val[k];
  EXPECT_EQ(coef, std::vector<double>({1, 1, 1, 1}));
  EXPECT_NEAR(c.lhs(x) - c.rhs, 0.4, 1e-12);
  // Violated by only 0.05: returned only under the smaller minimum.
  std::vector<double> y = {0.55, 0.0, 0.5, 0.0};
  EXPECT_FALSE(cover(g, 0, y).found());
  Cut d = cover(g, 0, y, 0.001);
  ASSERT_TRUE(d.found());
  EXPECT_NEAR(d.lhs(y) - d.rhs, 0.05, 1e-12);
}

// 6 x0 + 6 x1 - 3 x2 + 8 x3 <= 7 with x0 + x1 + x2 <= 1: x2 has the most
// negative weight of its GUB and stands for the GUB's slack s = 1 - x0 -
// x1 - x2; the cover {s, x3} lifts to x0 + x1 + s + x3 <= 1, which in the
// model's variables is x3 - x2 <= 0.
TEST_F(GubTest, NegativeWeightInAGubStandsForTheGubSlack) {
  GenMip g = binaries(4);
  g.addrow({0, 1, 2, 3}, {6, 6, -3, 8}, '<', 7);
  g.addrow({0, 1, 2}, {1, 1, 1}, '<', 1);
  ASSERT_EQ(build(g), 0);
  ASSERT_NE(gub, nullptr);
  std::vector<double> x = {0.0, 0.0, 0.1, 0.9};
  ASSERT_TRUE(rowholds(g.rows[0], x));
  Cut c = cover(g, 0, x);
  ASSERT_TRUE(c.found());
  EXPECT_GT(checkvalid(g, 4, c, "GUB slack"), 0);
  std::vector<double> coef(4, 0.0);
  for (size_t k = 0; k < c.ind.size(); k++) coef[c.ind[k]] = c.val[k];
  EXPECT_EQ(coef, std::vector<double>({0, 0, -1, 1}));
  EXPECT_NEAR(c.rhs, 0.0, 1e-12);
  EXPECT_NEAR(c.lhs(x) - c.rhs, 0.8, 1e-12);
}

// x0 - x1 <= 0 is a GUB over x0 and 1 - x1; with 5 x0 - 5 x1 + 4 x2 + 4 x3
// <= 3 and x2 + x3 <= 1 it is the two-GUB case in the literal 1 - x1, so
// the cut x0 + (1 - x1) + x2 + x3 <= 1 comes back as x0 - x1 + x2 + x3 <= 0.
TEST_F(GubTest, ComplementedGubMemberComesBackInTheModelsVariable) {
  GenMip g = binaries(4);
  g.addrow({0, 1, 2, 3}, {5, -5, 4, 4}, '<', 3);
  g.addrow({0, 1}, {1, -1}, '<', 0);
  g.addrow({2, 3}, {1, 1}, '<', 1);
  ASSERT_EQ(build(g), 0);
  ASSERT_NE(gub, nullptr);
  std::vector<double> x = {0.8, 1.0, 0.6, 0.0};
  Cut c = cover(g, 0, x);
  ASSERT_TRUE(c.found());
  EXPECT_GT(checkvalid(g, 4, c, "complemented member"), 0);
  std::vector<double> coef(4, 0.0);
  for (size_t k = 0; k < c.ind.size(); k++) coef[c.ind[k]] = c.val[k];
  EXPECT_EQ(coef, std::vector<double>({1, -1, 1, 1}));
  EXPECT_NEAR(c.rhs, 0.0, 1e-12);
  EXPECT_NEAR(c.lhs(x) - c.rhs, 0.4, 1e-12);
}

TEST_F(GubTest, NoCutWhereTheGubsDoNotHelp) {
  // Items in no common GUB with another item: no GUB class.
  GenMip apart = binaries(5);
  apart.addrow({0, 1, 2}, {5, 5, 5}, '<', 8);
  apart.addrow({0, 3}, {1, 1}, '<', 1);
  apart.addrow({1, 4}, {1, 1}, '<', 1);
  ASSERT_EQ(build(apart), 0);
  ASSERT_NE(gub, nullptr);
  EXPECT_FALSE(cover(apart, 0, {0.6, 0.5, 0.5, 0.0, 0.0}).found());
  // The heaviest item of every class fits together.
  GenMip fits = binaries(4);
  fits.addrow({0, 1, 2, 3}, {5, 3, 4, 2}, '<', 9);
  fits.addrow({0, 1}, {1, 1}, '<', 1);
  fits.addrow({2, 3}, {1, 1}, '<', 1);
  ASSERT_EQ(build(fits), 0);
  ASSERT_NE(gub, nullptr);
  EXPECT_FALSE(cover(fits, 0, {0.5, 0.5, 0.5, 0.5}).found());
  // A tiny coefficient ends the row.
  GenMip tiny = binaries(4);
  tiny.addrow({0, 1, 2, 3}, {5, 5, 4, 1e-11}, '<', 8);
  tiny.addrow({0, 1}, {1, 1}, '<', 1);
  tiny.addrow({2, 3}, {1, 1}, '<', 1);
  ASSERT_EQ(build(tiny), 0);
  ASSERT_NE(gub, nullptr);
  EXPECT_FALSE(cover(tiny, 0, {0.8, 0.0, 0.6, 0.0}).found());
}

// Random knapsacks (negative weights among them) over binaries that sit in
// random, partly overlapping GUB rows, some with complemented members;
// the point is the optimum of the relaxation for a random objective, the
// kind of point the separator sees. Every cut returned is violated there by
// the minimum and holds at every feasible 0/1 point.
TEST_F(GubTest, EveryCutHoldsAtEveryFeasiblePointOfRandomKnapsacks) {
  int withcut = 0;
  for (uint64_t seed = 1; seed <= 60; seed++) {
    tvktest::GenRand rnd(seed);
    int n = rnd.in(5, 11);
    GenMip g = binaries(n);
    for (int j = 0; j < n; j++) g.obj[j] = -rnd.in(1, 20);
    GenRow knap{{}, {}, '<', 0};
    double pos = 0;
    for (int j = 0; j < n; j++) {
      double w = rnd.in(1, 10) <= 2 ? -rnd.in(1, 6) : rnd.in(1, 20);
      knap.ind.push_back(j);
      knap.val.push_back(w);
      if (w > 0) pos += w;
    }
    knap.rhs = std::floor(pos * (0.2 + 0.4 * rnd.unit()));
    g.rows.push_back(knap);
    int ngub = rnd.in(1, 4);
    for (int k = 0; k < ngub; k++) {
      GenRow r{{}, {}, '<', 1};
      for (int j = 0; j < n; j++)
        if (rnd.in(1, 10) <= 4) {
          r.ind.push_back(j);
          r.val.push_back(rnd.in(1, 6) == 1 ? -1 : 1);
          if (r.val.back() < 0) r.rhs -= 1;
        }
      if (r.ind.size() >= 2) g.rows.push_back(r);
    }
    std::string what = "seed " + std::to_string(seed);
    ASSERT_EQ(build(g), 0) << what;
    if (!gub) continue;
    // The relaxation optimum.
    GenMip rel = g;
    rel.vtype.assign(n, 'C');
    TVKmodel *lp = loaded(rel);
    ASSERT_NE(lp, nullptr);
    TVKenv *le = TVKgetenv(lp);
    ASSERT_EQ(TVKsetintparam(le, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKoptimize(lp), 0);
    int status = 0;
    ASSERT_EQ(TVKgetintattr(lp, "Status", &status), 0);
    if (status != 2) continue;
    std::vector<double> x(n);
    ASSERT_EQ(TVKgetdblattrarray(lp, "X", 0, n, x.data()), 0);
    Cut c = cover(g, 0, x);
    if (!c.found()) continue;
    withcut++;
    EXPECT_GE(c.lhs(x) - c.rhs, 0.1 - 1e-9) << what;
    checkvalid(g, n, c, what);
  }
  // The table must exercise the cuts, not only the guards.
  EXPECT_GE(withcut, 5);
}

// ---- The separator ----------------------------------------------------------------

// Without a GubSet nothing is separated; a model with more than 1000
// columns per row also switches the family off for the rest of the search.
TEST_F(GubTest, WithoutASetVeryWideModelsSwitchTheFamilyOff) {
  for (int rows : {1, 2}) {
    GenMip g = binaries(1001);
    for (int i = 0; i < rows; i++) g.addrow({i, i + 1}, {2, 3}, '<', 4);
    MipWork *w = record(loaded(g));
    ASSERT_NE(w, nullptr);
    w->levels[LVL_GUBCOVER] = 2;
    std::vector<double> x(1001 + rows, 0.5);
    int ncuts = 0;
    ASSERT_EQ(sepgubcovercuts(nullptr, w, x.data(), nullptr, nullptr, nullptr, nullptr, &ncuts, nullptr), 0);
    EXPECT_EQ(ncuts, 0);
    EXPECT_EQ(w->levels[LVL_GUBCOVER], rows == 1 ? 0 : 2) << rows << " rows";
  }
}

// The separator over the rows of a record: a knapsack whose items pair up
// in two GUBs, and the same knapsack as an equation with a binary that
// takes the slack; every queued cut has type 10 and holds at every feasible
// 0/1 point, the GUB cover of the inequality is among them, and only the
// rows that gave cuts are flagged.
TEST_F(GubTest, SeparatorQueuesValidCutsOfTheKnapsackRows) {
  GenMip g = binaries(5);
  g.addrow({0, 1, 2, 3}, {5, 5, 4, 4}, '<', 8);
  g.addrow({0, 1}, {1, 1}, '<', 1);
  g.addrow({2, 3}, {1, 1}, '<', 1);
  g.addrow({0, 1, 2, 3, 4}, {5, 5, 4, 4, 8}, '=', 8);
  MipWork *w = record(loaded(g));
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(newboundset(w, nullptr), 0);
  Env *we = mipenv(w);
  GubSet *set = nullptr;
  ASSERT_EQ(buildgubset(w->model, nullptr, w->vtype, getgloballb(w), getglobalub(w), w->model->pdata->rhs, &set),
            0);
  ASSERT_NE(set, nullptr);
  NodeHandle *h = nullptr;
  ASSERT_EQ(createnode(nullptr, w, &h), 0);
  ASSERT_EQ(newsideeffects(h), 0);
  std::vector<double> x = {0.8, 0.0, 0.6, 0.0, 0.0};
  for (const GenRow &r : g.rows) x.push_back(r.rhs - rowlhs(r, x));
  x[3 + 5] = 0.0;  // the equation reads as tight
  x[4] = (8 - 5 * 0.8 - 4 * 0.6) / 8;
  std::vector<int32_t> rowcut(4, 0);
  int ncuts = 0;
  WorkCounter wc{};
  ASSERT_EQ(sepgubcovercuts(h, w, x.data(), set, nullptr, nullptr, rowcut.data(), &ncuts, &wc), 0);
  const CutList &cuts = h->data->sideeffects->cuts;
  EXPECT_EQ(ncuts, cuts.count);
  EXPECT_GT(wc.work, 0.0);
  EXPECT_EQ(rowcut[0], 1);
  EXPECT_EQ(rowcut[1], 0);
  EXPECT_EQ(rowcut[2], 0);
  bool allfour = false;
  for (int k = 0; k < cuts.count; k++) {
    const CutRec *r = cuts.cuts[k];
    EXPECT_EQ(r->type, 10);
    EXPECT_EQ(r->sense, '<');
    Cut c;
    c.ind.assign(r->indices, r->indices + r->nnz);
    c.val.assign(r->coefs, r->coefs + r->nnz);
    c.rhs = r->rhs;
    EXPECT_GT(checkvalid(g, 5, c, "cut " + std::to_string(k)), 0);
    EXPECT_GT(c.lhs(x), c.rhs + 1e-9);
    if (r->nnz == 4) {
      bool equal = true;
      for (int t = 0; t < 4; t++) equal = equal && std::fabs(r->coefs[t] - r->rhs) < 1e-9;
      allfour = allfour || equal;
    }
  }
  EXPECT_TRUE(allfour) << "x0 + x1 + x2 + x3 <= 1 is missing";
  releasenode(we, h, nullptr, 0);
  freegubset(we, &set);
}

// An aggregated row with a continuous column relaxes to its knapsack over
// the binaries first: 5 x0 + 5 x1 + 4 x2 + 4 x3 - y <= 6 with y <= 2 is
// the knapsack of the two-GUB case, whose cover cut comes back.
TEST_F(GubTest, AggregatedRowGivesTheCoverCutOfItsKnapsack) {
  GenMip g = binaries(4);
  g.addcol(0, 0, 2, 'C');
  g.addrow({0, 1, 2, 3, 4}, {5, 5, 4, 4, -1}, '<', 6);
  g.addrow({0, 1}, {1, 1}, '<', 1);
  g.addrow({2, 3}, {1, 1}, '<', 1);
  MipWork *w = record(loaded(g));
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(newboundset(w, nullptr), 0);
  Env *we = mipenv(w);
  const double *lb = getgloballb(w), *ub = getglobalub(w);
  GubSet *set = nullptr;
  ASSERT_EQ(buildgubset(w->model, nullptr, w->vtype, lb, ub, w->model->pdata->rhs, &set), 0);
  ASSERT_NE(set, nullptr);
  GubCoverWork *gw = nullptr;
  ASSERT_EQ(newgubcoverwork(we, set->n + set->m + 1, set->count, &gw), 0);
  std::vector<int32_t> cols = {0, 1, 2, 3, 4};
  std::vector<double> dense = {5, 5, 4, 4, -1};
  struct Case {
    std::vector<double> x;
    double minviol;
    bool cut;
  };
  // Violations 0.4, then 0.05 and 0.0005.
  for (const Case &c : std::vector<Case>{{{0.8, 0, 0.6, 0, 2}, 0.001, true},
                                         {{0.55, 0, 0.5, 0, 2}, 0.001, true},
                                         {{0.5, 0, 0.5005, 0, 2}, 0.001, false}}) {
    std::vector<int32_t> ind(8);
    std::vector<double> val(8);
    int len = -1;
    double rhs = 0;
    ASSERT_EQ(gengubcovercut(w, w->vtype, lb, ub, c.x.data(), set, nullptr, 5, 6.0, c.minviol, 1e-5, cols.data(),
                             dense.data(), gw, &len, &rhs, ind.data(), val.data(), nullptr),
              0);
    ASSERT_EQ(len > 0, c.cut);
    if (len > 0) {
      std::vector<double> coef(5, 0.0);
      for (int t = 0; t < len; t++) coef[ind[t]] = val[t];
      EXPECT_EQ(coef, std::vector<double>({1, 1, 1, 1, 0}));
      EXPECT_NEAR(rhs, 1.0, 1e-12);
    }
  }
  freegubcoverwork(we, &gw);
  freegubset(we, &set);
}

// Random models of knapsack rows (some equations, some with a continuous
// column of their own) over binaries in random GUB rows: every cut the
// separator queues at the relaxation optimum holds at every 0/1 point for
// which the continuous columns can complete all rows.
TEST_F(GubTest, SeparatorCutsHoldOnRandomMixedKnapsacks) {
  int withcut = 0;
  for (uint64_t seed = 1; seed <= 40; seed++) {
    tvktest::GenRand rnd(seed + 1000);
    int nb = rnd.in(5, 10);
    GenMip g = binaries(nb);
    for (int j = 0; j < nb; j++) g.obj[j] = -rnd.in(1, 20);
    int nk = rnd.in(1, 3);
    std::vector<int> conts;  // per knapsack row its continuous column, -1 none
    for (int k = 0; k < nk; k++) {
      GenRow r{{}, {}, rnd.in(1, 4) == 1 ? '=' : '<', 0};
      double pos = 0;
      for (int j = 0; j < nb; j++)
        if (rnd.in(1, 10) <= 7) {
          double a = rnd.in(1, 10) <= 2 ? -rnd.in(1, 6) : rnd.in(1, 15);
          r.ind.push_back(j);
          r.val.push_back(a);
          if (a > 0) pos += a;
        }
      r.rhs = std::floor(pos * (0.2 + 0.4 * rnd.unit()));
      int y = -1;
      if (r.sense == '=' || rnd.in(1, 2) == 1) {
        y = g.addcol(0, 0, rnd.in(1, 8), 'C');
        r.ind.push_back(y);
        r.val.push_back(rnd.in(1, 2) == 1 ? 1.0 : -1.0);
      }
      conts.push_back(y);
      g.rows.push_back(r);
    }
    int ngub = rnd.in(1, 4);
    for (int k = 0; k < ngub; k++) {
      GenRow r{{}, {}, '<', 1};
      for (int j = 0; j < nb; j++)
        if (rnd.in(1, 10) <= 4) {
          r.ind.push_back(j);
          r.val.push_back(rnd.in(1, 6) == 1 ? -1 : 1);
          if (r.val.back() < 0) r.rhs -= 1;
        }
      if (r.ind.size() >= 2) g.rows.push_back(r);
    }
    std::string what = "seed " + std::to_string(seed);
    int n = g.cols(), m = static_cast<int>(g.rows.size());
    GenMip rel = g;
    rel.vtype.assign(n, 'C');
    TVKmodel *lp = loaded(rel);
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(lp), "OutputFlag", 0), 0);
    ASSERT_EQ(TVKoptimize(lp), 0);
    int status = 0;
    ASSERT_EQ(TVKgetintattr(lp, "Status", &status), 0);
    if (status != 2) continue;
    std::vector<double> x(n + m);
    ASSERT_EQ(TVKgetdblattrarray(lp, "X", 0, n, x.data()), 0);
    ASSERT_EQ(TVKgetdblattrarray(lp, "Slack", 0, m, x.data() + n), 0);
    MipWork *w = record(loaded(g));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(newboundset(w, nullptr), 0);
    Env *we = mipenv(w);
    GubSet *set = nullptr;
    ASSERT_EQ(
        buildgubset(w->model, nullptr, w->vtype, getgloballb(w), getglobalub(w), w->model->pdata->rhs, &set), 0);
    if (!set) continue;
    NodeHandle *h = nullptr;
    ASSERT_EQ(createnode(nullptr, w, &h), 0);
    ASSERT_EQ(newsideeffects(h), 0);
    int ncuts = 0;
    ASSERT_EQ(sepgubcovercuts(h, w, x.data(), set, nullptr, nullptr, nullptr, &ncuts, nullptr), 0) << what;
    const CutList &cuts = h->data->sideeffects->cuts;
    // A cut equal to one queued before is dropped as a duplicate.
    EXPECT_GE(ncuts, cuts.count) << what;
    EXPECT_EQ(ncuts > 0, cuts.count > 0) << what;
    withcut += cuts.count > 0;
    std::vector<double> z(n, 0.0);
    for (uint32_t bits = 0; bits < (1u << nb); bits++) {
      for (int j = 0; j < nb; j++) z[j] = (bits >> j) & 1u;
      // The binaries must fit the GUB rows, and each knapsack row must be
      // met by some value of its continuous column.
      bool ok = true;
      for (int i = 0; i < m && ok; i++) {
        const GenRow &r = g.rows[i];
        int y = i < nk ? conts[i] : -1;
        double lo = rowlhs(r, z), hi = lo;
        if (y >= 0) {
          double a = r.val.back(), u = g.ub[y];
          lo += std::min(0.0, a * u);
          hi += std::max(0.0, a * u);
        }
        ok = r.sense == '=' ? lo <= r.rhs + 1e-9 && hi >= r.rhs - 1e-9 : lo <= r.rhs + 1e-9;
      }
      if (!ok) continue;
      for (int k = 0; k < cuts.count; k++) {
        const CutRec *c = cuts.cuts[k];
        double s = 0;
        for (int t = 0; t < c->nnz; t++) s += c->coefs[t] * z[c->indices[t]];
        ASSERT_LE(s, c->rhs + 1e-9) << what << ": cut " << k << " removes the feasible point " << bits;
      }
    }
    releasenode(we, h, nullptr, 0);
    freegubset(we, &set);
  }
  EXPECT_GE(withcut, 3);
}
