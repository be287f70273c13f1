// The repair search: after a move broke some constraints, single-column
// moves that make them hold again while the total change improves the
// objective, found greedily; the move state comes back unchanged.
#include "heuristics/repairsearch.h"

#include <gtest/gtest.h>

#include <vector>

#include "../mip/mipfixture.h"
#include "heuristics/movekernel.h"
#include "movestate.h"
#include "runtime/vtime.h"

namespace {

struct RepairSearch : MipTest {
  tvk::MipWork *w = nullptr;
  tvk::WorkCounter counter{};
  std::vector<double> grad, diag;
  std::vector<int32_t> idx, cols;
  std::vector<double> steps;
  int count = -7;
  double acc = 0;

  void make(TVKmodel *h) {
    tvk::workcounterinit(&counter, 0);
    w = record(h);
    ASSERT_NE(w, nullptr);
    int n = w->model->pdata->numvars;
    grad.assign(n, 0.0);
    diag.assign(n, 0.0);
    idx.assign(n, 0);
    cols.assign(n + 10, -1);
    steps.assign(n + 10, 0.0);
  }
  // Moves column j by step (its change starts the accumulator), then
  // repairs the listed items.
  int shiftandrepair(MoveState &s, int j, double step, std::vector<int32_t> items) {
    acc = 0;
    tvk::applymove(w, &acc, s.x.data(), s.slack.data(), s.qslack.data(), nullptr, s.counts.data(), s.firsts.data(),
                   step, nullptr, nullptr, nullptr, j, &counter);
    MoveState before = s;
    int rc = tvk::repairmoves(w, static_cast<int>(items.size()), items.data(), s.x.data(), s.slack.data(),
                              s.qslack.data(), nullptr, s.counts.data(), 1e100, s.firsts.data(), grad.data(),
                              diag.data(), idx.data(), &count, cols.data(), steps.data(), &acc, &counter);
    // The move state is back as it was at entry; the scratch is clear.
    EXPECT_EQ(s.x, before.x);
    for (size_t i = 0; i < s.slack.size(); i++) EXPECT_NEAR(s.slack[i], before.slack[i], 1e-12);
    EXPECT_EQ(s.counts, before.counts);
    for (size_t k = 0; k < grad.size(); k++) EXPECT_EQ(grad[k] == 0 && diag[k] == 0, true);
    return rc;
  }
};

TEST_F(RepairSearch, ShiftOfTheCheaperBinaryIsRepairedByTheOther) {
  // min -x - 2y  s.t.  x + y <= 1, x, y binary, at (1, 0).
  make(load(1, 2, {1, 1}, "<", {1}, {-1, -2}, {0, 0}, {1, 1}, "BB"));
  MoveState s = movestateof(w, {1, 0});
  EXPECT_EQ(shiftandrepair(s, 1, 1, {0}), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(cols[0], 0);
  EXPECT_EQ(steps[0], -1);
  EXPECT_NEAR(acc, -1, 1e-12);
  // The listed repair applied makes the point (0, 1), which holds.
  std::vector<double> x = s.x;
  x[0] += steps[0];
  EXPECT_GE(movestateof(w, x).slack[0], 0);
}

TEST_F(RepairSearch, EmptyListNeedsNoMoves) {
  make(load(1, 2, {1, 1}, "<", {1}, {-1, -2}, {0, 0}, {1, 1}, "BB"));
  MoveState s = movestateof(w, {1, 0});
  EXPECT_EQ(shiftandrepair(s, 0, 0, {}), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(acc, 0);
}

TEST_F(RepairSearch, RepairsThatCannotBeMadeFail) {
  struct Case {
    const char *what;
    const char *sense, *vtype;
    std::vector<double> obj;
  } cases[] = {
      // x + 2z = 2 at (0, 1); moving x to 1 needs z to move by 0.5.
      {"an integer column would need half a step", "=", "IB", {-1, 0}},
      // The same row with z continuous is repaired by z down by 0.5, which
      // loses what the move of x gained.
      {"the repair loses what the move gained", "=", "IC", {-1, -2}},
      {"an inequality repair that is feasible but improves by less than 1e-6", "<", "IC", {-1, -2 + 1e-6}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    make(load(1, 2, {1, 2}, c.sense, {2}, c.obj, {0, 0}, {5, 5}, c.vtype));
    MoveState s = movestateof(w, {0, 1});
    EXPECT_EQ(shiftandrepair(s, 0, 1, {0}), 1);
    EXPECT_EQ(count, -1);
  }
  // With z a little cheaper to lower the repair is taken: z moves by -0.5.
  make(load(1, 2, {1, 2}, "=", {2}, {-1, -2 + 1e-3}, {0, 0}, {5, 5}, "IC"));
  MoveState s = movestateof(w, {0, 1});
  EXPECT_EQ(shiftandrepair(s, 0, 1, {0}), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(cols[0], 1);
  EXPECT_NEAR(steps[0], -0.5, 1e-15);
  EXPECT_NEAR(acc, -5e-4, 1e-12);
}

TEST_F(RepairSearch, BrokenSosIsRepairedByMovingAMemberToZero) {
  // SOS1 over x0, x1; x1 costs more, so moving it in and x0 out pays.
  TVKmodel *h = load(1, 2, {1, 1}, "<", {5}, {-1, -3}, {0, 0}, {1, 1}, "CC");
  int types[] = {1}, beg[] = {0}, ind[] = {0, 1};
  double wt[] = {1, 2};
  ASSERT_EQ(TVKaddsos(h, 1, 2, types, beg, ind, wt), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  make(h);
  MoveState s = movestateof(w, {1, 0});
  const int m = w->model->pdata->numconstrs;
  EXPECT_EQ(shiftandrepair(s, 1, 1, {m + 0}), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(cols[0], 0);
  EXPECT_EQ(steps[0], -1);
  EXPECT_NEAR(acc, -2, 1e-12);
}

}  // namespace
