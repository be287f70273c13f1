// The local move kernel: the roots of a quadratic row along one column,
// the objective change of a move, and the feasibility test and update of
// single-column moves against rows and SOS constraints.
#include "heuristics/movekernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../mip/mipfixture.h"
#include "movestate.h"
#include "runtime/vtime.h"

namespace {

TEST(QuadStep, RootsAndKindsFollowTheRowAlongTheColumn) {
  const double U = 1e101;
  struct Case {
    const char *what;
    char sense;
    double x, slack, c, d;
    int kind;
    double t1, t2;
  } cases[] = {
      {"x^2 <= 4 at x = 1 holds between the roots", '<', 1, 3, 1, 0, 3, -3, 1},
      {"-x^2 >= -4 at x = 1 holds between the roots", '>', 1, -3, -1, 0, 3, -3, 1},
      {"x^2 >= 4 at x = 3 holds outside the roots", '>', 3, -5, 1, 0, 4, -5, -1},
      {"x^2 = 4 at x = 2", '=', 2, 0, 1, 0, 5, -4, 0},
      {"x^2 <= -1 has no root", '<', 0, -1, 1, 0, 0, U, U},
      {"x^2 + 2x <= -1 at x = 0: double root", '<', 0, -1, 1, 2, 2, -1, U},
      {"x^2 >= 0 at x = 0: double root of a row that always holds", '>', 0, 0, 1, 0, 0, U, U},
      {"2x <= 3 at x = 0: steps above 1.5 break it", '<', 0, 3, 0, 2, -1, 1.5, U},
      {"-2x <= 3: steps below -1.5 break it", '<', 0, 3, 0, -2, 1, -1.5, U},
      {"2x >= -3: steps below -1.5 break it", '>', 0, -3, 0, 2, 1, -1.5, U},
      {"2x = 3 from x = 0", '=', 0, 3, 0, 2, 2, 1.5, U},
      {"the column does not occur", '<', 5, 1, 0, 0, 0, U, U},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    double t1 = 0, t2 = 0;
    int kind = -7;
    tvk::quadstep(c.sense, c.x, c.slack, c.c, c.d, &t1, &t2, &kind);
    EXPECT_EQ(kind, c.kind);
    EXPECT_NEAR(t1, c.t1, 1e-12);
    EXPECT_NEAR(t2, c.t2, 1e-12);
    // Every finite root makes the change equal the slack.
    for (double t : {t1, t2})
      if (t < 1e100) {
        EXPECT_NEAR(c.c * ((c.x + t) * (c.x + t) - c.x * c.x) + c.d * t, c.slack, 1e-9);
      }
  }
}

struct Kernel : MipTest {
  tvk::MipWork *w = nullptr;
  tvk::WorkCounter counter{};
  void SetUp() override {
    MipTest::SetUp();
    tvk::workcounterinit(&counter, 0);
  }
  void make(TVKmodel *h) {
    w = record(h);
    ASSERT_NE(w, nullptr);
  }
  const double *lb() { return w->model->pdata->lb; }
  const double *ub() { return w->model->pdata->ub; }
  int feasible(MoveState &s, int j, double step, double bound = -1e100) {
    return tvk::ismovefeasible(w, lb(), ub(), s.x.data(), s.slack.data(), s.qslack.data(), nullptr,
                               s.counts.data(), bound, step, s.firsts.data(), j, &counter);
  }
  void apply(MoveState &s, int j, double step, double *obj = nullptr) {
    tvk::applymove(w, obj, s.x.data(), s.slack.data(), s.qslack.data(), nullptr, s.counts.data(), s.firsts.data(),
                   step, nullptr, nullptr, nullptr, j, &counter);
  }
  // After the moves, the state equals the one computed afresh.
  void expectconsistent(const MoveState &s) {
    MoveState f = movestateof(w, s.x);
    for (size_t i = 0; i < f.slack.size(); i++) EXPECT_NEAR(s.slack[i], f.slack[i], 1e-12) << "row " << i;
    for (size_t i = 0; i < f.qslack.size(); i++) EXPECT_NEAR(s.qslack[i], f.qslack[i], 1e-12) << "qrow " << i;
    for (size_t k = 0; k < f.counts.size(); k++) EXPECT_EQ(s.counts[k], f.counts[k]) << "sos " << k;
  }
};

TEST_F(Kernel, RowSlacksDecideAMoveAndAreKeptByIt) {
  // x + 2y <= 1.3, x - y >= -5 (stored negated), y = 0 (equality with z).
  make(load(3, 3, {1, 2, 0, 1, -1, 0, 0, 1, -1}, "<>=", {1.3, -5, 0}, {1, 0, 0}, {0, 0, 0}, {10, 10, 10},
            "CCC"));
  MoveState s = movestateof(w, {1, 0, 0});
  EXPECT_NEAR(s.slack[0], 0.3, 1e-15);
  EXPECT_EQ(feasible(s, 0, 0.5), 0);
  EXPECT_EQ(feasible(s, 0, 0.3), 1);
  apply(s, 0, 0.3);
  EXPECT_NEAR(s.slack[0], 0, 1e-15);
  EXPECT_NEAR(s.x[0], 1.3, 1e-15);
  expectconsistent(s);
  // The '>' row: x may drop to -5 + y but the lower bound 0 stops it first.
  EXPECT_EQ(feasible(s, 0, -1.3), 1);
  EXPECT_EQ(feasible(s, 0, -1.4), 0);
  // The equality row refuses y alone, and z alone.
  EXPECT_EQ(feasible(s, 2, 0.5), 0);
  EXPECT_EQ(feasible(s, 1, 0.1), 0);
  // Judged on feasibility alone with bound -1e100; with a bound, only an
  // improving move passes (x costs 1).
  EXPECT_EQ(feasible(s, 0, -0.5), 1);
  EXPECT_EQ(feasible(s, 0, -0.5, 0.0), 1);
  EXPECT_EQ(feasible(s, 0, -0.5, 0.6), 0);
  EXPECT_EQ(feasible(s, 0, -0.5, 0.5 - 2e-6), 1);
  // Without bounds given there is no bound test.
  EXPECT_EQ(tvk::ismovefeasible(w, nullptr, nullptr, s.x.data(), s.slack.data(), nullptr, nullptr, nullptr, -1e100,
                                -1.5, nullptr, 0, &counter),
            1);
  EXPECT_GT(counter.work, 0);
}

TEST_F(Kernel, ObjectiveChangeOfAMoveIncludesTheQuadraticObjective) {
  // min x0 - 2 x1 + 1.5 x0^2 + 3 x0 x1 + 0.5 x1^2
  TVKmodel *h = load(1, 2, {1, 1}, "<", {10}, {1, -2}, {-10, -10}, {10, 10}, "CI");
  int qr[] = {0, 0, 1}, qc[] = {0, 1, 1};
  double qv[] = {1.5, 3, 0.5};
  ASSERT_EQ(TVKaddqpterms(h, 3, qr, qc, qv), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  make(h);
  auto f = [](const std::vector<double> &x) {
    return x[0] - 2 * x[1] + 1.5 * x[0] * x[0] + 3 * x[0] * x[1] + 0.5 * x[1] * x[1];
  };
  std::vector<double> x = {0.5, -2};
  for (int j = 0; j < 2; j++)
    for (double step : {1.0, -3.0, 0.25}) {
      std::vector<double> y = x;
      y[j] += step;
      EXPECT_NEAR(tvk::objdelta(w, x.data(), j, step, &counter), f(y) - f(x), 1e-12) << j << " " << step;
    }
  MoveState s = movestateof(w, x);
  double acc = 0;
  apply(s, 1, 3, &acc);
  EXPECT_NEAR(acc, f(s.x) - f(x), 1e-12);
}

TEST_F(Kernel, SosMembersMoveOnlyWhereTheSetAllowsANonzero) {
  // SOS1 over x0..x2, SOS2 over x3..x9 (positions 0..6), one loose row.
  const int n = 10;
  TVKmodel *h = load(1, n, std::vector<double>(n, 1.0), "<", {100}, {}, {}, std::vector<double>(n, 5.0),
                     "CCCCCCCCCC");
  int types[] = {1, 2}, beg[] = {0, 3}, ind[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  double wt[] = {1, 2, 3, 1, 2, 3, 4, 5, 6, 7};
  ASSERT_EQ(TVKaddsos(h, 2, 10, types, beg, ind, wt), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  make(h);
  std::vector<double> x(n, 0.0);
  x[1] = 2;      // SOS1 nonzero
  x[3 + 3] = 1;  // SOS2 nonzero at position 3
  MoveState s = movestateof(w, x);
  int violated = -1;
  tvk::sosstate(w->model, s.x.data(), s.counts.data(), s.firsts.data(), 0, &violated, &counter);
  EXPECT_EQ(violated, 0);
  EXPECT_EQ(s.counts[0], 1);
  EXPECT_EQ(s.counts[1], 1);
  EXPECT_EQ(s.firsts[1], 3);
  EXPECT_EQ(feasible(s, 0, 1), 0);  // a second SOS1 nonzero
  EXPECT_EQ(feasible(s, 1, 1), 1);  // the nonzero member itself
  EXPECT_EQ(feasible(s, 3 + 4, 1), 1);
  EXPECT_EQ(feasible(s, 3 + 2, 1), 1);
  EXPECT_EQ(feasible(s, 3 + 5, 1), 0);
  EXPECT_EQ(feasible(s, 3 + 1, 1), 0);
  // A neighbour before the first nonzero becomes the first one.
  apply(s, 3 + 2, 1);
  EXPECT_EQ(s.firsts[1], 2);
  EXPECT_EQ(tvk::sosviolated(w->model, s.x.data(), s.counts.data(), s.firsts.data(), 1, &counter), 0);
  apply(s, 3 + 2, -1);
  // Same with the first position unknown (found on demand).
  s.firsts[1] = -1;
  EXPECT_EQ(feasible(s, 3 + 5, 1), 0);
  EXPECT_EQ(feasible(s, 3 + 4, 1), 1);
  // Moved in: two neighbours hold; a full SOS2 refuses a third.
  apply(s, 3 + 4, 1);
  expectconsistent(s);
  EXPECT_EQ(tvk::sosviolated(w->model, s.x.data(), s.counts.data(), s.firsts.data(), 1, &counter), 0);
  EXPECT_EQ(feasible(s, 3 + 2, 1), 0);
  // A nonzero two positions away breaks the SOS2 (moved in regardless).
  apply(s, 3 + 4, -1);
  apply(s, 3 + 1, 1);
  EXPECT_EQ(s.counts[1], 2);
  EXPECT_EQ(tvk::sosviolated(w->model, s.x.data(), s.counts.data(), s.firsts.data(), 1, &counter), 1);
  tvk::sosstate(w->model, s.x.data(), s.counts.data(), s.firsts.data(), 1, &violated, &counter);
  EXPECT_EQ(violated, 1);
  EXPECT_EQ(s.firsts[1], 1);
  // Back to one nonzero at position 3: the first position follows.
  apply(s, 3 + 1, -1);
  EXPECT_EQ(s.counts[1], 1);
  EXPECT_EQ(tvk::sosviolated(w->model, s.x.data(), s.counts.data(), s.firsts.data(), 1, &counter), 0);
  EXPECT_EQ(feasible(s, 3 + 4, 1), 1);
  EXPECT_EQ(feasible(s, 3 + 5, 1), 0);
  // SOS1 with two nonzeros is violated.
  apply(s, 0, 1);
  EXPECT_EQ(tvk::sosviolated(w->model, s.x.data(), s.counts.data(), s.firsts.data(), 0, &counter), 1);
  expectconsistent(s);
}

}  // namespace
