// Equality aggregation on the MIP working model: which doubleton
// equations eliminate which column, the equations split by one binary,
// equations whose two columns end on one, infeasibility, and solves of
// small models through the library against enumeration.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "env/env.h"
#include "integerpoints.h"
#include "presolve/prepaggeqs.h"
#include "presolve/redlog.h"
#include "torvek_c.h"

using namespace tvk;
using tvktest::Dense;

namespace {

// x_col = scale x_target + shift.
struct Subst {
  int target;
  double scale, shift;
  bool operator==(const Subst &o) const {
    return target == o.target && std::fabs(scale - o.scale) < 1e-12 && std::fabs(shift - o.shift) < 1e-12;
  }
};
using Substs = std::map<int, Subst>;

struct AggEqs : tvktest::IntegerPoints {
  Substs substs() const {
    Substs s;
    for (const ReductionRec *r = pm->loghead; r; r = r->next) {
      if (r->type != RED_SUBST) continue;
      auto *p = static_cast<const RedSubst *>(r->payload);
      if (p->full || p->cnt != 1) continue;
      s[p->col] = {p->cols[0], p->vals[0], p->constant};
    }
    return s;
  }
  int sweep(int *status, int mode = 0) {
    *status = -1;
    return prepaggregateeqs(pm, wenv(), mode, pm->nrows, nullptr, status);
  }
  // The integer points of the box that meet d are those that meet the
  // working model with every substituted column at its defining value.
  void expectmappedpoints(const Dense &d, const Substs &s) {
    int differ = 0;
    tvktest::eachpoint(d, [&](const std::vector<double> &x) {
      bool work = tvktest::meetsworking(pm, x);
      for (auto [j, e] : s) work = work && std::fabs(x[j] - (e.scale * x[e.target] + e.shift)) < 1e-9;
      if (tvktest::meets(d, x) != work) differ++;
    });
    EXPECT_EQ(differ, 0);
  }
};

Dense dense(int n, std::vector<double> a, std::string sense, std::vector<double> rhs, std::vector<double> lb,
            std::vector<double> ub, std::string vtype, std::vector<double> obj = {}) {
  Dense d;
  d.n = n;
  d.a = std::move(a);
  d.sense = std::move(sense);
  d.rhs = std::move(rhs);
  d.lb = std::move(lb);
  d.ub = std::move(ub);
  d.vtype = std::move(vtype);
  d.obj = std::move(obj);
  return d;
}

TEST_F(AggEqs, DoubletonEquationsEliminateTheColumnTheRulesChoose) {
  struct Case {
    const char *what;
    Dense d;
    Substs want;
    std::vector<double> lb, ub;  // bounds afterwards
  };
  std::vector<Case> cases = {
      {"continuous x goes, integer y keeps x in [0, 10]",
       dense(2, {1, 1, 1, -1}, "=<", {3, 8}, {0, 0}, {10, 5}, "CI"),
       {{0, {1, -1, 3}}},
       {0, 0},
       {10, 3}},
      {"2x + 4y = 6: x = -2y + 3", dense(2, {2, 4}, "=", {6}, {0, 0}, {9, 9}, "II"), {{0, {1, -2, 3}}},
       {0, 0}, {9, 1}},
      {"4x + 6y = 8: 6/4 not integral", dense(2, {4, 6}, "=", {8}, {0, 0}, {9, 9}, "II"), {}, {0, 0}, {9, 9}},
      {"x + y = 1e-7 left alone", dense(2, {1, 1}, "=", {1e-7}, {0, 0}, {9, 9}, "CC"), {}, {0, 0}, {9, 9}},
      {"a coefficient of 2e8 keeps x", dense(2, {1, 1, 2e8, 1}, "=<", {3, 1e9}, {0, 0}, {3, 3}, "CI"), {},
       {0, 0}, {3, 3}},
      {"a binary is not eliminated for a general integer",
       dense(2, {1, -1, 1, 1}, "=<", {0, 5}, {0, 0}, {1, 4}, "BI"),
       {{1, {0, 1, 0}}},
       {0, 0},
       {1, 4}},
  };
  for (Case &c : cases) {
    make(c.d);
    int status = 0;
    ASSERT_EQ(sweep(&status), 0) << c.what;
    EXPECT_EQ(status, 0) << c.what;
    EXPECT_EQ(substs(), c.want) << c.what;
    if (!c.want.empty()) {
      EXPECT_EQ(pm->rowcnt[0], -1) << c.what;
    }
    for (int j = 0; j < c.d.n; j++) {
      if (pm->colcnt[j] == -3) continue;
      EXPECT_DOUBLE_EQ(pm->lb[j], c.lb[j]) << c.what << " " << j;
      EXPECT_DOUBLE_EQ(pm->ub[j], c.ub[j]) << c.what << " " << j;
    }
    expectmappedpoints(c.d, c.want);
  }
}

TEST_F(AggEqs, AnEquationSplitByOneBinarySetsEveryOtherColumnByIt) {
  // 10 z + x + y = 10, x and y in [0, 5]: x = 5 - 5 z and y = 5 - 5 z.
  Dense d = dense(3, {10, 1, 1, 0, 1, -1}, "=<", {10, 3}, {0, 0, 0}, {1, 5, 5}, "BII", {1, -1, 2});
  make(d);
  int status = 0;
  ASSERT_EQ(sweep(&status), 0);
  EXPECT_EQ(status, 0);
  Substs want = {{1, {0, -5, 5}}, {2, {0, -5, 5}}};
  EXPECT_EQ(substs(), want);
  EXPECT_EQ(pm->rowcnt[0], -1);
  expectmappedpoints(d, want);
  EXPECT_NEAR(reducedoptimum(d), tvktest::bruteoptimum(d), 1e-9);
}

TEST_F(AggEqs, EquationsWhoseColumnsEndOnOneAreSettledOnIt) {
  struct Case {
    const char *what;
    Dense d;
    double lb, ub;  // of x0 afterwards
    Substs want;
  };
  std::vector<Case> cases = {
      // x1 = x0, then x0 + x1 = 4 reads 2 x0 = 4; x1 then follows x0's
      // fixing instead of being substituted.
      {"x = -x + 4 fixes x at 2", dense(2, {1, -1, 1, 1}, "==", {0, 4}, {0, 0}, {5, 5}, "II"), 2, 2, {}},
      // x1 = x0, then 2 x0 - 2 x1 = 0 is an identity.
      {"x = x drops the row", dense(2, {1, -1, 2, -2}, "==", {0, 0}, {0, 0}, {5, 5}, "II"), 0, 5,
       {{1, {0, 1, 0}}}},
  };
  for (Case &c : cases) {
    make(c.d);
    int status = 0;
    ASSERT_EQ(sweep(&status), 0) << c.what;
    EXPECT_EQ(status, 0) << c.what;
    EXPECT_EQ(pm->rowcnt[0], -1) << c.what;
    EXPECT_EQ(pm->rowcnt[1], -1) << c.what;
    EXPECT_EQ(pm->lb[0], c.lb) << c.what;
    EXPECT_EQ(pm->ub[0], c.ub) << c.what;
    Substs s = substs();
    EXPECT_EQ(s, c.want) << c.what;
    expectmappedpoints(c.d, s);
  }
}

TEST_F(AggEqs, InfeasibleEquationsReportTheirRowOrColumn) {
  struct Case {
    const char *what;
    Dense d;
    int verdict;
  };
  std::vector<Case> cases = {
      {"x + y = 3 with both in [0, 1]", dense(2, {1, 1}, "=", {3}, {0, 0}, {1, 1}, "II"), 0},
      // x1 = x0, then x0 + x1 = 3 would need x0 = 1.5: no integer x0
      // (rounding it down to 1 would cut off nothing and let in x0 = 1).
      {"2 x0 = 3 for an integer x0", dense(2, {1, -1, 1, 1}, "==", {0, 3}, {0, 0}, {5, 5}, "II"), 0},
  };
  for (Case &c : cases) {
    make(c.d);
    pm->verdict[0] = -1;
    int status = 0;
    ASSERT_EQ(sweep(&status), 0) << c.what;
    EXPECT_EQ(status, 3) << c.what;
    EXPECT_EQ(pm->verdict[0], c.verdict) << c.what;
    EXPECT_TRUE(std::isnan(tvktest::bruteoptimum(c.d))) << c.what;
  }
}

TEST_F(AggEqs, TheMultiplierLimitStopsAChainOfScales) {
  // x0 = 4 x1 is taken; x1 = 4 x2 would bring x1's multipliers to 16.
  Dense d = dense(4, {1, -4, 0, 0, 0, 1, -4, 0, 0, 0, 1, 1, 0, 0, 1, -1}, "==<<", {0, 0, 30, 1},
                  {0, 0, 0, 0}, {40, 40, 40, 40}, "CCCC");
  make(d);
  wenv()->TORV_PAR_AGGMULTLIMIT = 10;
  int status = 0;
  ASSERT_EQ(sweep(&status), 0);
  Substs s = substs();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s.begin()->first, 0);
  EXPECT_EQ(s.begin()->second, (Subst{1, 4, 0}));
  EXPECT_GE(pm->rowcnt[1], 0);
}

TEST_F(AggEqs, SmallModelsSolveToTheEnumeratedOptimum) {
  // Generated models with doubleton and binary-split equations beside a
  // knapsack row: the library's optimum with the default presolve equals
  // the one without presolve and the enumerated one, and its point meets
  // every row (checked in solved).
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coef(-3, 3), cost(-5, 5), pick(0, 5);
  for (int trial = 0; trial < 30; trial++) {
    int n = 6;
    Dense d;
    d.n = n;
    d.lb.assign(n, 0);
    d.ub = {1, 3, 3, 4, 2, 3};
    // Odd trials carry continuous columns: enumeration does not cover
    // them, the solve without presolve does.
    bool integer = trial % 2 == 0;
    d.vtype = integer ? "BIIIII" : "BIICIC";
    for (int j = 0; j < n; j++) d.obj.push_back(cost(rng));
    auto row = [&](std::vector<double> r, char s, double b) {
      d.a.insert(d.a.end(), r.begin(), r.end());
      d.sense.push_back(s);
      d.rhs.push_back(b);
    };
    // A doubleton equation between two random columns.
    int p = 1 + pick(rng) % 5, q = 1 + (p + pick(rng) % 4) % 5;
    std::vector<double> r(n, 0.0);
    r[p] = 1;
    r[q] = trial % 3 == 0 ? -2 : 1;
    row(r, '=', trial % 3 == 0 ? 0 : 3);
    // 5 x0 + x4 + x5 = 5 is split by x0 (x4 = 2 - 2 x0, x5 = 3 - 3 x0);
    // every fourth trial it is an inequality.
    std::vector<double> s(n, 0.0);
    s[0] = 5;
    s[4] = 1;
    s[5] = 1;
    row(s, trial % 4 == 3 ? '<' : '=', 5);
    std::vector<double> k(n);
    for (int j = 0; j < n; j++) k[j] = coef(rng);
    row(k, '<', 4);
    double plain = solved(d, {{"Presolve", 0}});
    double full = solved(d, {});
    double want = integer ? tvktest::bruteoptimum(d) : plain;
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(full)) << trial;
      continue;
    }
    if (integer) {
      EXPECT_NEAR(plain, want, 1e-6) << trial;
    }
    EXPECT_NEAR(full, want, 1e-6) << trial;
  }
}

}  // namespace
