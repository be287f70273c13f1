// Two-row reductions on the linked working model: the range of a form under
// another row, the hand cases of the reduction (redundant partner,
// infeasible pair, a base row with a tiny coefficient), and random small
// integer programs whose feasible points, enumerated, must all stay
// feasible for the tightened rows and bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "env/env.h"
#include "mipdata.h"
#include "prepfixture.h"
#include "presolve/prepstruct.h"
#include "presolve/preptworows.h"

namespace {

constexpr double BIG = 1e100;

struct RangeCase {
  const char *what;
  std::vector<double> l, r, lb, ub;
  char sense;
  double rhs, hi, lo;
};

TEST(RowBoundUnder, TheRangeOfAFormUnderARow) {
  const RangeCase cases[] = {
      {"x + y under x + y <= 1", {1, 1}, {1, 1}, {0, 0}, {1, 1}, '<', 1, 1, 0},
      {"x - y under x + y = 1", {1, -1}, {1, 1}, {0, 0}, {1, 1}, '=', 1, 1, -1},
      {"no point of the box meets x + y >= 3", {1, 1}, {1, 1}, {0, 0}, {1, 1}, '>', 3, -BIG, BIG},
      {"a free column only in the form", {1, 1}, {1, 0}, {0, -1e30}, {1, 1e30}, '<', 1, BIG, -BIG},
      {"a column only in the row frees capacity", {1, 0}, {1, 1}, {0, -2}, {5, 0}, '<', 1, 3, 0},
      {"a row column without bound leaves the box range", {2, 0}, {1, 1}, {0, -1e30}, {5, 0}, '<', 1, 10, 0},
      {"2x + 3y under x + y >= 1 in [0, 2]^2", {2, 3}, {1, 1}, {0, 0}, {2, 2}, '>', 1, 10, 2},
  };
  tvk::PresolveModel pm{};
  for (const RangeCase &c : cases) {
    int n = static_cast<int>(c.l.size());
    std::vector<int32_t> cols(n), sc(n);
    for (int t = 0; t < n; t++) cols[t] = t;
    std::vector<double> g(n), h(n), ra(n), we(n);
    tvk::PrepKnapScratch s{g.data(), h.data(), ra.data(), we.data(), sc.data()};
    double hi = 0, lo = 0;
    tvk::preprowboundunder(&pm, n, cols.data(), c.l.data(), c.r.data(), c.sense, c.rhs, 1e30, c.lb.data(),
                           c.ub.data(), s, &hi, &lo);
    EXPECT_DOUBLE_EQ(hi, c.hi) << c.what;
    EXPECT_DOUBLE_EQ(lo, c.lo) << c.what;
  }
}

struct TwoRows : PrepTest {
  tvk::PresolveModel *pm = nullptr;
  int run(TVKmodel *h, int effort) {
    pm = linkedwork(h, 1);
    return tvk::preptworows(pm, E(h), nullptr, effort);
  }
};

TEST_F(TwoRows, HandCases) {
  // Columns x, y, z, w, binary.
  struct Case {
    const char *what;
    std::vector<double> a;
    const char *sense;
    std::vector<double> rhs;
    int rc;
    int removedrow;  // -1 none
  };
  const Case cases[] = {
      // With x + y + z <= 1, x + y <= 1, so x + y + 2w <= 3 always holds.
      {"partner made redundant", {1, 1, 1, 0, 1, 1, 0, 2}, "<<", {1, 3}, 0, 1},
      {"partner not redundant without the base row's help", {1, 1, 1, 0, 1, 1, 0, 2}, "<<", {2, 3}, 0, -1},
      // x + y <= 1 and x + y + w >= 3 cannot both hold.
      {"infeasible pair", {1, 1, 0, 0, 1, 1, 0, 1}, "<>", {1, 3}, 3, -1},
      // Only row 0 as the base row removes row 1; with a coefficient of
      // 1e-7 it never serves as one, with 1e-5 it does.
      {"tiny coefficient in the base row", {1, 1, 1e-7, 0, 1, 1, 0, 2}, "<<", {1, 3}, 0, -1},
      {"small coefficient in the base row", {1, 1, 1e-5, 0, 1, 1, 0, 2}, "<<", {1, 3}, 0, 1},
  };
  for (const Case &c : cases) {
    TVKmodel *h = load(2, 4, c.a, c.sense, c.rhs, {}, {}, {1, 1, 1, 1}, "BBBB");
    int rc = run(h, 2);
    EXPECT_EQ(rc, c.rc) << c.what;
    if (rc == 3) {
      EXPECT_EQ(pm->verdict[0], 0) << c.what;
      EXPECT_EQ(pm->verdict[2], 1) << c.what;
      continue;
    }
    for (int i = 0; i < 2; i++) EXPECT_EQ(pm->rowcnt[i] < 0, i == c.removedrow) << c.what << " row " << i;
  }
}

// Feasible points of the working model's live rows and bounds.
bool holds(const tvk::PresolveModel *pm, const std::vector<double> &x) {
  for (int j = 0; j < static_cast<int>(x.size()); j++) {
    if (pm->colcnt[j] < 0) continue;
    if (x[j] < pm->lb[j] - 1e-9 || x[j] > pm->ub[j] + 1e-9) return false;
  }
  for (int i = 0; i < pm->nrows; i++) {
    if (pm->rowcnt[i] < 0) continue;
    double act = 0;
    for (const tvk::PresolveNz *z = pm->rowhead[i]; z; z = z->nextinrow)
      if (z->col >= 0 && pm->colcnt[z->col] >= 0) act += z->value * x[z->col];
    if (act > pm->rhs[i] + 1e-9) return false;
    if (pm->sense[i] == '=' && act < pm->rhs[i] - 1e-9) return false;
  }
  return true;
}

TEST_F(TwoRows, EveryFeasiblePointSurvivesByEnumeration) {
  std::mt19937 g(7219);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
  int changed = 0, infeasible = 0;
  for (int round = 0; round < 150; round++) {
    int m = pick(2, 4), n = pick(4, 7);
    std::vector<double> a(static_cast<size_t>(m) * n), rhs(m), ub(n);
    std::string sense, vtype;
    for (int j = 0; j < n; j++) {
      ub[j] = pick(1, 3);
      vtype.push_back(ub[j] == 1 ? 'B' : round % 4 == 3 && j == n - 1 ? 'C' : 'I');
    }
    // Rows over a shared core of columns, so that pairs share most columns.
    for (int i = 0; i < m; i++) {
      double at = 0;
      for (int j = 0; j < n; j++) {
        bool core = j < n - 2;
        double v = core || pick(0, 1) ? pick(-3, 4) : 0;
        a[static_cast<size_t>(i) * n + j] = v;
        at += std::max(v, 0.0) * ub[j];
      }
      int s = pick(0, 5);
      sense.push_back(s == 0 ? '=' : s == 1 ? '>' : '<');
      rhs[i] = s == 0 ? pick(0, 4) : s == 1 ? pick(-2, 3) : pick(0, static_cast<int>(at * 0.6) + 1);
    }
    std::string at = "round " + std::to_string(round);
    TVKmodel *h = load(m, n, a, sense.c_str(), rhs, {}, {}, ub, vtype.c_str());
    tvktest::ModelData d = tvktest::modeldata(h);
    int effort = 1 + round % 2;
    int rc = run(h, effort);
    ASSERT_TRUE(rc == 0 || rc == 3) << at;
    // Walk the integer grid (continuous columns on a half-step grid).
    std::vector<double> x(n, 0.0);
    bool anyfeasible = false;
    for (;;) {
      if (tvktest::violation(d, x) <= 1e-9) {
        anyfeasible = true;
        if (rc == 0) {
          EXPECT_TRUE(holds(pm, x)) << at;
        }
      }
      int j = 0;
      for (; j < n; j++) {
        double step = vtype[j] == 'C' ? 0.5 : 1.0;
        if (x[j] + step <= ub[j] + 1e-12) {
          x[j] += step;
          break;
        }
        x[j] = 0;
      }
      if (j == n) break;
    }
    if (rc == 3) {
      EXPECT_FALSE(anyfeasible) << at;
      infeasible++;
    }
    if (rc == 0) changed += pm->nrowsdel + pm->nbndtight + pm->ncoefmod > 0;
    if (HasFailure()) return;
  }
  EXPECT_GT(changed, 0);
  EXPECT_GT(infeasible, 0);
}

}  // namespace
