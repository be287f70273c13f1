// Dueling fixed-charge columns: the pairs whose binaries become a clique,
// the pairs left alone, and, on small generated models whose integer points
// are all enumerated, that the clique keeps the optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "mip/root.h"
#include "mipfixture.h"
#include "mipsets/mipsets.h"

using namespace tvk;

namespace {

struct DuelTest : MipTest {
  // Runs the set-up analysis on h; the clique count of the second table.
  MipWork *analyse(TVKmodel *h) {
    MipWork *w = record(h);
    EXPECT_NE(w, nullptr);
    if (!w) return nullptr;
    if (!w->bounds) {
      EXPECT_EQ(newboundset(w, nullptr), 0);
    }
    if (!w->implcliques) {
      EXPECT_EQ(newcliquetable(&w->implcliques, w, 16, 1000), 0);
    }
    int before = w->implcliques->count;
    EXPECT_EQ(findduelingvubs(w, nullptr), 0);
    added = w->implcliques->count - before;
    return w;
  }
  int added = 0;
};

// Columns x1 x2 z1 z2: two rows that hold x1 and x2 with the coefficients
// given, then the upper bound rows x_i - 8 z_i <= 0. With guard, a first
// row z1 + z2 <= 2 puts the binaries' linking rows second.
struct DuelCase {
  const char *name;
  double a1, a2;  // coefficients of x1 and x2 in the shared rows
  double c1, c2;  // costs of x1 and x2
  char t1, t2;    // their types
  bool extra;     // x1 also in a row of its own
  bool guard;
  bool quad;      // a quadratic objective term on x1
  bool duel;
};

const DuelCase kCases[] = {
    {"opposite", 1, -1, 0, 0, 'C', 'C', false, false, false, true},
    {"opposite_integer", 2, -2, 1, -1, 'I', 'I', false, false, false, true},
    {"binary_first_row_elsewhere", 1, -1, 0, 0, 'C', 'C', false, true, false, true},
    {"cost_sum_negative", 1, -1, -1, 0, 'C', 'C', false, false, false, false},
    {"types_differ", 1, -1, 0, 0, 'I', 'C', false, false, false, false},
    {"equal_not_opposite", 1, 1, 0, 0, 'C', 'C', false, false, false, false},
    {"entry_left_over", 1, -1, 0, 0, 'C', 'C', true, false, false, false},
    {"quadratic_objective", 1, -1, 0, 0, 'C', 'C', false, false, true, false},
};

TEST_F(DuelTest, PairsTable) {
  for (const DuelCase &c : kCases) {
    SCOPED_TRACE(c.name);
    // Rows: [guard] r0: a1 x1 + a2 x2 <= 3, r1: 3 a1 x1 + 3 a2 x2 >= -4,
    // [extra] x1 <= 7, x1 - 8 z1 <= 0, x2 - 8 z2 <= 0.
    std::vector<std::vector<double>> rows;
    std::string sense;
    std::vector<double> rhs;
    if (c.guard) rows.push_back({0, 0, 1, 1}), sense += '<', rhs.push_back(2);
    rows.push_back({c.a1, c.a2, 0, 0}), sense += '<', rhs.push_back(3);
    rows.push_back({3 * c.a1, 3 * c.a2, 0, 0}), sense += '>', rhs.push_back(-4);
    if (c.extra) rows.push_back({1, 0, 0, 0}), sense += '<', rhs.push_back(7);
    rows.push_back({1, 0, -8, 0}), sense += '<', rhs.push_back(0);
    rows.push_back({0, 1, 0, -8}), sense += '<', rhs.push_back(0);
    std::vector<double> a;
    for (auto &r : rows) a.insert(a.end(), r.begin(), r.end());
    char vt[5] = {c.t1, c.t2, 'B', 'B', 0};
    TVKmodel *h = load(static_cast<int>(rows.size()), 4, a, sense.c_str(), rhs, {c.c1, c.c2, 1, 2}, {0, 0, 0, 0},
                       {10, 10, 1, 1}, vt);
    if (c.quad) {
      int q = 0;
      double v = 1;
      ASSERT_EQ(TVKaddqpterms(h, 1, &q, &q, &v), 0);
      ASSERT_EQ(TVKupdatemodel(h), 0);
    }
    MipWork *w = analyse(h);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(added, c.duel ? 1 : 0);
    EXPECT_EQ(incommonclique(w->implcliques, 2, 3, nullptr) >= 0, c.duel);
    // The first table is not touched by this analysis.
    if (w->cliques) {
      EXPECT_LT(incommonclique(w->cliques, 2, 3, nullptr), 0);
    }
  }
}

// Generated models over integer columns x1, x2 in [0, 3] with binaries z1,
// z2 (x_i <= 3 z_i) and a free-standing integer y in [0, 3]: the shared
// rows hold x1 and x2 with opposite coefficients and the costs of x1 and x2
// sum to at least zero. Every point is enumerated: the optimum with
// z1 + z2 <= 1 must equal the optimum without it.
TEST_F(DuelTest, CliqueKeepsOptimumOnGeneratedModels) {
  std::mt19937 rng(78);
  std::uniform_int_distribution<int> coef(-4, 4), small(1, 5);
  int found = 0, feasiblemodels = 0;
  for (int trial = 0; trial < 60; trial++) {
    int shared = 1 + trial % 3;
    std::vector<double> a;
    std::string sense;
    std::vector<double> rhs;
    for (int r = 0; r < shared; r++) {
      double ax = coef(rng);
      if (ax == 0) ax = 1;
      a.insert(a.end(), {ax, -ax, 0, 0, static_cast<double>(coef(rng))});
      sense += (r % 2 == 0) ? '<' : '>';
      rhs.push_back(r % 2 == 0 ? small(rng) : -small(rng));
    }
    a.insert(a.end(), {1, 0, -3, 0, 0, 0, 1, 0, -3, 0});
    sense += "<<";
    rhs.insert(rhs.end(), {0, 0});
    double c1 = coef(rng), c2 = -c1 + (trial % 2);
    std::vector<double> obj = {c1, c2, static_cast<double>(small(rng)), static_cast<double>(small(rng)),
                               static_cast<double>(coef(rng))};
    int m = static_cast<int>(rhs.size());
    TVKmodel *h = load(m, 5, a, sense.c_str(), rhs, obj, {0, 0, 0, 0, 0}, {3, 3, 1, 1, 3}, "IIBBI");
    MipWork *w = analyse(h);
    ASSERT_NE(w, nullptr);
    bool clique = incommonclique(w->implcliques, 2, 3, nullptr) >= 0;
    found += clique;
    double best = INFINITY, bestclique = INFINITY;
    for (int p = 0; p < 4 * 4 * 2 * 2 * 4; p++) {
      int x[5] = {p % 4, p / 4 % 4, p / 16 % 2, p / 32 % 2, p / 64};
      bool ok = true;
      for (int r = 0; r < m && ok; r++) {
        double act = 0;
        for (int j = 0; j < 5; j++) act += a[static_cast<size_t>(r) * 5 + j] * x[j];
        ok = sense[r] == '<' ? act <= rhs[r] + 1e-9 : act >= rhs[r] - 1e-9;
      }
      if (!ok) continue;
      double v = 0;
      for (int j = 0; j < 5; j++) v += obj[j] * x[j];
      best = std::min(best, v);
      if (x[2] + x[3] <= 1) bestclique = std::min(bestclique, v);
    }
    if (!std::isfinite(best)) continue;
    feasiblemodels++;
    if (clique) {
      EXPECT_EQ(bestclique, best) << "trial " << trial;
    }
  }
  // Every generated pair duels: the analysis must have found them all.
  EXPECT_EQ(found, 60);
  EXPECT_GT(feasiblemodels, 0);
}

}  // namespace
