// The cardinality 2-opt: exchanges of two binaries of an equal-coefficient
// row that keep every row through the single-entry columns, applied when
// they lower the objective, once per incumbent; what it submits is
// feasible and never better than the optimum found by enumeration.
#include "heuristics/cardtwoopt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../mip/mipgen.h"
#include "env/env.h"
#include "heuristics/heurstats.h"
#include "mip/mipwork.h"
#include "roundfixture.h"

namespace {

struct CardTwoOpt : RoundTest {
  double last = 1e101;

  void make(TVKmodel *h) {
    setup(h);
    ASSERT_EQ(tvk::classifymiprows(w, &counter), 0);
  }
  void incumbent(const std::vector<double> &x) {
    int out = 0;
    ASSERT_EQ(tvk::addmipsol(w, nullptr, x.data(), 0, tvk::HEUR_GREEDY, 1, &out, nullptr), 0);
    ASSERT_EQ(out, 1);
  }
  // One call of the heuristic; its reported objective.
  double run() {
    double obj = -7;
    EXPECT_EQ(tvk::cardtwooptheur(root, nullptr, w->heurmeters, &last, &obj, &counter, 1e100), 0);
    return obj;
  }
  std::vector<double> best() {
    const double *x = tvk::getincumbentx(w);
    return std::vector<double>(x, x + n);
  }
};

// x1 + x2 + x3 = 1 with x1 = 1 and objective (5, 1, 3): one exchange sets
// x2 = 1 and the objective falls by 4.
TEST_F(CardTwoOpt, ExchangesTheCheapestPartnerIn) {
  make(load(1, 3, {1, 1, 1}, "=", {1}, {5, 1, 3}, {}, {1, 1, 1}, "BBB"));
  incumbent({1, 0, 0});
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(best(), (std::vector<double>{0, 1, 0}));
  EXPECT_EQ(tvk::getincumbentsrc(w), tvk::HEUR_CARDTWOOPT);
}

// Each incumbent is worked on once, and the parameter at 0 stops the
// heuristic; an incumbent outside tightened global bounds is left.
TEST_F(CardTwoOpt, WorksOnEachIncumbentOnceAndOnlyInsideTheBounds) {
  make(load(1, 3, {1, 1, 1}, "=", {1}, {5, 1, 3}, {}, {1, 1, 1}, "BBB"));
  incumbent({1, 0, 0});
  last = 5;
  EXPECT_EQ(run(), 1e100);
  EXPECT_EQ(best(), (std::vector<double>{1, 0, 0}));
  last = 1e101;
  E(w)->TORV_PAR_CARDTWOOPT = 0;
  EXPECT_EQ(run(), 1e100);
  E(w)->TORV_PAR_CARDTWOOPT = -1;
  // x3 is now forced to 1; the exchange of x1 and x2 alone would still pay.
  const_cast<double *>(tvk::getgloballb(w))[2] = 1.0;
  EXPECT_EQ(run(), 1e100);
  EXPECT_EQ(best(), (std::vector<double>{1, 0, 0}));
}

// x1 + x2 = 1, x1 + x3 = 1, x2 + x4 = 1, x3 + x4 = 1 (no single-entry
// columns) and x1 + .. + x4 <= 3: every exchange in one equality breaks
// two others, so the point stays although (0, 1, 1, 0) is cheaper.
TEST_F(CardTwoOpt, RejectsExchangesThatBreakAnEquality) {
  make(load(5, 4, {1, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1}, "====<", {1, 1, 1, 1, 3},
            {5, 1, 1, 5}, {}, {1, 1, 1, 1}, "BBBB"));
  std::vector<double> x = {1, 0, 0, 1};
  double z = 10;
  ASSERT_EQ(tvk::cardtwoopt(w, root, &z, x.data(), &counter, 1e100), 0);
  EXPECT_EQ(x, (std::vector<double>{1, 0, 0, 1}));
  EXPECT_EQ(z, 10);
}

// Items assigned to bins: sum_b x_ib = 1 per item, and per bin
// sum_i w_i x_ib + s_b = cap_b with a slack s_b in [0, cap_b] of cost p_b.
struct Assignment {
  tvktest::GenMip g;
  int items, bins;
  std::vector<double> w, cap;
};

Assignment assignment(int items, int bins, uint64_t seed) {
  tvktest::GenRand r(seed);
  Assignment a{{}, items, bins, {}, {}};
  for (int i = 0; i < items; i++) a.w.push_back(r.in(1, 5));
  for (int b = 0; b < bins; b++) a.cap.push_back(r.in(4, 9));
  for (int i = 0; i < items; i++)
    for (int b = 0; b < bins; b++) a.g.addcol(r.in(1, 20), 0, 1, 'B');
  for (int b = 0; b < bins; b++) a.g.addcol(0.1 * r.in(0, 5), 0, a.cap[b], 'C');
  for (int i = 0; i < items; i++) {
    std::vector<int> ind;
    for (int b = 0; b < bins; b++) ind.push_back(i * bins + b);
    a.g.addrow(ind, std::vector<double>(bins, 1.0), '=', 1);
  }
  for (int b = 0; b < bins; b++) {
    std::vector<int> ind;
    std::vector<double> val;
    for (int i = 0; i < items; i++) ind.push_back(i * bins + b), val.push_back(a.w[i]);
    ind.push_back(items * bins + b), val.push_back(1.0);
    a.g.addrow(ind, val, '=', a.cap[b]);
  }
  return a;
}

// Every assignment with its slacks; f(x, objective) at the feasible ones.
template <class F> void eachassignment(const Assignment &a, F f) {
  int total = 1;
  for (int i = 0; i < a.items; i++) total *= a.bins;
  for (int code = 0; code < total; code++) {
    std::vector<double> x(a.g.cols(), 0.0), load(a.bins, 0.0);
    for (int i = 0, c = code; i < a.items; i++, c /= a.bins) {
      x[i * a.bins + c % a.bins] = 1;
      load[c % a.bins] += a.w[i];
    }
    bool ok = true;
    for (int b = 0; b < a.bins; b++) {
      x[a.items * a.bins + b] = a.cap[b] - load[b];
      ok = ok && load[b] <= a.cap[b];
    }
    if (!ok) continue;
    double z = 0;
    for (int j = 0; j < a.g.cols(); j++) z += a.g.obj[j] * x[j];
    f(x, z);
  }
}

TEST_F(CardTwoOpt, ImprovesFeasibleAssignmentsToFeasibleOnes) {
  int improved = 0;
  for (uint64_t seed = 1; seed <= 12; seed++) {
    SCOPED_TRACE(seed);
    Assignment a = assignment(4, 3, seed);
    double opt = 1e100, worst = -1e100;
    std::vector<double> start;
    eachassignment(a, [&](const std::vector<double> &x, double z) {
      opt = std::min(opt, z);
      if (z > worst) worst = z, start = x;
    });
    if (start.empty()) continue;
    fresh();
    TVKmodel *h = tvktest::loadgen(env, a.g);
    ASSERT_NE(h, nullptr);
    owned.push_back(h);
    make(h);
    incumbent(start);
    double obj = run();
    if (obj >= 1e100) continue;
    std::vector<double> x = submitted(obj);
    ASSERT_EQ(x.size(), start.size());
    EXPECT_LE(tvktest::violation(a.g, x).row, 1e-6);
    EXPECT_LT(obj, worst - 1e-6);
    EXPECT_GE(obj, opt - 1e-6);
    improved++;
  }
  EXPECT_GT(improved, 0);
}

}  // namespace
