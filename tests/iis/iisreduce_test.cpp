// The IIS reductions that need no solve, on small models whose answer is
// worked out by hand: rows that leave the members by bound propagation,
// bounds no member constraint can use, and bounds the member rows imply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../quietenv.h"
#include "iis/iisgen.h"
#include "iis/iisresult.h"
#include "model/model.h"
#include "model/pdata.h"
#include "torvek_c.h"

namespace {

const double INF = 1e100;

struct Row {
  std::vector<int> ind;
  std::vector<double> val;
  char sense;
  double rhs;
};

struct Reduce : tvktest::QuietEnv {
  TVKmodel *h = nullptr;
  tvk::Model *model = nullptr;
  void TearDown() override {
    TVKfreemodel(h);
    QuietEnv::TearDown();
  }
  // Builds the model and an IIS record holding members (columns, then
  // every constraint in element order).
  void build(const std::vector<double> &lb, const std::vector<double> &ub, const std::string &types,
             const std::vector<Row> &rows, const std::vector<int> &members) {
    TVKfreemodel(h);
    int n = static_cast<int>(lb.size());
    ASSERT_EQ(TVKnewmodel(env, &h, "r", n, nullptr, lb.data(), ub.data(), types.empty() ? nullptr : types.c_str(),
                          nullptr),
              0);
    for (const Row &r : rows)
      ASSERT_EQ(TVKaddconstr(h, static_cast<int>(r.ind.size()), r.ind.data(), r.val.data(), r.sense, r.rhs, nullptr),
                0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    model = reinterpret_cast<tvk::Model *>(h);
    setmembers(members);
  }
  void setmembers(const std::vector<int> &members) {
    tvk::freeiisresult(model->env, &model->iisresult);
    model->iisresult = tvk::newiisresult(model->env, static_cast<int64_t>(members.size()));
    ASSERT_NE(model->iisresult, nullptr);
    for (size_t e = 0; e < members.size(); e++) model->iisresult->members[e] = members[e];
  }
  std::vector<int> members() const {
    const int32_t *m = tvk::iismembers(model);
    int64_t N = int64_t{model->pdata->numvars} + model->pdata->numconstrs + model->pdata->numsos +
                model->pdata->numqconstrs + model->pdata->numgenconstrs;
    return std::vector<int>(m, m + N);
  }
};

// ---- propagatecandidates ----------------------------------------------------

struct PropagateCase {
  const char *what;
  std::vector<double> lb, ub;
  std::string types;
  std::vector<Row> rows;
  std::vector<int> members, confirmed;  // confirmed empty: none
  int order;
  std::vector<int> expect;
};

TEST_F(Reduce, PropagationDropsRedundantRowsAndRowsAfterAnInfeasibleOne) {
  // x <= 0, x + y >= 3, x + y <= 10 over 0 <= x <= 5, 0 <= y <= 2.
  const std::vector<Row> chain = {{{0}, {1}, '<', 0}, {{0, 1}, {1, 1}, '>', 3}, {{0, 1}, {1, 1}, '<', 10}};
  // The same with x + y + z = 100 (z in [0, 200]) in place of the third
  // row: not redundant, so only the order decides whether it stays.
  const std::vector<Row> wide = {{{0}, {1}, '<', 0}, {{0, 1}, {1, 1}, '>', 3}, {{0, 1, 2}, {1, 1, 1}, '=', 100}};
  // x + y <= r and x + y >= 1: the second row gives both columns mixed
  // signs, so neither sits at a bound, and stays itself.
  auto pair = [](double r) { return std::vector<Row>{{{0, 1}, {1, 1}, '<', r}, {{0, 1}, {1, 1}, '>', 1}}; };
  // 2x <= 1, x >= 0.4, x + y = 1.2: infeasible only when x is binary.
  const std::vector<Row> round = {{{0}, {2}, '<', 1}, {{0}, {1}, '>', 0.4}, {{0, 1}, {1, 1}, '=', 1.2}};
  const std::vector<PropagateCase> cases = {
      {"bound tightened to 0 makes the second row infeasible; the third leaves", {0, 0}, {5, 2}, "", chain,
       {3, 3, 1, 1, 1}, {}, 0, {3, 3, 1, 1, 0}},
      {"longest first: the third row leaves as redundant", {0, 0}, {5, 2}, "", chain, {3, 3, 1, 1, 1}, {}, 1,
       {3, 3, 1, 1, 0}},
      {"a confirmed row never leaves", {0, 0}, {5, 2}, "", chain, {3, 3, 1, 1, 1}, {0, 0, 0, 0, 1}, 0,
       {3, 3, 1, 1, 1}},
      {"shortest first drops the long row after the infeasible one", {0, 0, 0}, {5, 2, 200}, "", wide,
       {3, 3, 3, 1, 1, 1}, {}, 0, {3, 3, 3, 1, 1, 0}},
      {"longest first keeps every row", {0, 0, 0}, {5, 2, 200}, "", wide, {3, 3, 3, 1, 1, 1}, {}, 1,
       {3, 3, 3, 1, 1, 1}},
      {"maximum activity within 1e-7 of the side", {0, 0}, {5, 2}, "", pair(7 - 5e-8), {3, 3, 1, 1}, {}, 0,
       {3, 3, 0, 1}},
      {"a confirmed redundant row stays", {0, 0}, {5, 2}, "", pair(7 - 5e-8), {3, 3, 1, 1}, {0, 0, 1, 0}, 0,
       {3, 3, 1, 1}},
      {"maximum activity 1e-6 above the side", {0, 0}, {5, 2}, "", pair(7 - 1e-6), {3, 3, 1, 1}, {}, 0,
       {3, 3, 1, 1}},
      {"a bound that is not a member does not count", {0, 0}, {5, 2}, "", pair(7), {3, 1, 1, 1}, {}, 0,
       {3, 1, 1, 1}},
      {"an equation needs both sides redundant", {0, 0}, {5, 2}, "", {{{0, 1}, {1, 1}, '=', 7}}, {3, 3, 1}, {}, 0,
       {3, 3, 1}},
      {"binary bounds round the working bound down", {0, 0}, {1, 1}, "BB", round, {0, 0, 1, 1, 1}, {}, 0,
       {0, 0, 1, 1, 0}},
      {"continuous bounds do not", {0, 0}, {1, 1}, "", round, {3, 3, 1, 1, 1}, {}, 0, {3, 3, 1, 1, 1}},
      {"a row of a semi-continuous column is not read", {0}, {5}, "S", {{{0}, {1}, '<', 100}}, {3, 1}, {}, 0,
       {3, 1}},
      {"the same row of a continuous column is redundant", {0}, {5}, "", {{{0}, {1}, '<', 100}}, {3, 1}, {}, 0,
       {3, 0}},
      // x occurs with positive coefficients only and may sit at 0; then
      // x - z <= 3 holds for every z >= 0.
      {"dominated columns sit at the bound their rows prefer", {0, 0}, {5, 100}, "",
       {{{0, 1}, {1, 1}, '<', 10}, {{0, 1}, {1, -1}, '<', 3}}, {3, 3, 1, 1}, {}, 0, {3, 3, 1, 0}},
      {"a column in an equation is not dominated", {0, 0}, {5, 100}, "",
       {{{0, 1}, {1, 1}, '<', 10}, {{0, 1}, {1, -1}, '=', 3}}, {3, 3, 1, 1}, {}, 0, {3, 3, 1, 1}},
  };
  for (const PropagateCase &c : cases) {
    SCOPED_TRACE(c.what);
    build(c.lb, c.ub, c.types, c.rows, c.members);
    const int32_t *confirmed = c.confirmed.empty() ? nullptr : c.confirmed.data();
    ASSERT_EQ(tvk::propagatecandidates(model, confirmed, c.order, nullptr), 0);
    EXPECT_EQ(members(), c.expect);
  }
}

// With a general constraint in the model no column counts as dominated:
// x + y <= 10 over [0, 20] then stays, though x = y = 0 would meet it.
TEST_F(Reduce, GeneralConstraintsKeepColumnsFromSittingAtABound) {
  build({0, 0, 0}, {20, 20, 20}, "", {{{0, 1}, {1, 1}, '<', 10}}, {3, 3, 3, 1});
  ASSERT_EQ(tvk::propagatecandidates(model, nullptr, 0, nullptr), 0);
  EXPECT_EQ(members(), (std::vector<int>{3, 3, 3, 0}));
  int vars[2] = {0, 1};
  ASSERT_EQ(TVKaddgenconstrMax(h, nullptr, 2, 2, vars, -INF), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  setmembers({3, 3, 3, 1, 0});
  ASSERT_EQ(tvk::propagatecandidates(model, nullptr, 0, nullptr), 0);
  EXPECT_EQ(members(), (std::vector<int>{3, 3, 3, 1, 0}));
  // prunebounds: the row uses the lower bounds of x and y; a member general
  // constraint z = max(x, y) uses every bound of its three columns.
  ASSERT_EQ(tvk::prunebounds(model), 0);
  EXPECT_EQ(members(), (std::vector<int>{1, 1, 0, 1, 0}));
  setmembers({3, 3, 3, 1, 1});
  ASSERT_EQ(tvk::prunebounds(model), 0);
  EXPECT_EQ(members(), (std::vector<int>{3, 3, 3, 1, 1}));
}

// Rows that are not members (entry 0) neither tighten nor leave.
TEST_F(Reduce, PropagationReadsOnlyMemberRows) {
  const std::vector<Row> rows = {{{0}, {1}, '<', 0}, {{0, 1}, {1, 1}, '>', 3}, {{0, 1}, {1, 1}, '<', 10}};
  build({0, 0}, {5, 2}, "", rows, {3, 3, 0, 1, 1});
  ASSERT_EQ(tvk::propagatecandidates(model, nullptr, 0, nullptr), 0);
  // Without x <= 0 the second row is met (x + y reaches 7) and only
  // raises x to 1; x + y <= 10 is then redundant (its maximum is 7).
  EXPECT_EQ(members(), (std::vector<int>{3, 3, 0, 1, 0}));
}

// ---- prunebounds ------------------------------------------------------------

TEST_F(Reduce, PruningKeepsOnlyBoundsAMemberRowCanUse) {
  struct Case {
    const char *what;
    std::string types;
    std::vector<Row> rows;
    std::vector<int> members, expect;
  };
  const std::vector<Case> cases = {
      {"x - y <= -1 uses the lower bound of x and the upper of y", "", {{{0, 1}, {1, -1}, '<', -1}}, {3, 3, 1},
       {1, 2, 1}},
      {"a '>' row reads negated", "", {{{0, 1}, {1, -1}, '>', 1}}, {3, 3, 1}, {2, 1, 1}},
      {"an equation uses both bounds", "", {{{0, 1}, {1, -1}, '=', 1}}, {3, 3, 1}, {3, 3, 1}},
      {"a row that is not a member uses none", "", {{{0, 1}, {1, -1}, '<', -1}}, {3, 3, 0}, {0, 0, 0}},
      {"a semi-continuous column keeps its bits", "SC", {{{0, 1}, {1, -1}, '<', -1}}, {3, 3, 1}, {3, 2, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    build({0, 0}, {5, 5}, c.types, c.rows, c.members);
    ASSERT_EQ(tvk::prunebounds(model), 0);
    EXPECT_EQ(members(), c.expect);
  }
}

TEST_F(Reduce, PruningKeepsForcedBounds) {
  build({0, 0}, {5, 5}, "", {{{0, 1}, {1, -1}, '<', -1}}, {3, 3, 1});
  ASSERT_EQ(TVKsetintattrelement(h, "IISUBForce", 0, 1), 0);
  ASSERT_EQ(TVKsetintattrelement(h, "IISLBForce", 1, 1), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  setmembers({3, 3, 1});
  ASSERT_EQ(tvk::prunebounds(model), 0);
  EXPECT_EQ(members(), (std::vector<int>{3, 3, 1}));
  // A force flag of 0 only keeps a bound out; it never brings one in.
  ASSERT_EQ(TVKsetintattrelement(h, "IISUBForce", 0, 0), 0);
  ASSERT_EQ(TVKsetintattrelement(h, "IISLBForce", 1, -1), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  setmembers({3, 3, 1});
  ASSERT_EQ(tvk::prunebounds(model), 0);
  EXPECT_EQ(members(), (std::vector<int>{1, 2, 1}));
}

TEST_F(Reduce, PruningReadsSosAndQuadraticMembers) {
  // SOS1 over x, y, z with 1 <= x, y in [-5, -2], z in [0, 5]: the nonzero
  // lower bound of x and the negative upper bound of y are what make the
  // SOS bite; z's bounds are of no use to it.
  build({1, -5, 0, 0}, {5, -2, 5, 5}, "", {}, {3, 3, 3, 3, 1});
  int type = 1, beg = 0;  // SOS1
  std::vector<int> ind = {0, 1, 2};
  std::vector<double> wt = {1, 2, 3};
  ASSERT_EQ(TVKaddsos(h, 1, 3, &type, &beg, ind.data(), wt.data()), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  setmembers({3, 3, 3, 3, 1});
  ASSERT_EQ(tvk::prunebounds(model), 0);
  EXPECT_EQ(members(), (std::vector<int>{1, 2, 0, 0, 1}));
  // A quadratic constraint w^2 + x <= 1 uses both bounds of w and of x.
  int qi = 3, li = 0;
  double qv = 1, lv = 1;
  ASSERT_EQ(TVKaddqconstr(h, 1, &li, &lv, 1, &qi, &qi, &qv, '<', 1, nullptr), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  setmembers({3, 3, 3, 3, 0, 1});
  ASSERT_EQ(tvk::prunebounds(model), 0);
  EXPECT_EQ(members(), (std::vector<int>{3, 0, 0, 3, 0, 1}));
}

// ---- dropimpliedbounds ------------------------------------------------------

TEST_F(Reduce, ImpliedBoundsLeaveAndTheBoundsTheyUseStay) {
  struct Case {
    const char *what;
    std::vector<double> lb, ub;
    std::vector<Row> rows;
    std::vector<int> members, expect;
    std::string types;
  };
  // x - y <= 0 with 0 <= x <= 10 and y <= 3 implies x <= 3.
  const Row xy = {{0, 1}, {1, -1}, '<', 0};
  const Row y1 = {{1}, {1}, '<', 1};   // with y >= -5 implies y <= 3
  const Row xm = {{0}, {-1}, '<', 1};  // x >= -1: weaker than x >= 0
  const std::vector<Case> cases = {
      {"the row and y <= 3 imply x <= 3", {0, -INF}, {10, 3}, {xy}, {3, 2, 1}, {1, 2, 1}, ""},
      // The first row drops x <= 10 and y >= -5 (it implies y >= 0), using
      // x >= 0 and y <= 3, which the second row may then not drop.
      {"bounds a dropping row used are needed", {0, -5}, {10, 3}, {xy, y1}, {3, 3, 1, 1}, {1, 2, 1, 1}, ""},
      {"without the first row y <= 1 implies y <= 3", {0, -5}, {10, 3}, {xy, y1}, {3, 3, 0, 1}, {3, 1, 0, 1}, ""},
      {"a row that implies a weaker bound drops nothing", {0, -INF}, {10, 3}, {xm}, {3, 2, 1}, {3, 2, 1}, ""},
      {"an infinite contribution drops nothing", {0, -INF}, {10, 3}, {xy}, {3, 0, 1}, {3, 0, 1}, ""},
      // x - y = 0: the side -x + y <= 0 comes first and is open below (y
      // has no lower bound); the side x - y <= 0 then implies x <= 3.
      {"an equation reads both sides", {0, -INF}, {10, 3}, {{{0, 1}, {1, -1}, '=', 0}}, {3, 2, 1}, {1, 2, 1}, ""},
      // x + y <= 5 with y >= 1 implies x <= 4 and, for x >= 2, y <= 3; a
      // semi-continuous x may also be 0, which leaves y <= 4 needed.
      {"continuous", {2, 1}, {10, 4}, {{{0, 1}, {1, 1}, '<', 5}}, {3, 3, 1}, {1, 1, 1}, ""},
      {"semi-continuous", {2, 1}, {10, 4}, {{{0, 1}, {1, 1}, '<', 5}}, {3, 3, 1}, {1, 3, 1}, "SC"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    build(c.lb, c.ub, c.types, c.rows, c.members);
    ASSERT_EQ(tvk::dropimpliedbounds(model, nullptr), 0);
    EXPECT_EQ(members(), c.expect);
  }
}

}  // namespace
