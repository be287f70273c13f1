// The candidate order of the IIS filters and the use of a feasible test's
// point, on small models whose undecided members and IIS are known by
// hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "../quietenv.h"
#include "iis/iisgen.h"
#include "iis/iisresult.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace {

struct IisCand : tvktest::QuietEnv {
  TVKmodel *h = nullptr;
  tvk::Model *model = nullptr;
  void TearDown() override {
    TVKfreemodel(h);
    QuietEnv::TearDown();
  }
  // n columns in [0, 10], the rows given, and a zeroed IIS result.
  void build(int n, const std::vector<std::vector<int>> &rows, const std::vector<std::vector<double>> &vals,
             const std::string &senses, const std::vector<double> &rhs) {
    std::vector<double> lb(n, 0), ub(n, 10);
    TVKfreemodel(h);
    h = nullptr;
    ASSERT_EQ(TVKnewmodel(env, &h, "cand", n, nullptr, lb.data(), ub.data(), nullptr, nullptr), 0);
    for (size_t i = 0; i < rows.size(); i++) {
      std::vector<int> ind = rows[i];
      std::vector<double> val = vals[i];
      ASSERT_EQ(TVKaddconstr(h, int(ind.size()), ind.data(), val.data(), senses[i], rhs[i], nullptr), 0);
    }
    ASSERT_EQ(TVKupdatemodel(h), 0);
    attach();
  }
  void attach() {
    model = reinterpret_cast<tvk::Model *>(h);
    tvk::ProblemData *pd = model->pdata;
    int64_t N = int64_t(pd->numvars) + pd->numconstrs + pd->numsos + pd->numqconstrs + pd->numgenconstrs;
    tvk::freeiisresult(model->env, &model->iisresult);
    model->iisresult = tvk::newiisresult(model->env, N);
    ASSERT_NE(model->iisresult, nullptr);
  }
  int32_t *members() const { return model->iisresult->members; }
  std::vector<int> sorted(const std::vector<int32_t> &scores, const std::vector<int32_t> &confirmed, int phase,
                          int64_t seed = 0) {
    tvk::setmodelseed(model, seed, nullptr);
    std::vector<int> list(std::max<size_t>(2 * model->pdata->numvars, scores.size()) + 1, 12345);
    int count = -1;
    EXPECT_EQ(tvk::sortiiscandidates(model->env, model, scores.data(), confirmed.data(), phase, &count, list.data()), 0);
    list.resize(std::max(count, 0));
    return list;
  }
};

// Scores of the listed entries, in list order.
std::vector<int> scoresof(const std::vector<int> &list, const std::vector<int32_t> &scores, int phase) {
  std::vector<int> out;
  for (int e : list) out.push_back(scores[phase == 1 && e < 0 ? ~e : e]);
  return out;
}

TEST_F(IisCand, ConstraintPhaseListsUndecidedMembersByScore) {
  // 2 columns, 6 rows: elements 2 ... 7.
  build(2, {{0}, {1}, {0, 1}, {0}, {1}, {0, 1}}, {{1}, {1}, {1, 1}, {1}, {1}, {1, -1}}, "<<<>>=", {5, 5, 9, 1, 1, 0});
  const std::vector<int32_t> member = {3, 3, 1, 1, 0, 1, 1, 1};
  std::copy(member.begin(), member.end(), members());
  // Row 3 (element 5) confirmed, row 2 (element 4) not a member.
  std::vector<int32_t> confirmed = {0, 0, 0, 0, 0, 1, 0, 0};
  std::vector<int32_t> scores = {9, 9, 2, 0, 7, 0, 1, 0};
  std::vector<int> list = sorted(scores, confirmed, 0);
  EXPECT_EQ(std::set<int>(list.begin(), list.end()), (std::set<int>{2, 3, 6, 7}));
  std::vector<int> s = scoresof(list, scores, 0);
  EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
  EXPECT_EQ(s, (std::vector<int>{0, 0, 1, 2}));
}

TEST_F(IisCand, BoundPhaseListsLowerAsColumnAndUpperAsComplement) {
  build(4, {{0, 1, 2, 3}}, {{1, 1, 1, 1}}, "<", {1});
  const std::vector<int32_t> member = {3, 1, 2, 0, 1};
  std::copy(member.begin(), member.end(), members());
  // Column 0's lower bound is confirmed: only its upper bound is listed.
  std::vector<int32_t> confirmed = {1, 0, 0, 0, 1};
  std::vector<int32_t> scores = {1, 0, 0, 0, 0};
  std::vector<int> list = sorted(scores, confirmed, 1);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(std::set<int>(list.begin(), list.begin() + 2), (std::set<int>{1, ~2}));
  EXPECT_EQ(list[2], ~0);
}

TEST_F(IisCand, TiesFollowTheSeedAndScoresDecide) {
  const int m = 12;
  std::vector<std::vector<int>> rows(m, {0});
  std::vector<std::vector<double>> vals(m, {1.0});
  build(1, rows, vals, std::string(m, '<'), std::vector<double>(m, 1));
  std::fill(members() + 1, members() + 1 + m, 1);
  std::vector<int32_t> confirmed(1 + m, 0), ties(1 + m, 0);
  std::vector<int> a = sorted(ties, confirmed, 0, 7), b = sorted(ties, confirmed, 0, 8);
  EXPECT_EQ(a, sorted(ties, confirmed, 0, 7));  // the same seed repeats the order
  EXPECT_NE(a, b);
  EXPECT_EQ(std::set<int>(a.begin(), a.end()), std::set<int>(b.begin(), b.end()));
  // One row with score 1 among score-0 rows is last under every seed.
  std::vector<int32_t> scores(1 + m, 0);
  scores[4] = 1;
  for (int64_t seed = 0; seed < 20; seed++) {
    std::vector<int> list = sorted(scores, confirmed, 0, seed);
    ASSERT_EQ(int(list.size()), m);
    EXPECT_EQ(list.back(), 4);
  }
}

TEST(IisCandDrop, DropIndexOfEachEntryKind) {
  tvk::IisRun run;
  run.n = 5;
  struct Case {
    int phase, entry;
    int64_t drop;
  } cases[] = {{1, 0, 0}, {1, 3, 3}, {1, ~0, 5}, {1, ~3, 8}, {0, 5, 10}, {0, 9, 14}};
  for (const Case &c : cases) EXPECT_EQ(tvk::candidatedrop(run, c.phase, c.entry), c.drop) << c.phase << " " << c.entry;
}

// x0 >= 5 and x0 <= 2 conflict; x0 + x1 <= 20 is harmless, x2 <= 3 lies in
// a component of its own.
struct IisViolated : IisCand {
  tvk::IisRun run;
  std::vector<int32_t> confirmed;
  tvk::WorkCounter counter{};
  void conflict(bool gencon) {
    build(4, {{0}, {0}, {0, 1}, {2}}, {{1}, {1}, {1, 1}, {1}}, "><<<", {5, 2, 20, 3});
    if (gencon) {
      int x0 = 0;
      ASSERT_EQ(TVKaddgenconstrMax(h, nullptr, 3, 1, &x0, 0.0), 0);  // x3 = max(x0, 0)
      ASSERT_EQ(TVKupdatemodel(h), 0);
      attach();
    }
    tvk::ProblemData *pd = model->pdata;
    run.model = model;
    run.env = model->env;
    run.counter = &counter;
    run.progress = -1;
    run.n = pd->numvars, run.m = pd->numconstrs, run.g = pd->numgenconstrs;
    run.N = int64_t(run.n) + run.m + run.g;
    std::fill(members(), members() + run.N, 1);
    std::fill(members(), members() + run.n, 3);
    confirmed.assign(run.N, 0);
    run.confirmed = confirmed.data();
  }
  std::vector<int32_t> snapshot() const { return std::vector<int32_t>(members(), members() + run.N); }
};

TEST_F(IisViolated, OneViolatedRowIsConfirmedWithoutASolve) {
  conflict(false);
  // Any sub-solve would stop at once, undecided.
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(h), "TimeLimit", 0), 0);
  // The point of the test that left out x0 <= 2.
  double x[4] = {5, 0, 0, 0};
  ASSERT_EQ(tvk::filterviolated(run, x, 10, 1e100), 0);
  EXPECT_EQ(confirmed[4 + 1], 1);
  EXPECT_EQ(run.progress, -1);  // no test, so no progress line
  // The row's component stays; x2 <= 3 with x2, and the lone x3, go.
  EXPECT_EQ(snapshot(), (std::vector<int32_t>{3, 3, 0, 0, 1, 1, 1, 0}));
}

TEST_F(IisViolated, WithGeneralConstraintsTheRowIsTested) {
  conflict(true);
  double x[4] = {5, 0, 0, 5};
  ASSERT_EQ(tvk::filterviolated(run, x, 10, 1e100), 0);
  EXPECT_EQ(confirmed[4 + 1], 1);
  EXPECT_GE(run.progress, 0);  // the test printed its progress line
  // x3 = max(x0, 0) ties x3 to the conflict's component.
  EXPECT_EQ(snapshot(), (std::vector<int32_t>{3, 3, 0, 3, 1, 1, 1, 0, 1}));

  // The same with sub-solves that stop at once: the test is undecided and
  // nothing changes.
  conflict(true);
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(h), "TimeLimit", 0), 0);
  std::vector<int32_t> before = snapshot();
  ASSERT_EQ(tvk::filterviolated(run, x, 10, 1e100), 0);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(confirmed, std::vector<int32_t>(run.N, 0));
}

TEST_F(IisViolated, TestsStopAtTheFirstConfirmation) {
  // x0 >= 5 and x0 <= 1 conflict; x0 + x1 <= 1 can go, but only a test
  // would show it.
  build(2, {{0}, {0}, {0, 1}}, {{1}, {1}, {1, 1}}, "><<", {5, 1, 1});
  run.model = model;
  run.env = model->env;
  run.counter = &counter;
  run.n = 2, run.m = 3, run.N = 5;
  std::fill(members(), members() + 5, 1);
  members()[0] = members()[1] = 3;
  confirmed.assign(5, 0);
  run.confirmed = confirmed.data();
  double x[2] = {0, 6};  // violates x0 >= 5 and x0 + x1 <= 1
  ASSERT_EQ(tvk::filterviolated(run, x, 10, 1e100), 0);
  EXPECT_EQ(confirmed, (std::vector<int32_t>{0, 0, 1, 0, 0}));
  EXPECT_EQ(members()[4], 1);
}

// x0 >= 5 against eleven copies of x0 <= 0.5 on one column in [0, 10].
struct IisManyViolated : IisViolated {
  void manyrows() {
    const int m = 12;
    std::vector<std::vector<int>> rows(m, {0});
    std::vector<std::vector<double>> vals(m, {1.0});
    std::vector<double> rhs(m, 0.5);
    rhs[0] = 5;
    build(1, rows, vals, ">" + std::string(m - 1, '<'), rhs);
    run.model = model;
    run.env = model->env;
    run.counter = &counter;
    run.n = 1, run.m = m, run.N = 1 + m;
    std::fill(members(), members() + run.N, 1);
    members()[0] = 3;
    confirmed.assign(run.N, 0);
    run.confirmed = confirmed.data();
  }
};

TEST_F(IisManyViolated, ElevenViolationsAreLeftAlone) {
  manyrows();
  std::vector<int32_t> before = snapshot();
  double x = 6;  // violates the eleven upper rows
  EXPECT_EQ(tvk::filterviolated(run, &x, 10, 1e100), 0);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(confirmed, std::vector<int32_t>(run.N, 0));
}

TEST_F(IisManyViolated, ViolationsBelowATenthOfTheToleranceDoNotCount) {
  manyrows();
  // x0 <= 0.5 are off by 5e-8 (below 0.1 * 1e-6); only x0 >= 5 counts.
  double x = 0.5 + 5e-8;
  EXPECT_EQ(tvk::filterviolated(run, &x, 10, 1e100), 0);
  std::vector<int32_t> expect(run.N, 0);
  expect[1] = 1;
  EXPECT_EQ(confirmed, expect);
}

TEST_F(IisManyViolated, ViolatedRowsAreTestedUntilOneIsConfirmed) {
  manyrows();
  double x = 6;
  EXPECT_EQ(tvk::filterviolated(run, &x, 11, 1e100), 0);
  // Rows 1 ... 10 go one by one (the rest stays infeasible); without row
  // 11 only x0 >= 5 is left, so row 11 is needed.
  std::vector<int32_t> rows(members() + 1, members() + run.N);
  std::vector<int32_t> expect(12, 0);
  expect[0] = expect[11] = 1;
  EXPECT_EQ(rows, expect);
  EXPECT_EQ(confirmed[12], 1);
  EXPECT_EQ(std::count(confirmed.begin(), confirmed.end(), 1), 1);
}

}  // namespace
