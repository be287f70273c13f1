// Mixing cuts of the MIR aggregation: every cut holds at every feasible
// point of small lot-sizing models, checked by enumerating the integer
// columns and maximising each cut over the continuous completion.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cuts/mir.h"
#include "cuts/mixing.h"
#include "mirfixture.h"

using namespace tvk;
using tvktest::GenMip;

namespace {

// Lot sizing with production in whole batches of cap units:
// s_{t-1} + cap z_t - s_t = d_t with z_t integer in [0, zmax] and stock
// s_t >= 0. Batches grow dearer from period to period, so that the
// relaxation builds stock early and the paths of the aggregation run over
// several periods.
GenMip batchlots(int periods, int cap, int zmax, uint64_t seed) {
  tvktest::GenRand r(seed);
  GenMip g;
  g.name = "batchlots" + std::to_string(periods) + "c" + std::to_string(cap) + "s" + std::to_string(seed);
  std::vector<int> z(periods), s(periods);
  for (int t = 0; t < periods; t++) {
    z[t] = g.addcol(r.in(10, 20) * (t + 1), 0, zmax, 'I');
    s[t] = g.addcol(1, 0, 1e30, 'C');
  }
  for (int t = 0; t < periods; t++) {
    std::vector<int> ind = {z[t], s[t]};
    std::vector<double> val = {static_cast<double>(cap), -1};
    if (t > 0) {
      ind.push_back(s[t - 1]);
      val.push_back(1);
    }
    g.addrow(ind, val, '=', r.in(1, cap * zmax / 2) + 0.5);
  }
  return g;
}

struct MixSepTest : MirTest {
  // The aggregation with mixing on (and MIR at mirlevel); all its cuts,
  // whose rows the mixing set has seen.
  std::vector<MirCut> separate(int mirlevel) {
    int ncuts = 0;
    EXPECT_EQ(sepmircuts(node, nullptr, x.data(), nullptr, mirlevel, 0, 0, 0, 0, 0, 2, nullptr, nullptr, nullptr,
                         &ncuts, nullptr, nullptr),
              0);
    std::vector<MirCut> cuts = queued();
    return cuts;
  }
};

}  // namespace

TEST_F(MixSepTest, CutsHoldAtEveryFeasiblePoint) {
  std::vector<GenMip> models = {batchlots(3, 7, 3, 1), batchlots(6, 5, 3, 2), batchlots(5, 6, 2, 3),
                                batchlots(3, 10, 3, 4), tvktest::genlotsizing(3, 5), tvktest::genlotsizing(4, 6)};
  for (int mirlevel : {0, 1}) {
    for (const GenMip &gm : models) {
      if (node) tvk::releasenode(E(w), node, nullptr, 0);
      node = nullptr;
      setup(gm);
      addvubimpls();
      std::vector<MirCut> cuts = separate(mirlevel);
      if (!cuts.empty()) {
        EXPECT_GT(checkvalid(cuts), 0) << gm.name;
      }
    }
  }
}

namespace {

// Hand-made rows over the columns of a model, stored in a mixing set over
// the aggregation record of the model at a chosen point.
struct MixRowsTest : MirTest {
  MirAggWork a{};
  MixingSet *set = nullptr;
  bool built = false;
  void TearDown() override {
    if (set) freemixset(E(w), &set);
    if (built) freemiraggwork(&a);
    MirTest::TearDown();
  }
  // The record over gm at the point cols (columns only).
  void build(const GenMip &gm, const std::vector<double> &cols) {
    if (set) freemixset(E(w), &set);
    if (built) freemiraggwork(&a);
    built = false;
    a = MirAggWork{};
    if (node) tvk::releasenode(E(w), node, nullptr, 0);
    node = nullptr;
    setup(gm, false);
    setpoint(cols);
    ASSERT_EQ(buildmiraggwork(&a, node, w, nullptr, x.data(), nullptr, 0, 3, 100.0, 7, nullptr), 0);
    built = true;
    ASSERT_EQ(newmixsets(E(w), w, &set, 2, 4, 0), 0);
  }
  // Each row sum val x <= rhs over columns appended in order; the cuts that
  // genmixingcuts queues.
  std::vector<MirCut> run(const std::vector<MirCut> &rows) {
    resetmixset(set);
    std::vector<double> dense(a.next, MIR_EMPTY);
    for (const MirCut &r : rows) {
      for (size_t k = 0; k < r.ind.size(); k++) dense[r.ind[k]] = r.val[k];
      int stored = 0;
      EXPECT_EQ(addmixrow(E(w), set, static_cast<int>(r.ind.size()), r.rank, r.ind.data(), dense.data(), &stored,
                          nullptr, r.rhs),
                0);
      EXPECT_EQ(stored, 1);
      for (int32_t j : r.ind) dense[j] = MIR_EMPTY;
    }
    int ncuts = 0;
    EXPECT_EQ(genmixingcuts(node, nullptr, x.data(), a.rhs, &a, a.vtype, a.vub, set, &ncuts, nullptr), 0);
    std::vector<MirCut> cuts = queued();
    for (const MirCut &c : cuts) EXPECT_EQ(c.type, MIXING_CUT_TYPE);
    return cuts;
  }
};

// Columns of batchlots: z_t = 2t, s_t = 2t + 1.
constexpr int Z0 = 0, S0 = 1, Z1 = 2, S1 = 3, Z2 = 4;

}  // namespace

TEST_F(MixRowsTest, PeriodSumsMixIntoValidCuts) {
  // s_{t-1} + 7 (z_t + ... + z_k) >= d_t + ... + d_k for k = t, t+1 holds on
  // the model; at a point that covers each demand by fractional batches and
  // holds no stock the two rows mix into a cut that the point violates.
  GenMip g = batchlots(3, 7, 3, 5);
  double d1 = g.rows[1].rhs, d2 = g.rows[2].rhs;
  std::vector<double> cols(g.cols(), 0.0);
  cols[Z0] = g.rows[0].rhs / 7;
  cols[Z1] = d1 / 7;
  cols[Z2] = d2 / 7;
  build(g, cols);
  std::vector<MirCut> rows = {{{S0, Z1}, {-1, -7}, -d1, 0, 0}, {{S0, Z1, Z2}, {-1, -7, -7}, -(d1 + d2), 0, 2}};
  std::vector<MirCut> cuts = run(rows);
  ASSERT_FALSE(cuts.empty());
  for (const MirCut &c : cuts) {
    EXPECT_GT(c.activity(x), c.rhs + 1e-6) << "the cut does not cut the point";
    EXPECT_EQ(c.rank, 3);
  }
  EXPECT_GT(checkvalid(cuts), 0);
}

TEST_F(MixRowsTest, SetsWithoutCut) {
  GenMip g = batchlots(3, 7, 3, 5);
  int fr = g.addcol(0, -1e30, 1e30, 'C');
  double d1 = g.rows[1].rhs, d2 = g.rows[2].rhs;
  std::vector<double> cols(g.cols(), 0.0);
  cols[Z1] = d1 / 7;
  cols[Z2] = d2 / 7;
  build(g, cols);
  struct Case {
    const char *what;
    std::vector<MirCut> rows;
  };
  const std::vector<Case> cases = {
      {"no integer column", {{{S0}, {-1}, -d1, 0, 0}, {{S0, S1}, {-1, -1}, -(d1 + d2), 0, 0}}},
      {"a column free in both directions",
       {{{S0, Z1, fr}, {-1, -7, 1}, -d1, 0, 0}, {{S0, Z1, Z2}, {-1, -7, -7}, -(d1 + d2), 0, 0}}},
      {"right-hand side not increasing: one kept row",
       {{{S0, Z1}, {-1, -7}, -d1, 0, 0}, {{S0, Z1, Z2}, {-1, -7, -7}, -d1 - 5e-6, 0, 0}}},
      {"a single row", {{{S0, Z1, Z2}, {-1, -7, -7}, -(d1 + d2), 0, 0}}},
  };
  for (const Case &c : cases) EXPECT_TRUE(run(c.rows).empty()) << c.what;
}

namespace {

// A point of the box of a batch lot-sizing model over T periods: batches
// in [0, 3], the stock half the time 0, else in [0, 4].
std::vector<double> randompoint(const GenMip &g, int T, tvktest::GenRand &r) {
  std::vector<double> cols(g.cols(), 0.0);
  for (int t = 0; t < T; t++) {
    cols[2 * t] = 3 * r.unit();
    cols[2 * t + 1] = r.in(0, 1) ? 0.0 : 4 * r.unit();
  }
  return cols;
}

}  // namespace

TEST_F(MixRowsTest, RandomPeriodSumsGiveValidCuts) {
  // Sequences of the flow rows summed from a first period t up to k = t, t+1,
  // ... (each sum -s_{t-1} - cap (z_t + ... + z_k) + s_k <= -(d_t + ... + d_k)
  // holds on the model), some with their last stock dropped, at random
  // points of the box: every cut holds at every feasible point.
  int total = 0;
  for (uint64_t seed = 1; seed <= 24; seed++) {
    const int T = 3, cap = 4 + static_cast<int>(seed % 4);
    GenMip g = batchlots(T, cap, 3, seed);
    tvktest::GenRand r(seed + 100);
    build(g, randompoint(g, T, r));
    int first = static_cast<int>(seed % 2);
    std::vector<MirCut> rows;
    MirCut sum{{}, {}, 0.0, 0, 0};
    if (first > 0) {
      sum.ind.push_back(2 * first - 1);
      sum.val.push_back(-1);
    }
    for (int k = first; k < T; k++) {
      sum.ind.push_back(2 * k);
      sum.val.push_back(-cap);
      sum.rhs -= g.rows[k].rhs;
      MirCut row = sum;
      if (r.in(0, 2) > 0) {
        row.ind.push_back(2 * k + 1);
        row.val.push_back(1);
      }
      row.rank = r.in(0, 1);
      rows.push_back(row);
    }
    std::vector<MirCut> cuts = run(rows);
    total += static_cast<int>(cuts.size());
    if (!cuts.empty()) {
      EXPECT_GT(checkvalid(cuts), 0) << g.name;
    }
  }
  EXPECT_GT(total, 0);
}

TEST_F(MixRowsTest, RandomRowCombinationsGiveValidCuts) {
  // Rows that are combinations of the flow rows with multipliers in
  // {-1, 0, 1, 2}, stock terms with positive coefficient dropped (stock is
  // nonnegative), in random order at random points: every cut holds at every
  // feasible point, whatever the integer columns each row holds.
  int total = 0;
  for (uint64_t seed = 1; seed <= 60; seed++) {
    const int T = 3, cap = 3 + static_cast<int>(seed % 5);
    GenMip g = batchlots(T, cap, 3, seed);
    tvktest::GenRand r(seed + 500);
    build(g, randompoint(g, T, r));
    std::vector<MirCut> rows;
    for (int k = 0, n = r.in(2, 4); k < n; k++) {
      std::vector<double> coef(g.cols(), 0.0);
      MirCut row{{}, {}, 0.0, r.in(0, 1), 0};
      for (int t = 0; t < T; t++) {
        double lam = r.in(-1, 2);
        const tvktest::GenRow &f = g.rows[t];
        for (size_t e = 0; e < f.ind.size(); e++) coef[f.ind[e]] += lam * f.val[e];
        row.rhs += lam * f.rhs;
      }
      for (int j = 0; j < g.cols(); j++) {
        if (coef[j] == 0.0 || (g.vtype[j] == 'C' && coef[j] > 0)) continue;
        row.ind.push_back(j);
        row.val.push_back(coef[j]);
      }
      if (!row.ind.empty()) rows.push_back(row);
    }
    if (rows.size() < 2) continue;
    std::vector<MirCut> cuts = run(rows);
    total += static_cast<int>(cuts.size());
    if (!cuts.empty()) {
      EXPECT_GT(checkvalid(cuts), 0) << g.name;
    }
  }
  EXPECT_GT(total, 0);
}

namespace {

// The lot sizing of tests/data/gen_lotsizing.py at test size: items made in
// whole batches of cap_i units (x_it <= cap_i z_it, z_it integer in
// [0, zmax]) on a machine of H batch hours a period, stock s_it >= 0 and
// s_i,t-1 + x_it - s_it = d_it; batches cost more in some periods.
GenMip machinelots(int items, int periods, int zmax, uint64_t seed) {
  tvktest::GenRand r(seed);
  GenMip g;
  g.name = "machinelots" + std::to_string(items) + "x" + std::to_string(periods) + "z" + std::to_string(zmax) + "s" +
           std::to_string(seed);
  std::vector<int> cap(items), hours(items), dear(periods);
  for (int i = 0; i < items; i++) cap[i] = r.in(5, 15), hours[i] = r.in(1, 2);
  for (int t = 0; t < periods; t++) dear[t] = r.in(1, 4);
  std::vector<std::vector<double>> d(items, std::vector<double>(periods));
  double load = 0;
  for (int i = 0; i < items; i++)
    for (int t = 0; t < periods; t++) {
      d[i][t] = r.in(0, 2 * cap[i]) + 0.5 * r.in(0, 1);
      load += hours[i] * std::ceil(d[i][t] / cap[i]);
    }
  const double H = std::floor(1.1 * load / periods) + 1;
  std::vector<std::vector<int>> x(items), s(items), z(items);
  for (int i = 0; i < items; i++)
    for (int t = 0; t < periods; t++) {
      x[i].push_back(g.addcol(0, 0, 1e30, 'C'));
      s[i].push_back(g.addcol(1, 0, 1e30, 'C'));
      z[i].push_back(g.addcol(10.0 * dear[t] * hours[i], 0, zmax, 'I'));
    }
  for (int i = 0; i < items; i++)
    for (int t = 0; t < periods; t++) {
      std::vector<int> ind = {x[i][t], s[i][t]};
      std::vector<double> val = {1, -1};
      if (t > 0) {
        ind.push_back(s[i][t - 1]);
        val.push_back(1);
      }
      g.addrow(ind, val, '=', d[i][t]);
      g.addrow({x[i][t], z[i][t]}, {1, -static_cast<double>(cap[i])}, '<', 0);
    }
  for (int t = 0; t < periods; t++) {
    std::vector<int> ind;
    std::vector<double> val;
    for (int i = 0; i < items; i++) {
      ind.push_back(z[i][t]);
      val.push_back(hours[i]);
    }
    g.addrow(ind, val, '<', H);
  }
  return g;
}

const std::vector<GenMip> &mixinglots() {
  static const std::vector<GenMip> models = {machinelots(1, 5, 2, 133), machinelots(1, 5, 3, 133),
                                             machinelots(2, 3, 3, 92)};
  return models;
}

}  // namespace

// With the family switched on, the search's MIR aggregation makes mixing
// cuts on these models and the cut summary counts them; switched off, the
// summary has no such line. Both searches reach the enumerated optimum.
TEST_F(MixSepTest, SearchCountsMixingCuts) {
  for (const GenMip &gm : mixinglots()) {
    SCOPED_TRACE(gm.name);
    tvktest::Oracle best = tvktest::bruteforce(env, gm);
    ASSERT_EQ(best.status, 2);
    for (int mixing : {1, 0}) {
      SCOPED_TRACE(mixing);
      TVKmodel *h = tvktest::loadgen(env, gm);
      ASSERT_NE(h, nullptr);
      owned.push_back(h);
      TVKenv *e = TVKgetenv(h);
      ASSERT_EQ(TVKsetintparam(e, "Threads", 1), 0);
      ASSERT_EQ(TVKsetintparam(e, "MixingCuts", mixing), 0);
      ASSERT_EQ(TVKsetintparam(e, "LogToConsole", 0), 0);
      ASSERT_EQ(TVKsetintparam(e, "OutputFlag", 1), 0);
      log.clear();
      ASSERT_EQ(TVKsetlogcallbackfunc(h, logcb, &log), 0);
      ASSERT_EQ(TVKoptimize(h), 0);
      double obj = 0;
      ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &obj), 0);
      EXPECT_NEAR(obj, best.obj, 1e-6);
      size_t at = log.find("\n  Mixing: ");
      if (mixing) {
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_GT(std::atoi(log.c_str() + at + 11), 0);
      } else {
        EXPECT_EQ(at, std::string::npos);
      }
    }
  }
}


namespace {

// The model that presolve makes of g, read back through the interface
// (its objective constant left out).
GenMip presolved(TVKenv *env, const GenMip &g) {
  GenMip p;
  TVKmodel *h = tvktest::loadgen(env, g);
  TVKmodel *pre = nullptr;
  EXPECT_EQ(TVKpresolvemodel(h, &pre), 0);
  int n = 0, m = 0, nz = 0;
  if (pre && TVKgetintattr(pre, "NumVars", &n) == 0 && TVKgetintattr(pre, "NumConstrs", &m) == 0) {
    p.name = g.name + "pre";
    p.obj.resize(n);
    p.lb.resize(n);
    p.ub.resize(n);
    p.vtype.assign(n, 'C');
    std::vector<char> sense(m);
    std::vector<double> rhs(m);
    EXPECT_EQ(TVKgetdblattrarray(pre, "Obj", 0, n, p.obj.data()), 0);
    EXPECT_EQ(TVKgetdblattrarray(pre, "LB", 0, n, p.lb.data()), 0);
    EXPECT_EQ(TVKgetdblattrarray(pre, "UB", 0, n, p.ub.data()), 0);
    EXPECT_EQ(TVKgetcharattrarray(pre, "VType", 0, n, p.vtype.data()), 0);
    EXPECT_EQ(TVKgetcharattrarray(pre, "Sense", 0, m, sense.data()), 0);
    EXPECT_EQ(TVKgetdblattrarray(pre, "RHS", 0, m, rhs.data()), 0);
    EXPECT_EQ(TVKgetconstrs(pre, &nz, nullptr, nullptr, nullptr, 0, m), 0);
    std::vector<int> beg(m + 1), ind(nz);
    std::vector<double> val(nz);
    EXPECT_EQ(TVKgetconstrs(pre, &nz, beg.data(), ind.data(), val.data(), 0, m), 0);
    beg[m] = nz;
    for (int i = 0; i < m; i++)
      p.addrow(std::vector<int>(ind.begin() + beg[i], ind.begin() + beg[i + 1]),
               std::vector<double>(val.begin() + beg[i], val.begin() + beg[i + 1]), sense[i], rhs[i]);
  }
  if (pre) TVKfreemodel(pre);
  TVKfreemodel(h);
  return p;
}

}  // namespace

// The aggregation at the root point of the models that the search above
// works on (after presolve): it makes mixing cuts there, and they hold at
// every feasible point.
TEST_F(MixSepTest, RootMixingCutsOfPresolvedLotSizingHold) {
  int mixcuts = 0;
  for (const GenMip &gm : mixinglots()) {
    GenMip pg = presolved(env, gm);
    SCOPED_TRACE(pg.name);
    ASSERT_GT(pg.cols(), 0);
    if (node) tvk::releasenode(E(w), node, nullptr, 0);
    node = nullptr;
    setup(pg);
    addvubimpls();
    std::vector<MirCut> cuts;
    for (const MirCut &c : separate(1))
      if (c.type == MIXING_CUT_TYPE) cuts.push_back(c);
    mixcuts += static_cast<int>(cuts.size());
    if (!cuts.empty()) {
      EXPECT_GT(checkvalid(cuts), 0);
    }
  }
  EXPECT_GT(mixcuts, 0);
}
