// The randomised bracket search of the primal's piecewise-linear ratio
// test: on random rays of convex functions its step is the point where
// the directional derivative of the composite objective stops being
// negative, found here by brute force from the objective's values, for
// every draw of the generator and in both precisions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "runtime/numeric.h"
#include "runtime/quad.h"
#include "variants/pwl.h"

namespace {

// A basic position along the ray: its value moves to v0 - t a. Without
// ends it is an ordinary variable in [lb, ub]; with ends e0 < ... < eK it
// has pieces of slopes sl[0..K-1] between them (going on along the first
// and last one beyond), and [e0, eK] is its range.
struct Pos {
  double v0, a, lb, ub;
  std::vector<double> ends, sl;
};

// A ray: the entering variable moves by t >= 0 over its own pieces (ends
// measured from its value, the last one caps the step; no ends: the cap
// alone), the rest of the cost falls at rate d, and the infeasibility of
// the basic positions weighs w.
struct Ray {
  double d = 0, w = 0, cap = INFINITY;
  std::vector<double> ownends, ownsl;
  std::vector<Pos> pos;
};

double pwcost(const std::vector<double> &e, const std::vector<double> &sl, double v) {
  // Value relative to e[0]: the integral of the slopes.
  double c = 0;
  size_t K = sl.size();
  for (size_t p = 0; p < K; p++) {
    double lo = p == 0 ? -INFINITY : e[p], hi = p == K - 1 ? INFINITY : e[p + 1];
    double a = std::max(std::min(v, hi), lo), b = std::max(std::min(e[0], hi), lo);
    c += sl[p] * (a - b);
  }
  return c;
}

double infeas(double v, double lb, double ub) { return std::max(0.0, lb - v) + std::max(0.0, v - ub); }

// The two parts of the objective at step t: the costs and the sum of
// infeasibilities.
void evaluate(const Ray &r, double t, double *cost, double *inf) {
  double c = r.d * t, j = 0;
  if (!r.ownsl.empty()) {
    std::vector<double> e = {0};
    e.insert(e.end(), r.ownends.begin(), r.ownends.end());
    c += pwcost(e, r.ownsl, t);
  }
  for (const Pos &p : r.pos) {
    double v = p.v0 - t * p.a;
    if (p.ends.empty()) {
      j += infeas(v, p.lb, p.ub);
    } else {
      c += pwcost(p.ends, p.sl, v);
      j += infeas(v, p.ends.front(), p.ends.back());
    }
  }
  *cost = c;
  *inf = j;
}

// The candidates of the ray as the first sweep forms them.
template <class T> std::vector<tvk::PwlStepCand<T>> candidates(const Ray &r, double *s0) {
  using S = tvk::Scalar<T>;
  std::vector<tvk::PwlStepCand<T>> c;
  auto push = [&](double ratio, double rate, double dinf, double dcost, double absx, int entry, int kind) {
    c.push_back(tvk::PwlStepCand<T>{S::fromdouble(ratio), S::fromdouble(rate), S::fromdouble(dinf),
                                    S::fromdouble(dcost), S::fromdouble(absx), entry, -2, kind});
  };
  for (size_t k = 0; k + 1 < r.ownsl.size(); k++)
    push(r.ownends[k], 1, 0, r.ownsl[k + 1] - r.ownsl[k], 0, -1, tvk::PWLC_BREAK);
  *s0 = 0;
  for (size_t i = 0; i < r.pos.size(); i++) {
    const Pos &p = r.pos[i];
    double a = std::fabs(p.a), v = p.v0;
    int e = static_cast<int>(i);
    if (!p.ends.empty()) {
      // Inside its range: the breakpoints ahead, then the outer end.
      const std::vector<double> &x = p.ends;
      size_t K = p.sl.size();
      if (p.a < 0) {
        for (size_t q = 1; q < K; q++)
          if (x[q] > v) push((x[q] - v) / a, a, 0, a * (p.sl[q] - p.sl[q - 1]), std::fabs(v), e, tvk::PWLC_BREAK);
        push((x[K] - v) / a, a, a, 0, std::fabs(v), e, tvk::PWLC_END);
      } else {
        for (size_t q = K - 1; q >= 1; q--)
          if (x[q] < v) push((v - x[q]) / a, a, 0, a * (p.sl[q] - p.sl[q - 1]), std::fabs(v), e, tvk::PWLC_BREAK);
        push((v - x[0]) / a, a, a, 0, std::fabs(v), e, tvk::PWLC_END);
      }
      continue;
    }
    bool down = p.a > 0;
    double near = down ? p.ub : p.lb, far = down ? p.lb : p.ub;
    bool beyond = down ? v > p.ub : v < p.lb;
    bool behind = down ? v < p.lb : v > p.ub;
    if (behind) {
      *s0 += a;  // moving further out
      continue;
    }
    if (beyond) {
      *s0 -= a;
      push(std::fabs(v - near) / a, a, a, 0, std::fabs(v), e, tvk::PWLC_BOUND);
    }
    if (std::isfinite(far)) push(std::fabs(v - far) / a, a, a, 0, std::fabs(v), e, tvk::PWLC_BOUND);
  }
  return c;
}

// The step by brute force: the slopes of both parts on every interval
// between consecutive points of the ray, from their values; the step is
// the left end of the first interval on which the infeasibility grows or
// the objective does not fall, the cap when there is none (infinite: no
// step). 0.5 units beyond the last point stand for the unbounded interval.
double brute(const Ray &r, const std::vector<double> &pts) {
  std::vector<double> t = pts;
  std::sort(t.begin(), t.end());
  t.erase(std::remove_if(t.begin(), t.end(), [&](double v) { return !(v < r.cap); }), t.end());
  t.insert(t.begin(), 0.0);
  t.push_back(std::isfinite(r.cap) ? r.cap : t.back() + 0.5);
  for (size_t k = 0; k + 1 < t.size(); k++) {
    double c0, j0, c1, j1, h = t[k + 1] - t[k];
    evaluate(r, t[k], &c0, &j0);
    evaluate(r, t[k + 1], &c1, &j1);
    double js = (j1 - j0) / h, fs = (c1 - c0) / h + r.w * js;
    if (js > 1e-7 || fs >= -1e-7) return t[k];
  }
  return r.cap;
}

// Random convex rays: slopes and rates in eighths so that the sums of the
// search are exact (rays whose points come within 1e-3 of each other are
// left out).
Ray randomray(std::mt19937 &g, bool phase1) {
  std::uniform_real_distribution<double> u(0, 1);
  auto eighth = [&](double lo, double hi) { return std::round((lo + (hi - lo) * u(g)) * 8) / 8; };
  Ray r;
  r.w = phase1 ? 8 : 0;
  int own = static_cast<int>(4 * u(g));
  double e = 0, sl = eighth(-6, -1);
  for (int k = 0; k < own; k++) {
    e += 0.25 + 2 * u(g);
    r.ownends.push_back(e);
    r.ownsl.push_back(sl);
    sl += eighth(0.125, 2);
  }
  if (own > 0) {
    r.ownsl.push_back(sl);
    r.ownends.push_back(e + 0.25 + 2 * u(g));
    if (u(g) < 0.3) r.ownends.back() = INFINITY;
    r.cap = r.ownends.back();
    r.ownends.pop_back();
  } else if (u(g) < 0.5) {
    r.cap = 1 + 10 * u(g);
  }
  r.d = own > 0 ? 0 : eighth(-6, -0.5);
  int npos = 2 + static_cast<int>(6 * u(g));
  for (int i = 0; i < npos; i++) {
    Pos p;
    p.a = eighth(0.125, 3) * (u(g) < 0.5 ? -1 : 1);
    if (u(g) < 0.5) {
      int K = 2 + static_cast<int>(4 * u(g));
      double x = 0, s = eighth(-3, 3);
      p.ends.push_back(x);
      for (int k = 0; k < K; k++) {
        x += 0.5 + 2 * u(g);
        p.ends.push_back(x);
        p.sl.push_back(s);
        s += eighth(0.125, 3);
      }
      // Strictly inside one of its pieces.
      int k = static_cast<int>(K * u(g));
      p.v0 = p.ends[k] + (0.2 + 0.6 * u(g)) * (p.ends[k + 1] - p.ends[k]);
    } else {
      p.lb = 0;
      p.ub = u(g) < 0.3 ? INFINITY : 1 + 8 * u(g);
      double v = (std::isfinite(p.ub) ? p.ub : 9) * (0.1 + 0.8 * u(g));
      if (phase1 && u(g) < 0.5) v = u(g) < 0.5 ? -0.5 - 3 * u(g) : (std::isfinite(p.ub) ? p.ub : 0) + 0.5 + 3 * u(g);
      if (!std::isfinite(p.ub) && v > 9) v = 5;
      p.v0 = v;
    }
    r.pos.push_back(p);
  }
  return r;
}

template <class T> void property(bool phase1) {
  using S = tvk::Scalar<T>;
  std::mt19937 g(phase1 ? 11 : 7);
  int checked = 0, turned = 0, capped = 0;
  for (int ray = 0; ray < 400; ray++) {
    Ray r = randomray(g, phase1);
    double s0 = 0;
    std::vector<tvk::PwlStepCand<T>> c = candidates<T>(r, &s0);
    std::vector<double> pts;
    bool apart = true;
    for (const auto &k : c) pts.push_back(S::todouble(k.ratio));
    std::vector<double> sorted = pts;
    std::sort(sorted.begin(), sorted.end());
    for (size_t k = 0; k + 1 < sorted.size(); k++) apart = apart && sorted[k + 1] - sorted[k] > 1e-3;
    for (double v : sorted) apart = apart && v > 1e-3 && std::fabs(v - r.cap) > 1e-3;
    // The derivative at the start, from the values.
    double c0, j0, c1, j1, h = 1e-6;
    evaluate(r, 0, &c0, &j0);
    evaluate(r, h, &c1, &j1);
    // Rates and slopes are eighths: the cost slope is a multiple of 1/64.
    double d0 = std::round((c1 - c0) / h * 64) / 64, s = std::round((j1 - j0) / h * 8) / 8;
    ASSERT_EQ(s, s0) << "ray " << ray;
    if (!apart || !(s < 1e-10) || !(d0 + r.w * s < 0)) continue;
    double want = brute(r, pts);
    T cap = std::isfinite(r.cap) ? S::fromdouble(r.cap) : S::fromdouble(1e30);
    for (uint64_t draw = 0; draw < 6; draw++) {
      SCOPED_TRACE("ray " + std::to_string(ray) + " draw " + std::to_string(draw));
      std::vector<tvk::PwlStepCand<T>> w = c;
      tvk::RandState rs{draw * 7919};
      double ops = 0;
      tvk::PwlBracket<T> b =
          tvk::pwlbracketstep<T>(w.data(), static_cast<int>(w.size()), S::fromdouble(d0), S::fromdouble(s),
                                 S::fromdouble(r.w), cap, 1e-6, &rs, &ops);
      if (!std::isfinite(want)) {
        EXPECT_EQ(b.how, 0);
        EXPECT_GE(S::todouble(b.step), 1e30);
        continue;
      }
      EXPECT_NEAR(S::todouble(b.step), want, 1e-12 * (1 + want));
      EXPECT_LE(b.trials, static_cast<int>(c.size()));
      EXPECT_EQ(ops > 0, b.trials > 0);
    }
    checked++;
    turned += want < r.cap;
    capped += !(want < r.cap);
  }
  // Most rays qualify, and both endings occur.
  EXPECT_GT(checked, 200);
  EXPECT_GT(turned, 100);
  EXPECT_GT(capped, 3);
}

TEST(PwlBracket, TheStepIsWhereTheCompositeDerivativeStopsBeingNegative) {
  for (bool phase1 : {false, true}) {
    SCOPED_TRACE(phase1 ? "weighted infeasibility" : "costs only");
    property<double>(phase1);
    property<tvk::quad>(phase1);
  }
}

// The trial after one that moved neither end is the candidate nearest the
// middle of the bracket: with a candidate at the cap itself a trial there
// leaves the upper end where it was, and the search still ends at the
// step, 2, in every draw.
TEST(PwlBracket, ATrialThatMovesNoEndIsFollowedByTheMiddle) {
  for (uint64_t draw = 0; draw < 20; draw++) {
    SCOPED_TRACE("draw " + std::to_string(draw));
    // Slope -3; +1 at 1, +4 at 2 (turns there), +1 at 5, the cap.
    std::vector<tvk::PwlStepCand<double>> c = {
        {1, 1, 0, 1, 0, 0, -2, tvk::PWLC_BREAK},
        {2, 1, 0, 4, 0, 1, -2, tvk::PWLC_BREAK},
        {5, 1, 0, 1, 0, 2, -2, tvk::PWLC_BREAK},
    };
    tvk::RandState rs{draw};
    tvk::PwlBracket<double> b = tvk::pwlbracketstep<double>(c.data(), 3, -3, 0, 0, 5, 1e-6, &rs, nullptr);
    EXPECT_EQ(b.how, 1);
    EXPECT_EQ(b.step, 2);
  }
}

}  // namespace
