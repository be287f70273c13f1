// Dual pricing on the working record of a small model: the sorted list of
// partial pricing (cursor, refresh and its countdown, the hand-over to a
// refactorisation), the switch to full pricing, the threshold list of full
// pricing, and the entering column that pricing and the update receive.
#include <algorithm>

#include "dualfixture.h"
#include "lp/lpwork.h"
#include "simplex/dualwork.h"

using namespace tvktest;

namespace {

// Six rows x_i >= b_i, each with a column of its own in [0, 100]; the
// start makes every column basic. Pricing then sees the basic values the
// test sets: basis row k below its lower bound 0 by b_k scores b_k^2 with
// unit weights, and sorted by score the rows are 5, 2, 4, 0, 3, 1.
const double kRhs[6] = {3, 1, 5, 2, 4, 6};

Lp sixrows() {
  Lp d;
  for (double b : kRhs) d.row('>', b);
  for (int i = 0; i < 6; i++) d.col(1, 0, 100, {{i, 1}});
  return d;
}

struct DualPricingList : DualRecord {
  tvk::DualPricingT<double> *p() { return lp->dualpricing; }
  // Basis row k below its lower bound by b_k, scored and sorted afresh as
  // after a full solve of partial pricing.
  void partiallist() {
    p()->fullmode = 0;
    lp->pricemode = 0;
    for (int k = 0; k < 6; k++) {
      ASSERT_EQ(lp->lb[lp->lufactor->basishead[k]], 0);
      lp->dv.xbasic[k] = -kRhs[k];
      p()->weight[k] = 1;
    }
    tvk::scorerows<double>(lp, &work);
    p()->ncand = lp->lufactor->updatelimit;
    p()->refreshbudget = 40;
    lp->pricecursor = 0;
  }
  // A pivot on basis row r as the basis change leaves it for pricing: the
  // leaving variable at its lower bound 0, the step t = x_r / colpivot,
  // the entering variable from its bound 0 to t in row r (the test keeps
  // the basic variable's bounds there, [0, 100]), the others moved by t
  // times their entry of the entering column (rows, entries; the column
  // holds the other rows only, its pivot is colpivot).
  int pivot(int r, double colpivot, const std::vector<std::pair<int, double>> &col) {
    int lv = lp->lufactor->basishead[r];
    lp->leaverow = r;
    lp->leavevar = lv;
    lp->colpivot = colpivot;
    lp->entervalue = 0;
    lp->runiters += 1;
    setcolumn(col);
    int keep = lp->vstat[lv];
    lp->vstat[lv] = -1;
    lp->lufactor->updatecount += 1;
    int full = -1;
    int rc = tvk::updatecandidates<double>(lp, &full, &work);
    lp->vstat[lv] = keep;
    EXPECT_EQ(full, 0);
    return rc;
  }
  // The entering column's entries besides the pivot (rows, entries).
  void setcolumn(const std::vector<std::pair<int, double>> &col) {
    tvk::SparseVec *pc = lp->dv.pivotcol;
    pc->count = 0;
    for (auto &e : col) {
      pc->ind[pc->count] = e.first;
      pc->val[pc->count++] = e.second;
    }
  }
  std::vector<int> list(int len) { return std::vector<int>(p()->candlist, p()->candlist + len); }
  int pick() { return tvk::pickcandidate<double>(lp, &work); }
};

}  // namespace

TEST_F(DualPricingList, PartialPickWalksTheSortedListPastChangedRows) {
  // The refresh at the end of the list either knows the rows listed since
  // the sort (as the pricing updates record them) or, when that record was
  // dropped, rescores every row; both give the same list.
  for (bool known : {true, false}) {
    SCOPED_TRACE(known ? "listed rows known" : "every row rescored");
    start(sixrows());
    partiallist();
    EXPECT_EQ(p()->ninfeas, 6);
    EXPECT_EQ(list(6), (std::vector<int>{5, 2, 4, 0, 3, 1}));
    for (int k = 0; k < 6; k++) EXPECT_EQ(lp->rowstate[k], tvk::DRS_OPEN);
    EXPECT_EQ(pick(), 5);
    EXPECT_EQ(lp->pricecursor, 1);
    // Rows 2 and 4 changed since the sort: the walk passes them.
    lp->rowstate[2] = lp->rowstate[4] = tvk::DRS_LISTED;
    tvk::notelisted(p(), 2, lp->m);
    tvk::notelisted(p(), 4, lp->m);
    if (!known) p()->nnewlisted = -1;
    EXPECT_EQ(pick(), 0);
    EXPECT_EQ(lp->pricecursor, 4);
    EXPECT_EQ(pick(), 3);
    EXPECT_EQ(pick(), 1);
    // At the end of the list the countdown drops and the list is refreshed:
    // the unchanged rows keep their order, row 2 (now 10 below) is merged in
    // by its new score, row 4 (now feasible) leaves; its first row is taken.
    lp->dv.xbasic[2] = -10;
    lp->dv.xbasic[4] = 50;
    lp->rowstate[4] = tvk::DRS_FEASIBLE;
    double before = work.work;
    EXPECT_EQ(pick(), 2);
    EXPECT_EQ(p()->refreshbudget, 39);
    EXPECT_EQ(p()->ninfeas, 5);
    EXPECT_EQ(list(5), (std::vector<int>{2, 5, 0, 3, 1}));
    EXPECT_EQ(lp->pricecursor, 1);
    EXPECT_EQ(p()->score[2], 100);
    EXPECT_EQ(p()->nnewlisted, 0);
    // Work of the refresh: 5 per infeasible row (6 with the length
    // weights), 3 per feasible one, 2 per kept row (5, 0, 3, 1) and 1 per
    // merged row (2); the pick adds 1 at the end of the list and 1 at the
    // row it takes.
    double scored = p()->scoremode == 1 ? 6 : 5;
    EXPECT_NEAR((work.work - before) / lp->workfactor, scored * 5 + 3 * 1 + 2 * 4 + 1 + 2, 1e-9);
    TVKfreemodel(reinterpret_cast<TVKmodel *>(model));
    model = nullptr;
  }
}

namespace {

// Forty rows x_i >= b_i with distinct b_i, each with a column of its own
// in [0, 100], as sixrows.
Lp fortyrows(std::vector<double> *rhs) {
  Lp d;
  for (int i = 0; i < 40; i++) {
    double b = 1 + ((i * 17) % 40) + 0.01 * i;
    rhs->push_back(b);
    d.row('>', b);
  }
  for (int i = 0; i < 40; i++) d.col(1, 0, 100, {{i, 1}});
  return d;
}

}  // namespace

TEST_F(DualPricingList, RefreshAfterPivotsListsEveryInfeasibleRowByScore) {
  // Pivots of pricing rule 0 (unit weights) move rows in and out of
  // feasibility; the refresh must then list exactly the infeasible rows,
  // each once, by decreasing infeasibility squared, whichever way it went.
  std::vector<double> rhs;
  for (bool known : {true, false}) {
    SCOPED_TRACE(known ? "listed rows known" : "every row rescored");
    rhs.clear();
    start(fortyrows(&rhs));
    p()->fullmode = 0;
    lp->pricemode = 0;
    for (int k = 0; k < 40; k++) {
      ASSERT_EQ(lp->lb[lp->lufactor->basishead[k]], 0);
      lp->dv.xbasic[k] = -rhs[k];
      p()->weight[k] = 1;
    }
    tvk::scorerows<double>(lp, &work);
    p()->ncand = 1000000;
    p()->refreshbudget = 40;
    // A fixed pseudo-random sequence of pivots: leaving row r, pivot -1,
    // six other rows with entries of both signs.
    uint32_t seed = 12345;
    auto next = [&]() { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 1000; };
    for (int it = 0; it < 25; it++) {
      int r = static_cast<int>(next() % 40);
      std::vector<std::pair<int, double>> col;
      for (int e = 0; e < 6; e++) {
        int i = static_cast<int>(next() % 40);
        bool dup = i == r;
        for (auto &c : col) dup |= c.first == i;
        if (!dup) col.push_back({i, (static_cast<double>(next()) - 500) / 250});
      }
      ASSERT_EQ(pivot(r, -1, col), 0);
    }
    if (!known) p()->nnewlisted = -1;
    tvk::rescorecandidates<double>(lp, &work);
    std::vector<std::pair<double, int>> expect;
    double tol = lp->feastol;
    for (int k = 0; k < 40; k++) {
      double x = lp->dv.xbasic[k];
      double v = x < -tol ? -x : (x > 100 + tol ? x - 100 : 0);
      if (v > 0) expect.push_back({v * v, k});
    }
    ASSERT_GT(expect.size(), 5u);
    ASSERT_LT(expect.size(), 35u);
    std::sort(expect.begin(), expect.end(), [](auto &a, auto &b) { return a.first > b.first; });
    ASSERT_EQ(p()->ninfeas, static_cast<int>(expect.size()));
    for (size_t t = 0; t < expect.size(); t++) {
      EXPECT_EQ(p()->candlist[t], expect[t].second) << t;
      EXPECT_DOUBLE_EQ(p()->score[expect[t].second], expect[t].first);
      EXPECT_EQ(lp->rowstate[expect[t].second], tvk::DRS_OPEN);
    }
    for (int k = 0; k < 40; k++) {
      bool listed = std::any_of(expect.begin(), expect.end(), [&](auto &e) { return e.second == k; });
      if (!listed) {
        EXPECT_EQ(lp->rowstate[k], tvk::DRS_FEASIBLE) << k;
      }
    }
    TVKfreemodel(reinterpret_cast<TVKmodel *>(model));
    model = nullptr;
  }
}

TEST_F(DualPricingList, RefreshAfterAWeightResetRescoresUnchangedRows) {
  // A reset of the weights changes the score of rows that no pivot
  // touched: the refresh after it scores every row with the new weights.
  // Rows 2 and 3 then rank above their old neighbours and are merged anew.
  start(sixrows());
  partiallist();
  const double weights[6] = {4, 0.5, 2, 8, 1, 0.25};
  std::copy(weights, weights + 6, p()->weight);
  tvk::scorerows<double>(lp, &work);
  EXPECT_EQ(list(6), (std::vector<int>{5, 4, 2, 0, 1, 3}));
  tvk::resetdualframework<double>(lp);
  tvk::rescorecandidates<double>(lp, &work);
  EXPECT_EQ(list(6), (std::vector<int>{5, 2, 4, 0, 3, 1}));
  for (int k = 0; k < 6; k++) EXPECT_EQ(p()->score[k], kRhs[k] * kRhs[k]) << k;
}

TEST_F(DualPricingList, ExhaustedCountdownAsksForARefactorisation) {
  start(sixrows());
  partiallist();
  // The last refresh is used up at the end of the list: no row, reason 3,
  // and with fewer updates than the minimum the entering-column mean grows
  // by m, so that the next full solve turns to full pricing.
  p()->refreshbudget = 1;
  lp->pricecursor = p()->ninfeas;
  lp->lufactor->updatecount = 0;
  ASSERT_LT(0, lp->partialsize);
  p()->avglen = 0;
  lp->refactorreason = 0;
  EXPECT_EQ(pick(), -1);
  EXPECT_EQ(lp->refactorreason, 3);
  EXPECT_EQ(p()->avglen, 6);
  // With enough updates the mean is left alone.
  p()->refreshbudget = 1;
  lp->pricecursor = p()->ninfeas;
  lp->lufactor->updatecount = lp->partialsize;
  EXPECT_EQ(pick(), -1);
  EXPECT_EQ(p()->avglen, 6);
}

TEST_F(DualPricingList, FullSolveTurnsToFullPricing) {
  // m = 6: full pricing once m < 15 x the entering-column mean or once the
  // run has made more than m pivots; the update limit drops to
  // max(20, m^0.65) = 20 when higher.
  struct Case {
    double avglen, iters;
    int full;
  } cases[] = {{0, 0, 0}, {0.4, 6, 0}, {0.41, 0, 1}, {0, 7, 1}};
  for (const Case &c : cases) {
    start(sixrows());
    ASSERT_EQ(p()->fullmode, 0);
    p()->avglen = c.avglen;
    lp->runiters = c.iters;
    lp->lufactor->updatelimit = 50;
    lp->lufactor->updatecount = 0;
    int full = 0;
    ASSERT_EQ(tvk::updatecandidates<double>(lp, &full, &work), 0);
    EXPECT_EQ(full, 1);
    EXPECT_EQ(p()->fullmode, c.full) << c.avglen << " " << c.iters;
    EXPECT_EQ(lp->lufactor->updatelimit, c.full ? 20 : 50);
    TVKfreemodel(reinterpret_cast<TVKmodel *>(model));
    model = nullptr;
  }
}

TEST_F(DualPricingList, PartialUpdateSpendsTheChangeBudgetThenRefreshes) {
  start(sixrows());
  partiallist();
  p()->ncand = 2;
  p()->avglen = 1;
  lp->runiters = 3;
  // Pivot on row 5 (6 below, t = 6): row 2 to -5 - 3 = -8 and row 3 to
  // -2 - 0.6 = -2.6 stay infeasible and spend the budget, row 4 to
  // -4 + 6 = 2 becomes feasible, row 5 takes the entering variable at 6.
  ASSERT_EQ(pivot(5, -1, {{2, 0.5}, {4, -1}, {3, 0.1}}), 0);
  EXPECT_DOUBLE_EQ(lp->dv.xbasic[2], -8);
  EXPECT_DOUBLE_EQ(lp->dv.xbasic[3], -2.6);
  EXPECT_DOUBLE_EQ(lp->dv.xbasic[4], 2);
  EXPECT_DOUBLE_EQ(lp->dv.xbasic[5], 6);
  EXPECT_EQ(p()->ncand, 0);
  EXPECT_EQ(lp->rowstate[2], tvk::DRS_LISTED);
  EXPECT_EQ(lp->rowstate[3], tvk::DRS_LISTED);
  EXPECT_EQ(lp->rowstate[4], tvk::DRS_FEASIBLE);
  EXPECT_EQ(lp->rowstate[5], tvk::DRS_FEASIBLE);
  // The mean of the entering-column length: ((4 - 2) x 1 + 2 x 3) / 4.
  EXPECT_DOUBLE_EQ(p()->avglen, 2);
  // The walk passes the changed rows.
  lp->pricecursor = 1;
  EXPECT_EQ(pick(), 0);
  // A pivot on row 0 (3 below, t = 3) that leaves row 1 infeasible
  // (-1 - 0.3) overdraws the budget: the countdown drops, the cursor
  // returns to the top, the budget is renewed and the list is refreshed.
  ASSERT_EQ(pivot(0, -1, {{1, 0.1}}), 0);
  EXPECT_EQ(p()->refreshbudget, 39);
  EXPECT_EQ(p()->ncand, lp->lufactor->updatelimit);
  EXPECT_EQ(lp->pricecursor, 0);
  EXPECT_EQ(p()->ninfeas, 3);
  EXPECT_EQ(list(3), (std::vector<int>{2, 3, 1}));
  for (int k : {1, 2, 3}) EXPECT_EQ(lp->rowstate[k], tvk::DRS_OPEN);
  EXPECT_EQ(pick(), 2);
}

TEST_F(DualPricingList, FullPickKeepsTheRowsAtTheThreshold) {
  start(sixrows());
  lp->pricemode = 0;
  p()->fullmode = 1;
  double *sc = p()->score;
  char *st = lp->rowstate;
  // Listed: row 0 above the threshold 5, row 1 fallen below it, row 2
  // become feasible, row 3 rejected; rows 4 and 5 infeasible, not listed.
  double scores[6] = {10, 3, 0, 8, 0.2, 0.3};
  char states[6] = {tvk::DRS_LISTED, tvk::DRS_LISTED, tvk::DRS_STALE, tvk::DRS_REJECTED, tvk::DRS_OPEN,
                    tvk::DRS_OPEN};
  auto reset = [&](std::vector<int> listed, double threshold) {
    std::copy(scores, scores + 6, sc);
    std::copy(states, states + 6, st);
    std::copy(listed.begin(), listed.end(), p()->candlist);
    p()->ncand = static_cast<int>(listed.size());
    p()->threshold = threshold;
  };
  reset({0, 1, 2, 3}, 5);
  EXPECT_EQ(pick(), 0);
  EXPECT_EQ(p()->ncand, 1);
  EXPECT_EQ(st[0], tvk::DRS_LISTED);
  EXPECT_EQ(st[1], tvk::DRS_OPEN);
  EXPECT_EQ(st[2], tvk::DRS_FEASIBLE);
  EXPECT_EQ(st[3], tvk::DRS_REJECTED);
  // Nothing stays: the threshold drops tenfold and the open rows are
  // examined; the best is taken and those reaching 0.5 are listed.
  reset({1, 2}, 5);
  EXPECT_EQ(pick(), 1);
  EXPECT_DOUBLE_EQ(p()->threshold, 0.5);
  EXPECT_EQ(p()->ncand, 1);
  EXPECT_EQ(p()->candlist[0], 1);
  EXPECT_EQ(st[1], tvk::DRS_LISTED);
  EXPECT_EQ(st[4], tvk::DRS_OPEN);
  // None reaches the lowered threshold: the best open row alone is listed
  // and its score becomes the threshold.
  reset({2}, 40);
  st[1] = tvk::DRS_FEASIBLE;
  EXPECT_EQ(pick(), 5);
  EXPECT_EQ(p()->ncand, 1);
  EXPECT_EQ(p()->candlist[0], 5);
  EXPECT_DOUBLE_EQ(p()->threshold, 0.3);
  // No open row at all: an empty list and the threshold 1e-13.
  reset({2}, 40);
  st[0] = st[1] = st[4] = st[5] = tvk::DRS_FEASIBLE;
  EXPECT_EQ(pick(), -1);
  EXPECT_EQ(p()->ncand, 0);
  EXPECT_DOUBLE_EQ(p()->threshold, 1e-13);
}

TEST_F(DualPricingList, EnteringColumnLeavesOutTheLeavingRow) {
  // min x0 + x1 + x2 over x0 + x1 >= 2, x1 + x2 >= 3, x0 + x2 >= 4: no
  // single column makes a row feasible without moving the others, so the
  // first pivot's entering column has entries besides the leaving row's.
  Lp d;
  d.row('>', 2);
  d.row('>', 3);
  d.row('>', 4);
  d.col(1, 0, 100, {{0, 1}, {2, 1}});
  d.col(1, 0, 100, {{0, 1}, {1, 1}});
  d.col(1, 0, 100, {{1, 1}, {2, 1}});
  start(d);
  int copy = 0;
  do {
    ASSERT_EQ(tvk::dualratiotest<double>(lp, &copy, &work), 0);
  } while (lp->leaverow < 0 && lp->status == 1 && lp->refactorreason == 0);
  ASSERT_GE(lp->leaverow, 0);
  ASSERT_GE(lp->entercol, 0);
  // The pivot is in colpivot, the column holds the other rows only.
  const tvk::SparseVec *pc = lp->dv.pivotcol;
  ASSERT_GE(pc->count, 1);
  for (int t = 0; t < pc->count; t++) EXPECT_NE(pc->ind[t], lp->leaverow);
  EXPECT_NE(lp->colpivot, 0);
  int others = pc->count;
  // The update counts the spike as those entries plus the pivot, and the
  // entering-column mean of pricing after the first pivot is twice the
  // other entries.
  int64_t before = lp->lufactor->spikennzsum;
  ASSERT_LE(tvk::updatebasis<double>(lp, &work), 0);
  ASSERT_EQ(lp->lufactor->updatecount, 1);
  EXPECT_EQ(lp->lufactor->spikennzsum - before, others + 1);
  p()->avglen = 0;
  ASSERT_EQ(lp->runiters, 1);
  tvk::updatereducedcosts<double>(lp, &work);
  int full = -1;
  ASSERT_EQ(tvk::updatecandidates<double>(lp, &full, &work), 0);
  EXPECT_EQ(full, 0);
  EXPECT_DOUBLE_EQ(p()->avglen, 2.0 * others);
}

namespace {

// What a pivot leaves in pricing's part of the record.
struct PricingState {
  std::vector<double> x, weight, score;
  std::vector<char> state;
  std::vector<int> cand;  // the list: ncand rows in full pricing, ninfeas in partial
  int ncand, ninfeas, refreshbudget, cursor, reason, runiters, updatecount;
  double threshold, avglen, work;
};

struct DualWeightsInPivot : DualPricingList {
  PricingState capture() {
    PricingState s;
    int m = lp->m;
    s.x.assign(lp->dv.xbasic, lp->dv.xbasic + m);
    s.weight.assign(p()->weight, p()->weight + m);
    s.score.assign(p()->score, p()->score + m);
    s.state.assign(lp->rowstate, lp->rowstate + m);
    s.ncand = p()->ncand;
    s.ninfeas = p()->ninfeas;
    s.cand.assign(p()->candlist, p()->candlist + (p()->fullmode == 1 ? s.ncand : s.ninfeas));
    s.refreshbudget = p()->refreshbudget;
    s.cursor = lp->pricecursor;
    s.reason = lp->refactorreason;
    s.runiters = static_cast<int>(lp->runiters);
    s.updatecount = lp->lufactor->updatecount;
    s.threshold = p()->threshold;
    s.avglen = p()->avglen;
    s.work = work.work;
    return s;
  }
  void restore(const PricingState &s) {
    std::copy(s.x.begin(), s.x.end(), lp->dv.xbasic);
    std::copy(s.weight.begin(), s.weight.end(), p()->weight);
    std::copy(s.score.begin(), s.score.end(), p()->score);
    std::copy(s.state.begin(), s.state.end(), lp->rowstate);
    std::copy(s.cand.begin(), s.cand.end(), p()->candlist);
    p()->ncand = s.ncand;
    p()->ninfeas = s.ninfeas;
    p()->refreshbudget = s.refreshbudget;
    lp->pricecursor = s.cursor;
    lp->refactorreason = s.reason;
    lp->runiters = s.runiters;
    lp->lufactor->updatecount = s.updatecount;
    p()->threshold = s.threshold;
    p()->avglen = s.avglen;
    work.work = s.work;
  }
};

void expectsame(const PricingState &a, const PricingState &b) {
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.weight, b.weight);
  EXPECT_EQ(a.score, b.score);
  EXPECT_EQ(a.state, b.state);
  EXPECT_EQ(a.cand, b.cand);
  EXPECT_EQ(a.ncand, b.ncand);
  EXPECT_EQ(a.ninfeas, b.ninfeas);
  EXPECT_EQ(a.refreshbudget, b.refreshbudget);
  EXPECT_EQ(a.threshold, b.threshold);
  EXPECT_EQ(a.avglen, b.avglen);
  EXPECT_EQ(a.work, b.work);
}

}  // namespace

TEST_F(DualWeightsInPivot, PivotUpdatesWeightsAsTheSeparateUpdateBeforeIt) {
  // The pivot of steepest-edge pricing against the same pivot without
  // weights, run after the separate weight update: basic values, weights,
  // scores, states, the list and the work must agree bit for bit. Row 3's
  // weight falls below 1e-8 and is held there at the pivots of size 1 up; a pivot below 1e-8 in size
  // counts as 1e-8 of its sign; with rhonorm2 = 0 only the leaving row's
  // weight is set.
  struct Case {
    int rule, fullmode;
    double colpivot, rhonorm2;
  } cases[] = {{1, 1, -1, 2.5}, {3, 1, -1.7, 0.3}, {1, 0, -1, 2.5}, {1, 1, -3e-9, 2.5}, {1, 1, 4e-9, 2.5},
               {1, 1, -1, 0}, {3, 0, -2, 0}};
  const std::vector<std::pair<int, double>> col = {{2, 0.5}, {4, -1}, {3, 0.1}, {0, 2}, {1, -0.25}};
  const double rho[5] = {0.3, -0.7, -20, 1.2, -0.1};
  const double weights[6] = {1, 2, 0.5, 0.5, 1.5, 0.8};
  for (const Case &c : cases) {
    start(sixrows());
    partiallist();
    p()->fullmode = c.fullmode;
    p()->threshold = 1.5;
    p()->ncand = c.fullmode ? 0 : 3;
    p()->avglen = 1;
    lp->runiters = 3;
    std::copy(weights, weights + 6, p()->weight);
    for (int t = 0; t < 5; t++) lp->dv.rho->val[t] = rho[t];
    lp->rhonorm2 = c.rhonorm2;
    PricingState before = capture();

    lp->pricemode = c.rule;
    ASSERT_EQ(pivot(5, c.colpivot, col), 0);
    PricingState inpivot = capture();

    restore(before);
    setcolumn(col);
    tvk::updatedseweights<double>(lp, 5, lp->dv.pivotcol, lp->dv.rho, p()->weight, &work, c.colpivot, c.rhonorm2);
    lp->pricemode = 0;
    ASSERT_EQ(pivot(5, c.colpivot, col), 0);
    PricingState separate = capture();
    SCOPED_TRACE(testing::Message() << "rule " << c.rule << " full " << c.fullmode << " pivot " << c.colpivot
                                    << " rhonorm2 " << c.rhonorm2);
    expectsame(inpivot, separate);
    if (c.rhonorm2 != 0 && std::fabs(c.colpivot) >= 1) {
      EXPECT_EQ(inpivot.weight[3], 1e-8);
    }
    TVKfreemodel(reinterpret_cast<TVKmodel *>(model));
    model = nullptr;
  }
}
