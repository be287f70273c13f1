// Implied-bound and projected implied-bound cuts: hand-made variable bounds
// with the cuts worked out by hand, and generated models with
// variable-bound structure (capacitated facility location, lot sizing,
// mode selection), whose implications follow from their rows, where every
// cut must cut off the point it was separated at and hold at every feasible
// point: for each 0/1 assignment of the binaries the largest value of the
// cut's left side over the remaining LP is at most its right-hand side.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "../mip/mipgen.h"
#include "cuts/implbd.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "node/branch.h"
#include "node/node.h"
#include "nodefixture.h"

using namespace tvk;
using tvktest::GenMip;
using tvktest::GenRand;

namespace {

// The cut is the row coef x <= rhs up to a positive factor (the pool keeps
// cuts scaled to unit length).
::testing::AssertionResult sameas(const Cut &c, const std::map<int, double> &coef, double rhs) {
  if (c.coef.size() != coef.size()) return ::testing::AssertionFailure() << c.coef.size() << " entries";
  double f = c.coef.begin()->second != 0 ? coef.begin()->second / c.coef.begin()->second : 0;
  if (!(f > 0)) return ::testing::AssertionFailure() << "not a positive multiple";
  for (auto [j, a] : coef) {
    auto it = c.coef.find(j);
    if (it == c.coef.end() || std::fabs(it->second * f - a) > 1e-9 * (1 + std::fabs(a)))
      return ::testing::AssertionFailure() << "coefficient of " << j << ": " << (it == c.coef.end() ? 0 : it->second * f)
                                           << " instead of " << a;
  }
  if (std::fabs(c.rhs * f - rhs) > 1e-9 * (1 + std::fabs(rhs)))
    return ::testing::AssertionFailure() << "rhs " << c.rhs * f << " instead of " << rhs;
  return ::testing::AssertionSuccess();
}

struct Impl {
  int bin, value, col;
  char sense;
  double bound;
};

// A generated model with the implications its rows prove.
struct Instance {
  GenMip g;
  std::vector<Impl> impls;
};

// Facilities y_f with customers' shares x_fc in [0, 1]: every customer
// served in full, x_fc <= y_f, and a capacity row sum_c d_c x_fc <= cap_f
// without y_f. Closing f empties its shares and leaves its capacity row
// slack at cap_f (position n + row).
Instance capfacility(int F, int C, uint64_t seed) {
  GenRand r(seed);
  Instance I;
  GenMip &g = I.g;
  g.name = "capfac";
  std::vector<int> y(F);
  std::vector<std::vector<int>> x(F, std::vector<int>(C));
  for (int f = 0; f < F; f++) y[f] = g.addcol(r.in(20, 60), 0, 1, 'B');
  for (int f = 0; f < F; f++)
    for (int c = 0; c < C; c++) x[f][c] = g.addcol(r.in(1, 30), 0, 1, 'C');
  std::vector<double> d(C);
  double total = 0;
  for (int c = 0; c < C; c++) total += d[c] = r.in(5, 20);
  for (int c = 0; c < C; c++) {
    std::vector<int> ind;
    for (int f = 0; f < F; f++) ind.push_back(x[f][c]);
    g.addrow(ind, std::vector<double>(F, 1.0), '=', 1);
  }
  for (int f = 0; f < F; f++)
    for (int c = 0; c < C; c++) g.addrow({x[f][c], y[f]}, {1, -1}, '<', 0);
  int n = g.cols();
  for (int f = 0; f < F; f++) {
    double cap = std::floor(total * (0.5 + 0.3 * r.unit()));
    g.addrow(x[f], d, '<', cap);
    I.impls.push_back({y[f], 0, n + static_cast<int>(g.rows.size()) - 1, '>', cap});
    for (int c = 0; c < C; c++) I.impls.push_back({y[f], 0, x[f][c], '<', 0});
  }
  return I;
}

// Lot sizing with finite bounds: s_{t-1} + x_t - s_t = d_t, x_t <= M y_t,
// x_t, s_t in [0, M]. No production in t leaves x_t at 0 and the stock
// before t at least d_t.
Instance lotsizing(int T, uint64_t seed) {
  GenRand r(seed);
  Instance I;
  GenMip &g = I.g;
  g.name = "lots";
  std::vector<double> d(T);
  double total = 0;
  for (int t = 0; t < T; t++) total += d[t] = r.in(t == 0 ? 0 : 5, 30);
  std::vector<int> x(T), y(T), s(T);
  for (int t = 0; t < T; t++) {
    x[t] = g.addcol(r.in(1, 4), 0, total, 'C');
    y[t] = g.addcol(r.in(40, 120), 0, 1, 'B');
    s[t] = g.addcol(r.in(1, 3), 0, total, 'C');
  }
  for (int t = 0; t < T; t++) {
    std::vector<int> ind = {x[t], s[t]};
    std::vector<double> val = {1, -1};
    if (t > 0) {
      ind.push_back(s[t - 1]);
      val.push_back(1);
    }
    g.addrow(ind, val, '=', d[t]);
    g.addrow({x[t], y[t]}, {1, -total}, '<', 0);
    I.impls.push_back({y[t], 0, x[t], '<', 0});
    if (t > 0) I.impls.push_back({y[t], 0, s[t - 1], '>', d[t]});
  }
  return I;
}

// One of k modes m_i (a set-packing row); mode i needs the level z in
// [lo_i, hi_i], z in [0, 100]; each mode earns a profit, the level costs.
// The modes imply lower and upper bounds on z and share a clique.
Instance modes(int k, uint64_t seed) {
  GenRand r(seed);
  Instance I;
  GenMip &g = I.g;
  g.name = "modes";
  g.sense = -1;
  std::vector<int> m(k);
  for (int i = 0; i < k; i++) m[i] = g.addcol(r.in(30, 80), 0, 1, 'B');
  int z = g.addcol(-0.4, 0, 100, 'C');
  g.addrow(m, std::vector<double>(k, 1.0), '<', 1);
  for (int i = 0; i < k; i++) {
    double lo = r.in(20, 90), hi = std::min(100.0, lo + r.in(0, 10));
    g.addrow({z, m[i]}, {1, -lo}, '>', 0);
    g.addrow({z, m[i]}, {1, 100 - hi}, '<', 100);
    I.impls.push_back({m[i], 1, z, '>', lo});
    I.impls.push_back({m[i], 1, z, '<', hi});
  }
  return I;
}

}  // namespace

struct ImplCutTest : CutNodeTest {
  void make(const GenMip &model, const std::vector<Impl> &impls) {
    newrecord(model);
    if (HasFatalFailure()) return;
    newpools();
    for (const Impl &i : impls) ASSERT_EQ(addimplbd(w, i.bin, i.value, i.col, i.sense, i.bound), 0);
    // The cliques of the rows, as the set-up finds them, and an empty
    // table of the search.
    ASSERT_EQ(newcliquetable(&w->cliques, w, 10, 1000), 0);
    ASSERT_EQ(newcliquetable(&w->implcliques, w, 10, 1000), 0);
    ASSERT_EQ(extractcliques(w->implcliques, w, nullptr), 0);
    newnode(NODEONLY);
  }
  // The point over the columns with the row slacks of the stored rows.
  std::vector<double> point(std::vector<double> x) {
    x.resize(n + m, 0.0);
    for (int r = 0; r < m; r++) {
      int len = 0;
      const int32_t *ind = nullptr;
      const double *val = nullptr;
      double rhs = 0;
      getrelaxrow(w, r, &len, &ind, &val, &rhs, nullptr, nullptr);
      double act = 0;
      for (int k = 0; k < len; k++) act += val[k] * x[ind[k]];
      x[n + r] = rhs - act;
    }
    return x;
  }
  // The relaxation optimum of g (objective obj when given); with impls,
  // of g with the plain implied bounds of impls added as rows, where the
  // implied-bound cuts have done their part.
  std::vector<double> lpoint(const std::vector<double> &obj = {}, const std::vector<Impl> *impls = nullptr) {
    GenMip rel = g;
    rel.vtype.assign(n, 'C');
    if (!obj.empty()) rel.obj = obj;
    for (const Impl &i : impls ? *impls : std::vector<Impl>{}) {
      // The implied variable as sum(a x) + a0 (a row slack: of the row as <=).
      std::vector<int> ind;
      std::vector<double> val;
      double a0 = 0, lb = g.lb[std::min(i.col, n - 1)];
      if (i.col < n) {
        ind = {i.col};
        val = {1};
      } else {
        const tvktest::GenRow &r = g.rows[i.col - n];
        double f = r.sense == '>' ? 1 : -1;
        ind = r.ind;
        for (double a : r.val) val.push_back(f * a);
        a0 = -f * r.rhs;
        lb = 0;
      }
      // '>': e >= lb + (v - lb) lit with lit = y or 1 - y; '<' alike.
      double gap = i.sense == '>' ? i.bound - lb : i.bound - g.ub[i.col];
      double base = i.sense == '>' ? lb : g.ub[i.col];
      ind.push_back(i.bin);
      val.push_back(i.value ? -gap : gap);
      rel.addrow(ind, val, i.sense, base - a0 + (i.value ? 0 : gap));
    }
    TVKmodel *lp = tvktest::loadgen(env, rel);
    EXPECT_NE(lp, nullptr);
    owned.push_back(lp);
    TVKsetintparam(TVKgetenv(lp), "OutputFlag", 0);
    EXPECT_EQ(TVKoptimize(lp), 0);
    std::vector<double> x(n);
    EXPECT_EQ(TVKgetdblattrarray(lp, "X", 0, n, x.data()), 0);
    return point(x);
  }
  std::vector<Cut> implied(const std::vector<double> &x) {
    // A fresh queue: a cut equal to one queued before would not be queued.
    clearqueue();
    int before = 0, count = 0;
    WorkCounter wc{};
    EXPECT_EQ(sepimplbds(node, w, x.data(), &count, &wc), 0);
    EXPECT_GT(wc.work, 0.0);
    std::vector<Cut> cuts = queued(4, before, true);
    EXPECT_GE(count, static_cast<int>(cuts.size()));
    return cuts;
  }
  std::vector<Cut> projected(const std::vector<double> &x, std::vector<int32_t> cand = {}) {
    if (cand.empty())
      for (int j = 0; j < n; j++)
        if (g.vtype[j] == 'B' && x[j] > 1e-6 && x[j] < 1 - 1e-6) cand.push_back(j);
    // A fresh queue: a cut equal to one queued before would not be queued.
    clearqueue();
    int before = 0, count = 0;
    WorkCounter wc{};
    EXPECT_EQ(sepprojimplbds(node, w, x.data(), static_cast<int>(cand.size()), cand.data(), &count, &wc), 0);
    std::vector<Cut> cuts = queued(5, before, true);
    EXPECT_GE(count, static_cast<int>(cuts.size()));
    return cuts;
  }
  // The cut holds at every feasible point of g: for each 0/1 assignment of
  // the binaries, the most the cut's left side reaches over the remaining
  // LP is at most its rhs.
  void checkvalid(const Cut &c, const std::string &what) {
    GenMip rel = g;
    rel.vtype.assign(n, 'C');
    rel.obj.assign(n, 0.0);
    for (auto [j, a] : c.coef) rel.obj[j] = a;
    rel.sense = -1;
    TVKmodel *lp = tvktest::loadgen(env, rel);
    ASSERT_NE(lp, nullptr);
    TVKsetintparam(TVKgetenv(lp), "OutputFlag", 0);
    std::vector<int> bins;
    for (int j = 0; j < n; j++)
      if (g.vtype[j] == 'B') bins.push_back(j);
    for (uint32_t bits = 0; bits < (1u << bins.size()); bits++) {
      for (size_t k = 0; k < bins.size(); k++) {
        double v = (bits >> k) & 1u;
        TVKsetdblattrelement(lp, "LB", bins[k], v);
        TVKsetdblattrelement(lp, "UB", bins[k], v);
      }
      int status = 0;
      ASSERT_EQ(TVKoptimize(lp), 0);
      ASSERT_EQ(TVKgetintattr(lp, "Status", &status), 0);
      if (status != TVK_OPTIMAL) continue;
      double top = 0;
      ASSERT_EQ(TVKgetdblattr(lp, "ObjVal", &top), 0);
      EXPECT_LE(top, c.rhs + 1e-6 * (1 + std::fabs(c.rhs))) << what << ": the cut removes feasible points at " << bits;
    }
    TVKfreemodel(lp);
  }
};

// The variable bound y <= 10 x from x = 0 => y <= 0 (y in [0, 10]), and
// x = 1 => y >= 4, at points around the margin of 0.001.
TEST_F(ImplCutTest, VariableBoundOfAColumn) {
  struct Case {
    Impl impl;
    double x, y;
    std::map<int, double> coef;  // empty: no cut
    double rhs;
  };
  const Case cases[] = {
      {{0, 0, 1, '<', 0}, 0.2, 5, {{0, -10}, {1, 1}}, 0},
      {{0, 0, 1, '<', 0}, 0.2, 2.0005, {}, 0},
      {{0, 0, 1, '<', 0}, 0.2, 2.002, {{0, -10}, {1, 1}}, 0},
      {{0, 0, 1, '<', 10 - 1e-7}, 0.2, 10, {}, 0},
      {{0, 1, 1, '>', 4}, 0.5, 1, {{0, 4}, {1, -1}}, 0},
      {{0, 1, 1, '>', 4}, 0.5, 1.9995, {}, 0},
  };
  for (const Case &c : cases) {
    GenMip model;
    model.addcol(0, 0, 1, 'B');
    model.addcol(0, 0, 10, 'C');
    model.addrow({1, 0}, {1, -10}, '<', 0);
    make(model, {c.impl});
    std::vector<Cut> cuts = implied(point({c.x, c.y}));
    std::string what = "x " + std::to_string(c.x) + " y " + std::to_string(c.y);
    if (c.coef.empty()) {
      EXPECT_TRUE(cuts.empty()) << what;
    } else {
      ASSERT_EQ(cuts.size(), 1u) << what;
      EXPECT_TRUE(sameas(cuts[0], c.coef, c.rhs)) << what;
    }
    dropnode();
  }
}

// z = 0 => slack of 3a + 5b + z <= 9 is at least 9: the cut
// -9 z - (9 - 3a - 5b - z) <= -9 is 3a + 5b - 8z <= 0 in the row's columns,
// z's own coefficient summed with its row entry.
TEST_F(ImplCutTest, VariableBoundOfARowSlack) {
  GenMip model;
  model.addcol(0, 0, 1, 'B');
  model.addcol(0, 0, 1, 'C');
  model.addcol(0, 0, 1, 'C');
  model.addrow({1, 2, 0}, {3, 5, 1}, '<', 9);
  make(model, {{0, 0, 3, '>', 9}});
  std::vector<Cut> cuts = implied(point({0.5, 1, 1}));
  ASSERT_EQ(cuts.size(), 1u);
  EXPECT_TRUE(sameas(cuts[0], std::map<int, double>{{0, -8}, {1, 3}, {2, 5}}, 0));
}

// Binaries that imply lower bounds on z and share a clique with the first
// lift its cut: z >= 30 m1 + 50 m2 + 70 m3 from the packing row
// m1 + m2 + m3 <= 1; z >= 30 m1 + 20 (1 - m3) from m1 - m3 <= 0 (m1 and
// the complement of m3 conflict); no lifting without a common row; and
// z <= 100 - 40 m1 - 60 m2 from upper bounds 60 and 40.
TEST_F(ImplCutTest, LiftedByCliquePartners) {
  struct Case {
    tvktest::GenRow row;
    std::vector<Impl> impls;
    std::vector<double> x;
    std::map<int, double> coef;
    double rhs;
  };
  const Case cases[] = {
      {{{0, 1, 2}, {1, 1, 1}, '<', 1},
       {{0, 1, 3, '>', 30}, {1, 1, 3, '>', 50}, {2, 1, 3, '>', 70}},
       {0.5, 0.3, 0.2, 10},
       {{0, 30}, {1, 50}, {2, 70}, {3, -1}},
       0},
      {{{0, 2}, {1, -1}, '<', 0}, {{0, 1, 3, '>', 30}, {2, 0, 3, '>', 20}}, {0.5, 0, 0.6, 10}, {{0, 30}, {2, -20}, {3, -1}}, -20},
      {{{1, 2}, {1, 1}, '<', 1}, {{0, 1, 3, '>', 30}, {2, 0, 3, '>', 20}}, {0.5, 0, 0.6, 10}, {{0, 30}, {3, -1}}, 0},
      {{{0, 1}, {1, 1}, '<', 1}, {{0, 1, 3, '<', 60}, {1, 1, 3, '<', 40}}, {0.5, 0.4, 0, 90}, {{0, 40}, {1, 60}, {3, 1}}, 100},
  };
  for (const Case &c : cases) {
    GenMip model;
    for (int j = 0; j < 3; j++) model.addcol(0, 0, 1, 'B');
    model.addcol(0, 0, 100, 'C');
    model.rows.push_back(c.row);
    make(model, c.impls);
    std::vector<Cut> cuts = implied(point(c.x));
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_TRUE(sameas(cuts[0], c.coef, c.rhs));
    dropnode();
  }
}

// b = 0 forces y and z to 0: with y + z <= 12 the projection gives
// y + z - 12 b <= 0 where the plain bounds y, z <= 10 b hold; a point that
// violates a plain bound, a candidate without implications and a row of
// binaries give nothing.
TEST_F(ImplCutTest, ProjectedCutOfAFixedChargePair) {
  GenMip model;
  model.addcol(0, 0, 1, 'B');   // b
  model.addcol(0, 0, 10, 'C');  // y
  model.addcol(0, 0, 10, 'C');  // z
  model.addcol(0, 0, 1, 'B');   // c, no implications
  model.addrow({1, 2}, {1, 1}, '<', 12);
  make(model, {{0, 0, 1, '<', 0}, {0, 0, 2, '<', 0}});
  std::vector<Cut> cuts = projected(point({0.5, 5, 5, 0.5}), {0});
  ASSERT_EQ(cuts.size(), 1u);
  EXPECT_TRUE(sameas(cuts[0], std::map<int, double>{{0, -12}, {1, 1}, {2, 1}}, 0));
  EXPECT_TRUE(projected(point({0.2, 4, 8, 0.5}), {0}).empty()) << "y = 4 > 10 b: the implied bound itself is cut";
  EXPECT_TRUE(projected(point({0.5, 5, 5, 0.5}), {3}).empty()) << "no implications";

  GenMip bins;
  for (int j = 0; j < 3; j++) bins.addcol(0, 0, 1, 'B');
  bins.addrow({1, 2}, {1, 1}, '<', 1.5);
  dropnode();
  make(bins, {{0, 0, 1, '<', 0}, {0, 0, 2, '<', 0}});
  EXPECT_TRUE(projected(point({0.5, 0.5, 0.5}), {0}).empty()) << "only binaries move";
}

// With b + c <= 1 in the clique table, b = 1 also forces c to 0: with
// b = 1 => w <= 2 the row w + 10 c <= 10 projects to w + 10 c + 8 b <= 10,
// which needs the clique. A point with c above 1 - b violates the clique
// and b is given up.
TEST_F(ImplCutTest, ProjectedCutWithCliqueBounds) {
  GenMip model;
  model.addcol(0, 0, 1, 'B');   // b
  model.addcol(0, 0, 10, 'C');  // w
  model.addcol(0, 0, 1, 'B');   // c
  model.addrow({1, 2}, {1, 10}, '<', 10);
  model.addrow({0, 2}, {1, 1}, '<', 1);
  make(model, {{0, 1, 1, '<', 2}});
  ASSERT_GT(w->implcliques->count, 0);
  std::vector<Cut> cuts = projected(point({0.5, 6, 0.4}), {0});
  ASSERT_EQ(cuts.size(), 1u);
  EXPECT_TRUE(sameas(cuts[0], std::map<int, double>{{0, 8}, {1, 1}, {2, 10}}, 10));
  EXPECT_TRUE(projected(point({0.5, 4, 0.6}), {0}).empty());
}

// An equality is also read as >=: -y - z - w = -12 gives the cut of its
// >= reading, while the same row as <= gives nothing.
TEST_F(ImplCutTest, ProjectedCutOfAnEqualityReversed) {
  for (char sense : {'=', '<'}) {
    GenMip model;
    model.addcol(0, 0, 1, 'B');
    model.addcol(0, 0, 10, 'C');
    model.addcol(0, 0, 10, 'C');
    model.addcol(0, 0, 12, 'C');
    model.addrow({1, 2, 3}, {-1, -1, -1}, sense, -12);
    make(model, {{0, 0, 1, '<', 0}, {0, 0, 2, '<', 0}});
    std::vector<Cut> cuts = projected(point({0.5, 5, 5, 2}), {0});
    if (sense == '<') {
      EXPECT_TRUE(cuts.empty());
    } else {
      ASSERT_EQ(cuts.size(), 1u);
      EXPECT_TRUE(sameas(cuts[0], std::map<int, double>{{0, -12}, {1, 1}, {2, 1}}, 0));
    }
    dropnode();
  }
}

// Generated models: every cut of both separators cuts off its point and
// holds at every feasible point.
TEST_F(ImplCutTest, CutsHoldOnGeneratedModels) {
  std::vector<Instance> set;
  for (uint64_t seed = 1; seed <= 3; seed++) {
    set.push_back(capfacility(3, 2, seed));
    set.push_back(lotsizing(5, seed));
    set.push_back(modes(4, seed));
  }
  int implcuts = 0, projcuts = 0;
  for (const Instance &I : set) {
    make(I.g, I.impls);
    GenRand r(static_cast<uint64_t>(I.g.cols()));
    std::vector<double> other(n);
    for (double &c : other) c = r.in(-20, 20);
    for (const std::vector<double> &x : {lpoint(), lpoint(other), lpoint({}, &I.impls)}) {
      for (const auto &[cuts, kind] : {std::pair{implied(x), "implied"}, std::pair{projected(x), "projected"}}) {
        for (const Cut &c : cuts) {
          std::string what = I.g.name + " " + kind;
          EXPECT_GT(c.act(x), c.rhs + 1e-6) << what << ": the cut does not cut off its point";
          checkvalid(c, what);
        }
        (std::string(kind) == "implied" ? implcuts : projcuts) += static_cast<int>(cuts.size());
      }
    }
    dropnode();
  }
  // The models are made so that the relaxation violates their implications.
  EXPECT_GT(implcuts, 0);
  EXPECT_GT(projcuts, 0);
}
