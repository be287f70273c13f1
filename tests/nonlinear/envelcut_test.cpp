// Tangent cuts of function constraints at a point, over the global bounds
// of a small MIP record: hand-worked cuts and refusals, and over random
// boxes and violated points of every type and sense, that a returned cut
// holds on the whole graph over the box and cuts the point off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "../mip/mipfixture.h"
#include "nonlinear/envelopes.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlfuncs.h"

namespace {

using namespace tvk;

constexpr double PI = 3.14159265358979323846;
constexpr double NONE = 1e101;

struct Cut {
  double x = NONE, y = NONE, rhs = NONE;
  bool none() const { return rhs == NONE; }
};

// A record over a model with the argument x in column 0 and the resultant
// y in column 1; the global bounds are the model's bounds, set per cut.
struct EnvelCut : MipTest {
  MipWork *w = nullptr;
  void SetUp() override {
    MipTest::SetUp();
    w = record(load(1, 2, {1, 1}, "<", {1e6}, {}, {-1e30, -1e30}, {1e30, 1e30}, "CC"));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->bounds, nullptr);  // global bounds are the model's own
  }
  Cut cutof(const NlConstr *rec, double xlb, double xub, double ylb, double yub, double x0, double y0,
            double *work = nullptr) {
    double *lb = w->model->pdata->lb, *ub = w->model->pdata->ub;
    lb[0] = xlb;
    ub[0] = xub;
    lb[1] = ylb;
    ub[1] = yub;
    const double point[2] = {x0, y0};
    Cut c;
    envelcut(E(w), rec, w, point, &c.x, &c.y, &c.rhs, work);
    return c;
  }
  Cut cut(int type, char sense, double a, double xlb, double xub, double x0, double y0, double *work = nullptr) {
    NlConstr *rec = nullptr;
    NlConstrArgs args;
    args.a = a;
    EXPECT_EQ(createnlconstr(E(w), &rec, nullptr, type, sense, 1, 0, args), 0);
    if (!rec) return {};
    Cut c = cutof(rec, xlb, xub, -1e30, 1e30, x0, y0, work);
    freenlconstr(E(w), &rec);
    return c;
  }
};

// The tangent of side B of f at u as a cut.
Cut tangent(int type, double a, double u, int side) {
  const double m = funcderiv(type, 0, nullptr, u, a), v = funcvalue(type, 0, nullptr, u, a);
  return {-side * m, static_cast<double>(side), side * (v - m * u)};
}

void expectcut(const Cut &got, const Cut &want) {
  ASSERT_FALSE(got.none());
  EXPECT_NEAR(got.x, want.x, 1e-9);
  EXPECT_NEAR(got.y, want.y, 1e-9);
  EXPECT_NEAR(got.rhs, want.rhs, 1e-9);
}

TEST_F(EnvelCut, HandWorkedCuts) {
  struct Case {
    const char *name;
    int type;
    double a;
    char sense;
    double xlb, xub, x0, y0;
    Cut want;
  } cases[] = {
      // y >= e^x at (0, 0): no x has e^x = 0, so the nearest point is x0
      // itself and the cut is the tangent y >= 1 + x.
      {"exp_below", FT_EXP, 0, '>', -1, 1, 0, 0, {1, -1, -1}},
      {"exp_equal_below", FT_EXP, 0, '=', -1, 1, 0, 0, {1, -1, -1}},
      // y <= ln x at (1, 1): the vertical gap (1) beats the horizontal one
      // (e - 1), so the tangent at 1: y <= x - 1.
      {"log_above", FT_LOG, 0, '<', 0.5, 4, 1, 1, {-1, 1, -1}},
      {"log_just_violated", FT_LOG, 0, '<', 0.5, 4, 1, 1e-3, {-1, 1, -1}},
      // y <= x^3 over [-2, 1] at (-1.5, 0): the line from (1, 1) touches
      // the concave piece at -0.5; of [-2, -0.5], the end -0.5 lies
      // nearest, and its tangent is y <= 0.75x + 0.25.
      {"cube_left_piece", FT_POW, 3, '<', -2, 1, -1.5, 0, {-0.75, 1, 0.25}},
      // y <= sin x over [0, 2pi] at (1.2, 1.5): the pieces left and right of
      // the maximum pi/2 join; the tangent at 1.2.
      {"sin_joined", FT_SIN, 0, '<', 0, 2 * PI, 1.2, 1.5, tangent(FT_SIN, 0, 1.2, 1)},
      {"sin_past_max", FT_SIN, 0, '<', 0, 2 * PI, 1.75, 1.5, tangent(FT_SIN, 0, 1.75, 1)},
      // y <= tan x over [pi - 1, pi - 0.1], the concave half of the branch
      // around pi, at (pi - 0.5, tan(pi - 0.5) + 1): the graph at height
      // y0 lies right of the box, so the nearest point is the end pi - 0.1.
      {"tan_shifted", FT_TAN, 0, '<', PI - 1, PI - 0.1, PI - 0.5, std::tan(PI - 0.5) + 1,
       tangent(FT_TAN, 0, PI - 0.1, 1)},
      // y >= x^-2 over [-0.5, 3]: the line from (-0.5, 4) touches the right
      // branch at 1 (t^3 - 3c^2 t - 2c^3 = (t - 2c)(t + c)^2 with c = 0.5);
      // the Newton start 1.25 = -2.5 xlb ends the piece [1, 1.25], whose
      // end 1.25 lies nearest to (1.1, 0.5).
      {"pole_branch", FT_POW, -2, '>', -0.5, 3, 1.1, 0.5, tangent(FT_POW, -2, 1.25, -1)},
      // Unbounded arguments: a convex function's tangents hold everywhere.
      // For x^2 at (1, 0) the points (1, 1) and (0, 0) of the graph are
      // equally near; the first is kept: y >= 2x - 1.
      {"square_unbounded", FT_POW, 2, '>', -1e30, 1e30, 1, 0, {2, -1, 1}},
      {"exp_unbounded", FT_EXP, 0, '>', -1e30, 1e30, 0, 0, {1, -1, -1}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    expectcut(cut(k.type, k.sense, k.a, k.xlb, k.xub, k.x0, k.y0), k.want);
  }
}

TEST_F(EnvelCut, Refusals) {
  struct Case {
    const char *name;
    int type;
    double a;
    char sense;
    double xlb, xub, x0, y0;
  } cases[] = {
      // No tangent bounds a concave function from below.
      {"log_below", FT_LOG, 0, '>', 0.5, 4, 1, -1},
      // Violated by less than FeasibilityTol (1e-6).
      {"log_within_tolerance", FT_LOG, 0, '<', 0.5, 4, 1, 5e-7},
      {"point_feasible", FT_EXP, 0, '>', -1, 1, 0, 2},
      // x^3 over [-1, 2]: the line from (2, 8) touches the concave piece at
      // the bound -1, so the piece has no length.
      {"cube_touch_at_bound", FT_POW, 3, '<', -1, 2, -0.5, 0.5},
      // On the inflection point itself.
      {"cube_at_inflection", FT_POW, 3, '<', -1, 1, 0, 1},
      // y >= x^-2 over [-1, 2]: the line from (-1, 1) touches at 2, which is
      // where the piece would start, so there is none; y <= x^-2 gets no
      // lower tangent at all.
      {"pole_touch_at_bound", FT_POW, -2, '>', -1, 2, 1.5, 0},
      {"pole_upper", FT_POW, -2, '<', -1, 2, 1.5, 3},
      // At the maximum pi/2 itself the nearest graph point is the maximum,
      // whose tangent is flat (a slope below 1e-6 makes no row).
      {"sin_at_max", FT_SIN, 0, '<', 0, 2 * PI, PI / 2, 1.5},
      // A sine over an unbounded argument has no valid tangent.
      {"sin_unbounded", FT_SIN, 0, '<', -1e30, 1e30, 1.2, 1.5},
      // Beyond the touching point 1.7898 of the line from (2pi, 0), the
      // tangents of the sine cut the graph near 2pi.
      {"sin_beyond_touch", FT_SIN, 0, '<', 0, 2 * PI, 2.0, 1.5},
      // A base of 1 and a fixed argument.
      {"expa_base_one", FT_EXPA, 1, '<', 0, 1, 0.5, 3},
      {"fixed_argument", FT_EXP, 0, '>', 0.5, 0.5 + 1e-11, 0.5, 0},
      // TAN across a pole.
      {"tan_pole", FT_TAN, 0, '<', 1, 2, 1.2, 10},
      // y = e^x at a point above the graph: the equality builds the tangent
      // below the convex graph, which the point satisfies.
      {"exp_equal_above", FT_EXP, 0, '=', -1, 1, 0, 3},
      // y >= e^x at x0 = 13.97, beyond ln(1e6) = 13.8155 where the slope
      // window ends: the tangent there, y >= 1e6 (x - 12.8155), passes below
      // the point (13.97, 1.1663e6).
      {"exp_beyond_window", FT_EXP, 0, '>', 5, 14.1, 13.969366874981445, 1166300.5862076308},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_TRUE(cut(k.type, k.sense, k.a, k.xlb, k.xub, k.x0, k.y0).none());
  }
  // Polynomials get no cut here, nor do expression records (they have no
  // argument column).
  NlConstr *poly = nullptr;
  const double c[] = {1, 0, 0};
  NlConstrArgs args;
  args.n = 3;
  args.coefs = c;
  ASSERT_EQ(createnlconstr(E(w), &poly, nullptr, FT_POLY, '<', 1, 0, args), 0);
  EXPECT_TRUE(cutof(poly, -1, 1, -1e30, 1e30, 0, 5).none());
  freenlconstr(E(w), &poly);
  NlConstr expr{};
  expr.type = NLTYPE_EXPR;
  expr.sense = '<';
  expr.resvar = 1;
  expr.argvar = -1;
  EXPECT_TRUE(cutof(&expr, -1, 1, -1e30, 1e30, 0, 5).none());
}

// The sine's joined piece ends where the line from (2pi, 0) touches it:
// the root of tan t = t - 2pi in (pi/2, pi), found here by bisection.
TEST_F(EnvelCut, SinePieceEndsAtTheTouchingPoint) {
  double lo = PI / 2 + 1e-9, hi = PI;
  auto F = [](double t) { return std::sin(t) - (t - 2 * PI) * std::cos(t); };
  for (int k = 0; k < 200; ++k) {
    double m = 0.5 * (lo + hi);
    ((F(m) > 0) == (F(lo) > 0) ? lo : hi) = m;
  }
  const double t = 0.5 * (lo + hi);
  EXPECT_NEAR(t, 1.7898, 1e-4);
  expectcut(cut(FT_SIN, '<', 0, 0, 2 * PI, t - 1e-3, 1.5), tangent(FT_SIN, 0, t - 1e-3, 1));
  EXPECT_TRUE(cut(FT_SIN, '<', 0, 0, 2 * PI, t + 1e-3, 1.5).none());
}

}  // namespace

namespace {

struct Spec {
  const char *name;
  int type;
  double a;
};

const Spec specs[] = {
    {"exp", FT_EXP, 0},          {"expa_2", FT_EXPA, 2},       {"expa_0.5", FT_EXPA, 0.5},
    {"log", FT_LOG, 0},          {"loga_10", FT_LOGA, 10},     {"loga_0.3", FT_LOGA, 0.3},
    {"pow_2", FT_POW, 2},        {"pow_3", FT_POW, 3},         {"pow_4", FT_POW, 4},
    {"pow_5", FT_POW, 5},        {"pow_-1", FT_POW, -1},       {"pow_-2", FT_POW, -2},
    {"pow_-3", FT_POW, -3},      {"pow_0.5", FT_POW, 0.5},     {"pow_1.5", FT_POW, 1.5},
    {"pow_2.5", FT_POW, 2.5},    {"pow_-0.5", FT_POW, -0.5},   {"sin", FT_SIN, 0},
    {"cos", FT_COS, 0},          {"tan", FT_TAN, 0},           {"logistic", FT_LOGISTIC, 0},
    {"signpow_1.5", FT_SIGNPOW, 1.5}, {"signpow_2", FT_SIGNPOW, 2}, {"signpow_3", FT_SIGNPOW, 3},
};

// Where the graph exists: LOG and LOGA right of 0, a fractional power from
// 0 on, a negative power off 0.
bool defined(const Spec &f, double x) {
  if (f.type == FT_LOG || f.type == FT_LOGA) return x > 0;
  if (f.type == FT_POW && !isintegralexp(f.a)) return x >= 0 && (f.a > 0 || x > 0);
  if (f.type == FT_POW && f.a < 0) return x != 0;
  return true;
}

// A box of a width from 1e-4 to a few units (wider for the periodic and
// the flat types), across 0 or to one side, and for TAN near a branch.
void drawbox(const Spec &f, std::mt19937_64 &rng, double *xlb, double *xub) {
  std::uniform_real_distribution<double> unit(0, 1);
  double R = 4;
  if (f.type == FT_EXP || f.type == FT_EXPA) R = 10;
  if (f.type == FT_SIN || f.type == FT_COS) R = 12;
  if (f.type == FT_LOGISTIC) R = 20;
  const double width = std::pow(10.0, -4 + (4 + std::log10(2 * R)) * unit(rng));
  double centre = R * (2 * unit(rng) - 1);
  if (f.type == FT_TAN) centre = PI * std::floor(5 * unit(rng) - 2) + (PI / 2 - 0.02) * (2 * unit(rng) - 1);
  *xlb = centre - width * unit(rng);
  if (f.type == FT_LOG || f.type == FT_LOGA) *xlb = std::pow(10.0, -3 + 4 * unit(rng));
  if (f.type == FT_POW && !isintegralexp(f.a) && unit(rng) < 0.7) *xlb = std::fabs(*xlb);
  *xub = *xlb + width;
}

TEST_F(EnvelCut, CutsHoldOverTheBoxAndCutThePointOff) {
  std::mt19937_64 rng(99173);
  std::uniform_real_distribution<double> unit(0, 1);
  const int NBOX = 2000, NPT = 2001;
  const double tol = E(w)->FeasibilityTol;
  long long tried = 0, cuts = 0, points = 0;
  for (const Spec &f : specs) {
    for (char sense : {'<', '>', '='}) {
      NlConstr *rec = nullptr;
      NlConstrArgs args;
      args.a = f.a;
      ASSERT_EQ(createnlconstr(E(w), &rec, nullptr, f.type, sense, 1, 0, args), 0);
      long long made = 0;
      for (int b = 0; b < NBOX; ++b) {
        double xlb, xub;
        drawbox(f, rng, &xlb, &xub);
        double x0 = xlb + (xub - xlb) * unit(rng);
        if (!defined(f, x0)) x0 = xub;
        const double f0 = funcvalue(f.type, 0, nullptr, x0, f.a);
        const double off = std::pow(10.0, -6 + 7 * unit(rng)) * (1 + std::fabs(f0));
        const double up = sense == '<' ? 1 : sense == '>' ? -1 : (unit(rng) < 0.5 ? 1 : -1);
        const double y0 = f0 + up * off;
        ++tried;
        const Cut c = cutof(rec, xlb, xub, -1e30, 1e30, x0, y0);
        if (c.none()) continue;
        ++cuts;
        ++made;
        char where[256];
        std::snprintf(where, sizeof where, "%s sense %c box [%.17g, %.17g] point (%.17g, %.17g) cut %.17g %.17g %.17g",
                      f.name, sense, xlb, xub, x0, y0, c.x, c.y, c.rhs);
        for (int i = 0; i < NPT; ++i) {
          const double x = i == NPT - 1 ? xub : xlb + (xub - xlb) * i / (NPT - 1);
          if (!defined(f, x)) continue;
          const double a = c.x * x, v = c.y * funcvalue(f.type, 0, nullptr, x, f.a);
          const double scale = std::max({1.0, std::fabs(c.rhs), std::fabs(a), std::fabs(v)});
          ASSERT_LE(a + v - c.rhs, 1e-9 * scale) << where << " at x " << x;
          ++points;
        }
        const double viol = (c.x * x0 + c.y * y0 - c.rhs) / std::max(std::fabs(c.x), std::fabs(c.y));
        ASSERT_GT(viol, tol) << where;
      }
      std::printf("[ cuts ] %-12s %c %5lld cuts of %d points\n", f.name, sense, made, NBOX);
      freenlconstr(E(w), &rec);
    }
  }
  std::printf("[ cuts ] %lld points tried, %lld cuts, %lld graph points checked\n", tried, cuts, points);
  EXPECT_GT(cuts, tried / 3);
}

}  // namespace
