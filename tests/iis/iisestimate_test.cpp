// The IIS size estimators on hand-checked numbers: the Stirling ratio
// against exact binomial quotients, the bounds a record puts on the size,
// the maximum-likelihood search against a brute-force maximum over every
// size, the early guess, the removable fraction with its group size, and
// the timing windows.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "iis/iisgen.h"

namespace {

using tvk::IisEstimator;
using tvk::IisObs;
using tvk::IisObsRing;

// A ring over its own storage.
struct Ring {
  std::vector<IisObs> rec;
  IisObsRing r;
  explicit Ring(int cap) : rec(cap) {
    r.rec = rec.data();
    r.cap = cap;
  }
  void push(IisObs o) {
    r.head = (r.head + 1) % r.cap;
    rec[r.head] = o;
    if (r.head == r.cap - 1) r.wrapped = 1;
  }
};

// A batch of one record.
struct One {
  IisObs o;
  IisObsRing r;
  explicit One(IisObs obs) : o(obs) {
    r.rec = &o;
    r.cap = 1;
    r.head = 0;
  }
};

double binom(int n, int k) { return std::exp(std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0)); }

TEST(IisEstimate, RatioFollowsTheBinomialQuotient) {
  // exp(3.5 ln 3 + 2.5 ln 2 - 5.5 ln 5 - 0.5 ln(1/2pi)) = 0.0948974 by hand,
  // against the exact C(2,2)/C(5,2) = 0.1.
  EXPECT_NEAR(tvk::mleratio(2, 2, 5), 0.0948974, 1e-6);
  // Larger arguments: Stirling's error fades.
  struct Case {
    int w, D, U;
  } cases[] = {{3, 50, 100}, {1, 99, 100}, {10, 400, 1000}, {5, 5, 20}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " of " << c.U << ", " << c.D << " removable");
    double exact = binom(c.D, c.w) / binom(c.U, c.w);
    EXPECT_NEAR(tvk::mleratio(c.w, c.D, c.U) / exact, 1.0, 0.03);
  }
  // The certain and the impossible draw are exact.
  EXPECT_EQ(tvk::mleratio(4, 3, 10), 0.0);
  EXPECT_EQ(tvk::mleratio(6, 6, 6), 1.0);
}

TEST(IisEstimate, LikelihoodAndScoreOfARing) {
  Ring ring(4);
  ring.push({10, 2, 10, 3});
  ring.push({10, 2, 10, 2});
  // K = 5: D = 5, Stirling ln P3 = -1.4951249 (exact ln(10/45) = -1.504),
  // ln(1 - P3) = -0.2538871.
  EXPECT_NEAR(tvk::mleloglik(5, &ring.r, -1, -1), -1.4951249 - 0.2538871, 1e-6);
  EXPECT_NEAR(tvk::mleloglik(5, &ring.r, 0, 0), -1.4951249, 1e-6);
  EXPECT_NEAR(tvk::mleloglik(5, &ring.r, 1, 1), -0.2538871, 1e-6);
  // An infeasible test that removed every undecided member says nothing
  // about K; a feasible one with fewer removable than removed neither.
  Ring quiet(2);
  quiet.push({10, 6, 6, 3});
  quiet.push({10, 6, 8, 2});
  EXPECT_EQ(tvk::mleloglik(5, &quiet.r, -1, -1), 0.0);
  EXPECT_EQ(tvk::mlescore(5, &quiet.r, 1, 1), 0.0);

  // The score is the slope of the log-likelihood in K (up to the
  // difference between the derivative of Stirling's formula and a central
  // difference).
  Ring big(8);
  big.push({200, 4, 160, 3});
  big.push({200, 2, 160, 2});
  big.push({190, 6, 150, 2});
  big.push({190, 3, 150, 3});
  for (int K : {60, 90, 120}) {
    SCOPED_TRACE(K);
    double slope = (tvk::mleloglik(K + 1, &big.r, -1, -1) - tvk::mleloglik(K - 1, &big.r, -1, -1)) / 2;
    EXPECT_NEAR(tvk::mlescore(K, &big.r, -1, -1), slope, 1e-2 * std::fabs(slope) + 1e-5);
  }
}

TEST(IisEstimate, RangesWrapAroundTheRing) {
  Ring ring(4);
  for (int k = 0; k < 6; k++) ring.push({100, 1 + k, 80, k % 2 ? 2 : 3});
  ASSERT_EQ(tvk::ringfill(ring.r), 4);
  auto at = [&](int p) { return tvk::mleloglik(50, &ring.r, p, p); };
  EXPECT_NEAR(tvk::mleloglik(50, &ring.r, 3, 0), at(3) + at(0), 1e-12);
  EXPECT_NEAR(tvk::mleloglik(50, &ring.r, 2, 1), tvk::mleloglik(50, &ring.r, -1, -1), 1e-12);
  EXPECT_NEAR(tvk::mlescore(50, &ring.r, 1, 2),
              tvk::mlescore(50, &ring.r, 1, 1) + tvk::mlescore(50, &ring.r, 2, 2), 1e-12);
}

TEST(IisEstimate, RingFill) {
  Ring ring(3);
  EXPECT_EQ(tvk::ringfill(ring.r), 0);
  ring.push({1, 1, 1, 3});
  ring.push({1, 1, 1, 3});
  EXPECT_EQ(tvk::ringfill(ring.r), 2);
  ring.push({1, 1, 1, 3});
  ring.push({1, 1, 1, 3});
  EXPECT_EQ(tvk::ringfill(ring.r), 3);
}

TEST(IisEstimate, OneRecordBoundsTheSize) {
  Ring ring(100);
  IisEstimator st;
  One rec({100, 10, 60, 3});
  int guess = -5;
  ASSERT_EQ(tvk::mleestimate(&ring.r, &rec.r, &st, -1, -1, 100, &guess, nullptr, nullptr), 0);
  EXPECT_EQ(st.lower, 40);
  EXPECT_EQ(st.upper, 90);
  EXPECT_EQ(st.k3, 1);
  // Every record held stayed infeasible: the smallest size left.
  EXPECT_EQ(guess, 40);
  EXPECT_EQ(tvk::ringfill(ring.r), 1);
  // A feasible test lifts the lower bound to N - U + 1.
  One feas({90, 5, 50, 2});
  ASSERT_EQ(tvk::mleestimate(&ring.r, &feas.r, &st, 45, 90, 100, &guess, nullptr, nullptr), 0);
  EXPECT_EQ(st.lower, 41);
  EXPECT_EQ(st.upper, 90);
  EXPECT_GE(guess, 45);
  EXPECT_LE(guess, 90);
}

TEST(IisEstimate, OneSidedRecordsGiveTheBounds) {
  // Only feasible outcomes: the largest size allowed, min(max, upper).
  Ring feasible(50);
  IisEstimator st;
  int guess = -1;
  for (int k = 0; k < 5; k++) {
    One rec({100, 5, 100, 2});
    tvk::mleestimate(&feasible.r, &rec.r, &st, 0, 80, 100, &guess, nullptr, nullptr);
    EXPECT_EQ(guess, 80);
  }
  One last({100, 5, 100, 2});
  tvk::mleestimate(&feasible.r, &last.r, &st, 0, 200, 100, &guess, nullptr, nullptr);
  EXPECT_EQ(guess, 100);
  EXPECT_EQ(st.k3, 0);
  // Only infeasible outcomes: the smallest size allowed, max(lower, min).
  Ring infeasible(50);
  IisEstimator st3;
  for (int k = 0; k < 5; k++) {
    One rec({100 - 2 * k, 2, 70 - 2 * k, 3});
    tvk::mleestimate(&infeasible.r, &rec.r, &st3, 10, 100, 100, &guess, nullptr, nullptr);
    EXPECT_EQ(guess, 30);
  }
  One last3({90, 2, 60, 3});
  tvk::mleestimate(&infeasible.r, &last3.r, &st3, 35, 90, 100, &guess, nullptr, nullptr);
  EXPECT_EQ(guess, 35);
}

// Removal tests of groups of w drawn at random from U undecided members
// of which D are removable: the outcome is 3 when every drawn one was.
struct Simulation {
  std::mt19937 gen{12345};
  int N = 200, U = 160, K = 80;
  IisObs draw(int w) {
    std::vector<int> pool(U);
    for (int k = 0; k < U; k++) pool[k] = k;
    std::shuffle(pool.begin(), pool.end(), gen);
    int D = N - K;
    bool allremovable = true;
    for (int k = 0; k < w; k++) allremovable = allremovable && pool[k] < D;
    return {N, w, U, allremovable ? 3 : 2};
  }
};

// The maximiser of the log-likelihood over [v, b] by trying every size.
int bruteforce(const IisObsRing *ring, int v, int b) {
  int best = v;
  for (int K = v + 1; K <= b; K++)
    if (tvk::mleloglik(K, ring, -1, -1) >= tvk::mleloglik(best, ring, -1, -1)) best = K;
  return best;
}

void expectmaximum(const IisObsRing *ring, const IisEstimator &st, int min, int max, int guess) {
  int v = std::max(st.lower, min), b = std::min(max, st.upper);
  int best = bruteforce(ring, v, b);
  EXPECT_NEAR(tvk::mleloglik(guess, ring, -1, -1), tvk::mleloglik(best, ring, -1, -1), 1e-9)
      << "guess " << guess << ", maximiser " << best;
}

TEST(IisEstimate, SearchFindsTheLikelihoodMaximum) {
  Simulation sim;
  Ring ring(10000);
  IisEstimator st;
  const int min = 40, max = 200;
  int guess = -1, evals = 0, status = 0;
  for (int t = 0; t < 300; t++) {
    One rec(sim.draw(1 + t % 8));
    ASSERT_EQ(tvk::mleestimate(&ring.r, &rec.r, &st, min, max, 100, &guess, &evals, &status), 0);
    EXPECT_EQ(status, 2);
    EXPECT_LE(evals, 100);
    if (t % 10 == 9) {
      SCOPED_TRACE(t);
      expectmaximum(&ring.r, st, min, max, guess);
    }
  }
  // 300 tests pin the size of 80 down closely.
  EXPECT_NEAR(guess, 80, 12);
  // The bracket kept for the next call carries the values at its ends.
  ASSERT_GE(st.lo, 0);
  EXPECT_NEAR(st.llo, tvk::mleloglik(st.lo, &ring.r, -1, -1), 1e-8);
  EXPECT_NEAR(st.lup, tvk::mleloglik(st.up, &ring.r, -1, -1), 1e-8);
  EXPECT_NEAR(st.slo, tvk::mlescore(st.lo, &ring.r, -1, -1), 1e-8);
  EXPECT_NEAR(st.sup, tvk::mlescore(st.up, &ring.r, -1, -1), 1e-8);
}

TEST(IisEstimate, FullRingForgetsTheOldestRecords) {
  // A ring of 16 records fed 60 tests in batches: the counts and cached
  // values follow the records held, not all records seen.
  Simulation sim;
  Ring ring(16);
  IisEstimator st;
  int guess = -1;
  for (int t = 0; t < 60; t += 3) {
    Ring batch(3);
    for (int k = 0; k < 3; k++) batch.push(sim.draw(2 + (t + k) % 5));
    ASSERT_EQ(tvk::mleestimate(&ring.r, &batch.r, &st, 40, 200, 100, &guess, nullptr, nullptr), 0);
    int k3 = 0;
    for (int p = 0; p < tvk::ringfill(ring.r); p++) k3 += ring.rec[p].outcome == 3;
    EXPECT_EQ(st.k3, k3);
    if (st.lo >= 0) {
      EXPECT_NEAR(st.llo, tvk::mleloglik(st.lo, &ring.r, -1, -1), 1e-8);
      EXPECT_NEAR(st.sup, tvk::mlescore(st.up, &ring.r, -1, -1), 1e-8);
    }
    if (k3 > 0 && k3 < tvk::ringfill(ring.r)) expectmaximum(&ring.r, st, 40, 200, guess);
  }
  EXPECT_EQ(ring.r.wrapped, 1);
  // A batch larger than the ring keeps only its last 16 records.
  Ring flood(20);
  for (int k = 0; k < 20; k++) flood.push({200, 1, 160, k < 4 ? 3 : 2});
  ASSERT_EQ(tvk::mleestimate(&ring.r, &flood.r, &st, 40, 200, 100, &guess, nullptr, nullptr), 0);
  EXPECT_EQ(st.k3, 0);
  EXPECT_EQ(guess, std::min(200, st.upper));
}

TEST(IisEstimate, EvaluationCapEndsTheSearch) {
  Simulation sim;
  Ring ring(100);
  IisEstimator st;
  int guess = -1, evals = 0, status = 0;
  bool capped = false;
  for (int t = 0; t < 40; t++) {
    One rec(sim.draw(1 + t % 6));
    tvk::mleestimate(&ring.r, &rec.r, &st, 40, 200, 1, &guess, &evals, &status);
    EXPECT_LE(evals, 1);
    EXPECT_EQ(status, evals >= 1 ? 7 : 2);
    EXPECT_GE(guess, 40);
    EXPECT_LE(guess, 200);
    capped = capped || status == 7;
  }
  EXPECT_TRUE(capped);
}

TEST(IisEstimate, HeuristicGuess) {
  struct Case {
    const char *what;
    int min, max, refmax, tests, feasible, k, before, after;
  } cases[] = {
      // s = 5 of 10 stayed infeasible: p- 0.4, p0 0.5, p+ 0.6; G = 97 * 0.5 + 23.
      {"first guess, to tens", 23, 120, 120, 10, 5, 1, -1, 70},
      {"mean with the previous guess", 23, 120, 120, 10, 5, 1, 91, 80},
      // k = 2: p0 = sqrt(0.5), G = floor(97 * 0.2929 + 23) = 51.
      {"group size two", 23, 120, 120, 10, 5, 2, -1, 50},
      // No test stayed infeasible: G = max, not rounded.
      {"nothing removable yet", 23, 123, 123, 10, 10, 1, -1, 123},
      {"every test stayed infeasible", 23, 120, 120, 10, 0, 1, 64, 64},
      {"too few members", 2, 15, 15, 10, 5, 1, -1, -1},
      {"members below half the reference", 23, 120, 245, 10, 5, 1, -1, -1},
      {"members at half the reference", 23, 120, 241, 10, 5, 1, -1, 70},
      {"no test yet", 23, 120, 120, 0, 0, 1, 33, 33},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int guesses[2] = {7, c.before};
    tvk::heuristicguess(1, guesses, c.min, c.max, c.refmax, c.tests, c.feasible, c.k);
    EXPECT_EQ(guesses[1], c.after);
    EXPECT_EQ(guesses[0], 7);
  }
}

TEST(IisEstimate, RemovableFractionAndGroupSize) {
  struct Case {
    int min, max, guess;
    double f;
    int r;
  } cases[] = {
      {10, 110, 60, 0.5, 1},    // -1 / ln 0.5 = 1.44
      {10, 110, 100, 0.1, 0},   // -1 / ln 0.1 = 0.434
      {10, 110, 30, 0.8, 4},    // -1 / ln 0.8 = 4.48
      {10, 110, -1, 1.0, 10},   // no guess: a tenth of the undecided
      {10, 110, 5, 1.0, 100},   // guess below min: all removable
      {10, 110, 110, 0.0, 0},   // guess at max: nothing removable
      {7, 7, 7, 0.0, 0},        // nothing undecided
      {7, 7, -1, 1.0, 0},
      {6, 7, -1, 1.0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << " " << c.max << " " << c.guess);
    int bounds[2] = {c.min, c.max}, constrs[2] = {0, 999};
    int guesses[2] = {-1, c.guess};
    int mx = 0, mn = 0, g = 0;
    double f = -1;
    EXPECT_EQ(tvk::estimateremovable(constrs, bounds, guesses, 1, &mx, &mn, &g, &f), c.r);
    EXPECT_NEAR(f, c.f, 1e-12);
    EXPECT_EQ(mx, c.max);
    EXPECT_EQ(mn, c.min);
    EXPECT_EQ(g, c.guess);
  }
  // Phase 0 reads the constraint counts.
  int cc[2] = {10, 110}, bc[2] = {0, 0}, guesses[2] = {60, -1};
  double f = 0;
  EXPECT_EQ(tvk::estimateremovable(cc, bc, guesses, 0, nullptr, nullptr, nullptr, &f), 1);
  EXPECT_DOUBLE_EQ(f, 0.5);
}

TEST(IisEstimate, WindowAveragesTheLastRecords) {
  std::vector<double> store(20);
  tvk::IisWindow w;
  w.rec = store.data();
  w.cap = 20;
  double avg = -1;
  for (int k = 1; k <= 3; k++) {
    double x = k;
    tvk::updatewindow(&w, &x, 1, &avg);
  }
  EXPECT_DOUBLE_EQ(avg, 2.0);
  for (int k = 4; k <= 25; k++) {
    double x = k;
    tvk::updatewindow(&w, &x, 1, &avg);
  }
  EXPECT_DOUBLE_EQ(avg, 15.5);  // mean of 6 ... 25
  EXPECT_EQ(w.wrapped, 1);
  // One batch of 25 leaves the same last 20.
  std::vector<double> store2(20), batch(25);
  for (int k = 0; k < 25; k++) batch[k] = k + 1;
  tvk::IisWindow w2;
  w2.rec = store2.data();
  w2.cap = 20;
  tvk::updatewindow(&w2, batch.data(), 25, &avg);
  EXPECT_DOUBLE_EQ(avg, 15.5);
  // A further batch of 4 pushes out 6 ... 9.
  double more[4] = {100, 100, 100, 100};
  tvk::updatewindow(&w2, more, 4, &avg);
  EXPECT_DOUBLE_EQ(avg, (16 * 17.5 + 400) / 20);
}

}  // namespace
