// Lifting of cuts by cliques and implications: the literals a row gains,
// the rows left alone, and, on small generated models whose integer points
// are all enumerated, that every lifted row (directly and through the pool
// door) still holds at every point that satisfies the cliques, the
// implications and the original row.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "../mip/mipfixture.h"
#include "env/miprows.h"
#include "mipsets/mipsets.h"

using namespace tvk;

namespace {

struct Row {
  std::vector<int32_t> ind;
  std::vector<double> val;
  double rhs = 0;
  double at(const std::vector<int> &x) const {
    double a = 0;
    for (size_t t = 0; t < ind.size(); t++) a += val[t] * x[static_cast<size_t>(ind[t])];
    return a;
  }
};

struct Impl {
  int bin, value, col;
  char sense;
  double bound;
};

struct CutLiftTest : MipTest {
  MipWork *w = nullptr;
  LiftWork *lw = nullptr;
  std::vector<double> lb, ub;
  std::vector<std::vector<int32_t>> cliques;
  std::vector<Impl> impls;

  void TearDown() override {
    if (w) freeliftwork(E(w), &lw);
    MipTest::TearDown();
  }
  // A fresh environment for the next generated model.
  void renew() {
    TearDown();
    owned.clear();
    linked.clear();
    records.clear();
    cliques.clear();
    impls.clear();
    w = nullptr;
    lw = nullptr;
    SetUp();
  }
  // Columns of the given types and bounds with one row that every point
  // meets; the record keeps both clique tables and the bound set.
  void build(const char *vtype, std::vector<double> l, std::vector<double> u) {
    lb = l;
    ub = u;
    int n = static_cast<int>(l.size());
    std::vector<double> a(static_cast<size_t>(n), 0.0);
    a[0] = 1;
    w = record(load(1, n, a, "<", {1e6}, {}, l, u, vtype));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(newboundset(w, nullptr), 0);
    ASSERT_EQ(newcliquetable(&w->cliques, w, 16, 1000), 0);
    ASSERT_EQ(newcliquetable(&w->implcliques, w, 16, 1000), 0);
    ASSERT_EQ(newliftwork(E(w), &lw), 0);
  }
  void clique(std::vector<int32_t> lits, int table = 0) {
    ASSERT_EQ(addclique(E(w), table == 0 ? w->cliques : w->implcliques, w, static_cast<int>(lits.size()), lits.data(),
                        0),
              0);
    cliques.push_back(lits);
  }
  void implication(int bin, int value, int col, char sense, double bound) {
    ASSERT_EQ(addimplbd(w, bin, value, col, sense, bound), 0);
    impls.push_back({bin, value, col, sense, bound});
  }
  // Lifts the row in place (s: first projected entry, -1 none); the
  // literals added.
  int lift(Row &r, int s = -1, const double *q = nullptr, const double *p = nullptr, int excludezero = 0) {
    int e = static_cast<int>(r.ind.size());
    int32_t *ind = static_cast<int32_t *>(envmalloc(E(w), sizeof(int32_t) * static_cast<size_t>(e)));
    double *val = static_cast<double *>(envmalloc(E(w), sizeof(double) * static_cast<size_t>(e)));
    for (int t = 0; t < e; t++) {
      ind[t] = r.ind[static_cast<size_t>(t)];
      val[t] = r.val[static_cast<size_t>(t)];
    }
    int added = -1;
    EXPECT_EQ(
        relaxliftrow(E(w), w, lw, q, p, excludezero, 1, s < 0 ? e : s, &e, &ind, &val, &r.rhs, &added, nullptr), 0);
    r.ind.assign(ind, ind + e);
    r.val.assign(val, val + e);
    envfree(E(w), ind);
    envfree(E(w), val);
    return added;
  }
  double coef(const Row &r, int j) const {
    for (size_t t = 0; t < r.ind.size(); t++)
      if (r.ind[t] == j) return r.val[t];
    return 0;
  }
  // Every integer point within the bounds that meets the cliques and the
  // implications.
  std::vector<std::vector<int>> points() const {
    std::vector<std::vector<int>> out;
    size_t n = lb.size();
    std::vector<int> x(n);
    for (size_t j = 0; j < n; j++) x[j] = static_cast<int>(lb[j]);
    for (;;) {
      bool ok = true;
      for (const auto &c : cliques) {
        int on = 0;
        for (int32_t lit : c) on += lit >= 0 ? x[static_cast<size_t>(lit)] : 1 - x[static_cast<size_t>(~lit)];
        ok = ok && on <= 1;
      }
      for (const Impl &im : impls)
        if (x[static_cast<size_t>(im.bin)] == im.value)
          ok = ok && (im.sense == '<' ? x[static_cast<size_t>(im.col)] <= im.bound
                                      : x[static_cast<size_t>(im.col)] >= im.bound);
      if (ok) out.push_back(x);
      size_t j = 0;
      while (j < n && x[j] == static_cast<int>(ub[j])) x[j] = static_cast<int>(lb[j]), j++;
      if (j == n) break;
      x[j]++;
    }
    return out;
  }
};

TEST_F(CutLiftTest, ALiteralThatEmptiesTheRowGetsTheWholeRightHandSide) {
  build("BBB", {0, 0, 0}, {1, 1, 1});
  clique({0, 1, 2});
  // x0 + x1 <= 1 with the clique {x0, x1, x2}: x2 = 1 forces x0 = x1 = 0,
  // the maximum activity drops from 2 to 0, and x2 takes coefficient 1.
  Row r{{0, 1}, {1, 1}, 1};
  EXPECT_EQ(lift(r), 1);
  EXPECT_DOUBLE_EQ(coef(r, 2), 1.0);
  EXPECT_DOUBLE_EQ(coef(r, 0), 1.0);
  EXPECT_DOUBLE_EQ(coef(r, 1), 1.0);
  EXPECT_DOUBLE_EQ(r.rhs, 1.0);
}

TEST_F(CutLiftTest, RowsThatCannotBeTightOrHaveInfiniteBoundsStayAsTheyAre) {
  build("BBBC", {0, 0, 0, 0}, {1, 1, 1, 1e30});
  clique({0, 1, 2});
  Row loose{{0, 1}, {1, 1}, 2.5};
  EXPECT_EQ(lift(loose), 0);
  EXPECT_EQ(loose.ind.size(), 2u);
  EXPECT_DOUBLE_EQ(loose.rhs, 2.5);
  Row open{{0, 1, 3}, {1, 1, 1}, 1};
  EXPECT_EQ(lift(open), 0);
  EXPECT_EQ(open.ind.size(), 3u);
  EXPECT_DOUBLE_EQ(open.rhs, 1.0);
}

TEST_F(CutLiftTest, LiteralsWithoutACommonCliqueAreNeverBothAdded) {
  build("BBBB", {0, 0, 0, 0}, {1, 1, 1, 1});
  // x2 and x3 each empty x0 + x1 <= 1, but they may both be 1; the point
  // prefers x3.
  clique({0, 1, 2});
  clique({0, 1, 3});
  std::vector<double> q = {0, 0, 0.2, 0.9}, p = q;
  Row r{{0, 1}, {1, 1}, 1};
  EXPECT_EQ(lift(r, -1, q.data(), p.data()), 1);
  EXPECT_DOUBLE_EQ(coef(r, 3), 1.0);
  EXPECT_DOUBLE_EQ(coef(r, 2), 0.0);
}

TEST_F(CutLiftTest, LiftedRowsHoldAtEveryFeasiblePointOfGeneratedModels) {
  int lifted = 0, liftedprojected = 0, pooled = 0;
  for (unsigned seed = 1; seed <= 40; seed++) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    renew();
    // Five binaries and two integers in [0, 3].
    build("BBBBBII", {0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 3, 3});
    int nc = pick(1, 3);
    for (int k = 0; k < nc; k++) {
      std::vector<int32_t> lits;
      for (int j = 0; j < 5; j++)
        if (pick(0, 2) == 0) lits.push_back(pick(0, 1) ? j : ~j);
      if (lits.size() >= 2) clique(lits, pick(0, 1));
    }
    int ni = pick(0, 3);
    for (int k = 0; k < ni; k++) {
      char sense = pick(0, 1) ? '<' : '>';
      implication(pick(0, 4), pick(0, 1), pick(5, 6), sense, sense == '<' ? pick(0, 2) : pick(1, 3));
    }
    std::vector<std::vector<int>> F = points();
    std::vector<Row> rows;
    for (int k = 0; k < 6; k++) {
      Row r;
      for (int j = 0; j < 7; j++)
        if (pick(0, 1)) {
          r.ind.push_back(j);
          int c = pick(-6, 6);
          r.val.push_back(c == 0 ? 1.5 : c);
        }
      if (r.ind.empty()) continue;
      double lo = 0, hi = 0;
      for (size_t t = 0; t < r.ind.size(); t++) {
        double a = r.val[t], l = lb[static_cast<size_t>(r.ind[t])], u = ub[static_cast<size_t>(r.ind[t])];
        lo += a > 0 ? a * l : a * u;
        hi += a > 0 ? a * u : a * l;
      }
      r.rhs = lo + (hi - lo) * pick(1, 9) / 10.0;
      rows.push_back(r);
    }
    // A point for the scores and the exclusion of literals at 0.
    std::vector<double> q(7), p(7);
    for (int j = 0; j < 7; j++) q[static_cast<size_t>(j)] = p[static_cast<size_t>(j)] = pick(0, 4) / 4.0;
    for (const Row &orig : rows) {
      for (int variant = 0; variant < 3; variant++) {
        Row r = orig;
        int s = variant == 1 ? static_cast<int>(r.ind.size()) - 1 : -1;
        int added = variant == 2 ? lift(r, -1, q.data(), p.data(), 1) : lift(r, s);
        (variant == 1 ? liftedprojected : lifted) += added;
        for (const auto &x : F) {
          if (orig.at(x) <= orig.rhs + 1e-9) {
            ASSERT_LE(r.at(x), r.rhs + 1e-9) << "seed " << seed << " variant " << variant;
          }
        }
      }
    }
    // The pool door lifts (and may tighten global bounds by) each cut: the
    // pooled rows hold wherever all the rows do.
    ASSERT_EQ(newcutpool(w, &w->cutpool), 0);
    ASSERT_EQ(classifymiprows(w, nullptr), 0);
    for (const Row &r : rows)
      ASSERT_EQ(addpoolcut(w, static_cast<int>(r.ind.size()), r.ind.data(), r.val.data(), '<', 7, 0, 0, r.rhs, 0, 0,
                           0, nullptr, nullptr),
                0);
    const CutList &pl = w->cutpool->poollist;
    for (int k = 0; k < pl.count; k++) {
      const CutRec *c = pl.cuts[k];
      Row r{std::vector<int32_t>(c->indices, c->indices + c->nnz), std::vector<double>(c->coefs, c->coefs + c->nnz),
            c->rhs};
      for (const auto &x : F) {
        bool all = true;
        for (const Row &o : rows) all = all && o.at(x) <= o.rhs + 1e-9;
        if (all) {
          ASSERT_LE(r.at(x), r.rhs + 1e-9) << "seed " << seed << " pool cut " << k;
        }
      }
      pooled++;
    }
  }
  // The models are built so that lifting has something to do.
  EXPECT_GT(lifted, 20);
  EXPECT_GT(liftedprojected, 0);
  EXPECT_GT(pooled, 40);
}

}  // namespace
