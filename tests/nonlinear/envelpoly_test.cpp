// Envelope rows of polynomial constraints: touching points of the quartic
// part against roots of the tangent condition found by bisection,
// line rows, the folding of higher monomials, hand-worked row sets, and
// the validity of every row over random polynomials and boxes by
// enumeration of graph points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "../quietenv.h"
#include "nonlinear/envelopes.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlfuncs.h"
#include "nonlinear/nlpoly.h"

namespace {

using namespace tvk;
using EnvelPoly = tvktest::QuietInternalEnv;

double horner(const std::vector<double> &c, double x) {
  double v = 0;
  for (double a : c) v = v * x + a;
  return v;
}

// The slots of one constraint, all placeholders.
struct Rows {
  double x[ENVEL_MAXSLOTS], y[ENVEL_MAXSLOTS], r[ENVEL_MAXSLOTS], rhs[ENVEL_MAXSLOTS];
  int cursor = 0;
  Rows() {
    for (int k = 0; k < ENVEL_MAXSLOTS; ++k) enveldummyrow(&x[k], &y[k], &r[k], &rhs[k]);
  }
  bool active(int k) const { return r[k] == 0; }
  int count() const {
    int n = 0;
    for (int k = 0; k < ENVEL_MAXSLOTS; ++k) n += active(k);
    return n;
  }
  bool placeholder(int k) const { return x[k] == 1 && y[k] == 1 && r[k] == -1 && rhs[k] == 0; }
};

// A row xcoef x + ycoef y <= rhs as expected by hand.
struct Row {
  double x, y, rhs;
};

void expectrow(const Rows &s, int k, Row want, double tol = 1e-9) {
  ASSERT_TRUE(s.active(k)) << "slot " << k;
  EXPECT_NEAR(s.x[k], want.x, tol) << "slot " << k;
  EXPECT_NEAR(s.y[k], want.y, tol) << "slot " << k;
  EXPECT_NEAR(s.rhs[k], want.rhs, tol) << "slot " << k;
}

// The tangent y >= P(u) + P'(u)(x - u) (side -1) or y <= ... (side +1) of
// a polynomial as a row.
Row tangentrow(const std::vector<double> &c, double u, int side) {
  const int n = static_cast<int>(c.size());
  double d = 0;
  for (int i = 0; i + 1 < n; ++i) d = d * u + (n - 1 - i) * c[i];
  const double v = horner(c, u);
  return {-side * d, static_cast<double>(side), side * (v - d * u)};
}

// ---- Touching points ----

// The tangent condition G(t) = q(p) - q(t) - q'(t)(p - t), whose roots
// other than p are the touching points.
double touchgap(const double q[3], double p, double t) {
  auto val = [&](double x) { return ((q[0] * x + q[1]) * x + q[2]) * x * x; };
  const double d = ((4 * q[0] * t + 3 * q[1]) * t + 2 * q[2]) * t;
  return val(p) - val(t) - d * (p - t);
}

// The roots of G in (lo, hi) by sign changes on a fine grid and
// bisection; *clear is false when G nearly vanishes at a grid point or an
// interval end (a root there may or may not count as inside).
std::vector<double> touchroots(const double q[3], double p, double lo, double hi, bool *clear) {
  std::vector<double> r;
  const int N = 4000;
  *clear = true;
  double scale = 1e-300;
  for (int i = 0; i <= N; ++i) scale = std::max(scale, std::fabs(touchgap(q, p, lo + (hi - lo) * i / N)));
  double a = lo, ga = touchgap(q, p, lo);
  for (int i = 1; i <= N; ++i) {
    double b = i == N ? hi : lo + (hi - lo) * i / N, gb = touchgap(q, p, b);
    if (std::fabs(gb) <= 1e-9 * scale || std::fabs(ga) <= 1e-9 * scale) *clear = false;
    if ((ga < 0) != (gb < 0)) {
      double l = a, h = b, gl = ga;
      for (int k = 0; k < 200 && h - l > 1e-15 * (1 + std::fabs(l)); ++k) {
        double m = 0.5 * (l + h), gm = touchgap(q, p, m);
        if ((gm < 0) == (gl < 0)) {
          l = m;
          gl = gm;
        } else {
          h = m;
        }
      }
      r.push_back(0.5 * (l + h));
    }
    a = b;
    ga = gb;
  }
  return r;
}

TEST(TangentPoint, HandWorkedQuartics) {
  struct Case {
    const char *name;
    double q[3], p, lo, hi;
    bool found;
    double t;
    // The result: the position of t among the roots of the quartic tangent
    // condition (p counted twice), ascending, or their number.
    int index;
  } cases[] = {
      // x^4 - 2x^2 from p = 0.5: roots of 3t^2 + t - 1.75, that is
      // (-1 -+ sqrt(22))/6; the first one lies in (-2, 0.5).
      {"wells", {1, 0, -2}, 0.5, -2, 0.5, true, (-1 - std::sqrt(22.0)) / 6, 0},
      // The same point, searched right of p.
      {"wells_right", {1, 0, -2}, 0.5, 0.55, 2, true, (-1 + std::sqrt(22.0)) / 6, 3},
      // x^4 is convex: only the double root t = p = 1.
      {"convex", {1, 0, 0}, 1, -2, 0.5, false, 0, 2},
      // x^4 - 2x^3 from p = 0.5: 3t^2 - 3t - 0.75 = 0, roots 0.5 -+ sqrt(0.5)
      // symmetric about p.
      {"symmetric", {1, -2, 0}, 0.5, -1, 0.4, true, 0.5 - std::sqrt(0.5), 0},
      // q(0) = 0: t = 0 is the double root, the others +-sqrt(2/3).
      {"through_origin", {1, 0, -2}, 0, 0.1, 2, true, std::sqrt(2.0 / 3), 3},
      // x^3 from p = 2: the tangent at -1 passes through (2, 8).
      {"cubic", {0, 1, 0}, 2, -3, 0, true, -1, 0},
      // x^3 - 3x^2 from p = 3: t = -(c2 + c3 p)/(2 c3) = 0.
      {"cubic_shifted", {0, 1, -3}, 3, -1, 1, true, 0, 0},
      // Every solution outside the interval leaves t as it was.
      {"outside", {1, 0, -2}, 0.5, -0.5, 0.45, false, 0, 4},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    double t = 123.0, work = 0;
    int idx = nlpolytangentpoint(k.q, &t, &work, k.p, k.lo, k.hi);
    EXPECT_EQ(idx, k.index);
    EXPECT_GT(work, 0);
    if (k.found) {
      EXPECT_NEAR(t, k.t, 1e-9);
    } else {
      EXPECT_EQ(t, 123.0);
    }
  }
}

// Random quartic parts and points p, searched on intervals on either side
// of p (as the rows search them: p is a box end, the interval runs from
// the other end to an inflection point): the point written is the first
// root inside the interval.
TEST(TangentPoint, AgreesWithBisectionOfTheTangentCondition) {
  std::mt19937_64 rng(20240611);
  std::uniform_real_distribution<double> coef(-3, 3), unit(0, 1);
  int found = 0, none = 0;
  for (int it = 0; it < 20000; ++it) {
    double q[3] = {coef(rng), coef(rng), coef(rng)};
    if (it % 5 == 0) q[0] = 0;  // cubic parts
    if (std::fabs(q[0]) <= 1e-10 && std::fabs(q[1]) <= 1e-10) continue;
    const double p = 4 * coef(rng) / 3;
    const double gap = std::pow(10.0, -3 * unit(rng)), len = 0.01 + 5 * unit(rng);
    double lo, hi;
    if (it % 2 == 0) {
      hi = p - gap;
      lo = hi - len;
    } else {
      lo = p + gap;
      hi = lo + len;
    }
    bool clear = true;
    const std::vector<double> want = touchroots(q, p, lo, hi, &clear);
    if (!clear) continue;  // a root on an interval end or a double root: either answer is right
    double t = 1e300;
    nlpolytangentpoint(q, &t, nullptr, p, lo, hi);
    if (want.empty()) {
      EXPECT_EQ(t, 1e300) << q[0] << " " << q[1] << " " << q[2] << " p " << p << " (" << lo << ", " << hi << ")";
      ++none;
    } else {
      EXPECT_NEAR(t, want[0], 1e-9 * (1 + std::fabs(want[0])))
          << q[0] << " " << q[1] << " " << q[2] << " p " << p << " (" << lo << ", " << hi << ")";
      ++found;
    }
    if (HasFailure()) return;
  }
  std::printf("[ touching points ] %d found, %d without a solution inside\n", found, none);
  EXPECT_GT(found, 2000);
  EXPECT_GT(none, 5000);
}

// ---- Line rows ----

TEST(LineRows, SensesAndCursor) {
  Rows s;
  s.cursor = 3;
  double work = 0;
  addlinerows('=', s.x, s.y, s.r, s.rhs, &s.cursor, &work, 2, 1);
  EXPECT_EQ(s.cursor, 5);
  EXPECT_EQ(work, 8);
  expectrow(s, 3, {-2, 1, 1}, 0);   // y <= 2x + 1
  expectrow(s, 4, {2, -1, -1}, 0);  // y >= 2x + 1
  EXPECT_TRUE(s.placeholder(2));
  EXPECT_TRUE(s.placeholder(5));

  Rows up, down;
  work = 0;
  addlinerows('<', up.x, up.y, up.r, up.rhs, &up.cursor, &work, -0.5, 3);
  addlinerows('>', down.x, down.y, down.r, down.rhs, &down.cursor, &work, -0.5, 3);
  EXPECT_EQ(work, 8);
  EXPECT_EQ(up.cursor, 1);
  EXPECT_EQ(down.cursor, 1);
  expectrow(up, 0, {0.5, 1, 3}, 0);
  expectrow(down, 0, {-0.5, -1, -3}, 0);
}

}  // namespace

namespace {

// ---- Rows of polynomials by hand ----

// An analysed polynomial, freed with the object.
struct Poly {
  Env *env;
  NlPoly *p = nullptr;
  std::vector<double> c;
  Poly(Env *e, std::vector<double> coefs) : env(e), c(std::move(coefs)) {
    EXPECT_EQ(createnlpoly(env, &p, static_cast<int>(c.size()), c.data()), 0);
    EXPECT_EQ(analysenlpoly(env, p, nullptr), 0);
  }
  ~Poly() { freenlpoly(env, &p); }
  double operator()(double x) const { return horner(c, x); }
};

// The line of side B through (x1, P(x1)) and (x2, P(x2)).
Row secantrow(const std::vector<double> &c, double x1, double x2, int side) {
  const double f1 = horner(c, x1), m = (horner(c, x2) - f1) / (x2 - x1);
  return {-side * m, static_cast<double>(side), side * (f1 - m * x1)};
}

// A row of y (sense) P(x) as a row of y (mirrored sense) -P(x).
Row mirrored(Row r) { return {r.x, -r.y, r.rhs}; }

Rows polyrows(const Poly &P, char sense, double xlb, double xub, double *work = nullptr) {
  Rows s;
  double ylb = -1e30, yub = 1e30;
  nlpolybounds(P.p, &ylb, &yub, nullptr, xlb, xub);
  envelpolyrows(P.p, sense, s.x, s.y, s.r, s.rhs, &s.cursor, work, ylb, yub, xlb, xub);
  return s;
}

TEST_F(EnvelPoly, HandWorkedRowSets) {
  const double r22 = std::sqrt(17.52);
  const std::vector<double> sq = {1, 0, 0}, cube = {1, 0, 0, 0}, well = {1, 0, -2, 1, 0};
  std::vector<double> hump = well;
  for (double &v : hump) v = -v;
  const double t = (1.8 + r22) / 6;  // touching point on the right well from x = -0.9
  const std::vector<double> cap = {-1, 0, 0, -2, 0}, cup = {1, 0, 0, 1, 0};
  // -x^4 + 2x^2 over [-0.99, 0.75] lies inside its double tangent y <= 1
  // (at -1 and 1). No line from (-0.99, P(-0.99)) touches the right piece
  // (its touching point is 1); the line from (0.75, P(0.75)) touches the
  // left piece at tl, the root of -3t^2 - 1.5t + 1.4375.
  const std::vector<double> hat = {-1, 0, 2, 0, 0};
  const double tl = -(1.5 + std::sqrt(19.5)) / 6, dl = tl + 0.99;
  struct Case {
    const char *name;
    std::vector<double> c;
    char sense;
    double xlb, xub;
    std::vector<Row> want;  // slots 0, 1, ... in order
  } cases[] = {
      {"line_equal", {2, 1}, '=', -1, 1, {{-2, 1, 1}, {2, -1, -1}}},
      {"constant_below", {3}, '>', -1, 1, {{0, -1, -3}}},
      // Four lower tangents at the equally spaced points -1, 1/3, 5/3, 3.
      {"square_lower",
       sq,
       '>',
       -1,
       3,
       {tangentrow(sq, -1, -1), tangentrow(sq, 1.0 / 3, -1), tangentrow(sq, 5.0 / 3, -1), tangentrow(sq, 3, -1)}},
      // The secant through (-1, 1) and (3, 9): y <= 2x + 3.
      {"square_upper", sq, '<', -1, 3, {{-2, 1, 3}}},
      // x^4 - 2x^2 + x is a W with the double tangent y = x - 1 at -1 and 1;
      // the right outer piece (1.5 long) gets two tangents, the left one.
      {"w_lower",
       well,
       '>',
       -2,
       2.5,
       {{1, -1, 1}, tangentrow(well, -2, -1), tangentrow(well, 1.75, -1), tangentrow(well, 2.5, -1)}},
      // Its upper side: no line from (-2, 6) touches the middle piece, and
      // the chord to (2.5, 29.0625) passes above it.
      {"w_upper", well, '<', -2, 2.5, {secantrow(well, -2, 2.5, 1)}},
      // The hump -P has the same rows mirrored.
      {"m_upper",
       hump,
       '<',
       -2,
       2.5,
       {mirrored({1, -1, 1}), mirrored(tangentrow(well, -2, -1)), mirrored(tangentrow(well, 1.75, -1)),
        mirrored(tangentrow(well, 2.5, -1))}},
      // The box cuts the left touching point -1 of the double tangent off:
      // the line from (-0.9, P(-0.9)) touching the right well, then three
      // tangents beyond the touching point.
      {"w_cut_left",
       well,
       '>',
       -0.9,
       2,
       {secantrow(well, -0.9, t, -1), tangentrow(well, t + (2 - t) / 3, -1),
        tangentrow(well, t + 2 * (2 - t) / 3, -1), tangentrow(well, 2, -1)}},
      {"m_inside_double_tangent",
       hat,
       '<',
       -0.99,
       0.75,
       {secantrow(hat, tl, 0.75, 1), tangentrow(hat, -0.99, 1), tangentrow(hat, -0.99 + dl / 3, 1),
        tangentrow(hat, -0.99 + 2 * dl / 3, 1)}},
      // x^3 over [-1, 2]: the line from (2, 8) touches the concave piece at
      // the bound -1 itself, so the upper side is that secant alone; the
      // lower side is the line from (-1, -1) touching at 0.5 and tangents
      // at 1, 1.5 and 2.
      {"cube_upper", cube, '<', -1, 2, {{-3, 1, 2}}},
      // q'' = 12 c4 x^2 has a double root at 0, which the analysis lists as
      // an inflection point with the same curvature on both sides: -x^4 - 2x
      // is concave over [-1.5, 1.5] (four upper tangents, the lower
      // secant), x^4 + x convex over [-1, 2].
      {"flat_cap_upper",
       cap,
       '<',
       -1.5,
       1.5,
       {tangentrow(cap, -1.5, 1), tangentrow(cap, -0.5, 1), tangentrow(cap, 0.5, 1), tangentrow(cap, 1.5, 1)}},
      {"flat_cap_lower", cap, '>', -1.5, 1.5, {secantrow(cap, -1.5, 1.5, -1)}},
      {"flat_cup_lower",
       cup,
       '>',
       -1,
       2,
       {tangentrow(cup, -1, -1), tangentrow(cup, 0, -1), tangentrow(cup, 1, -1), tangentrow(cup, 2, -1)}},
      {"cube_equal",
       cube,
       '=',
       -1,
       2,
       {{-3, 1, 2}, {0.75, -1, 0.25}, tangentrow(cube, 1, -1), tangentrow(cube, 1.5, -1), tangentrow(cube, 2, -1)}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Poly P(env, k.c);
    double work = 0;
    Rows s = polyrows(P, k.sense, k.xlb, k.xub, &work);
    EXPECT_EQ(s.cursor, static_cast<int>(k.want.size()));
    EXPECT_GT(work, 0);
    for (size_t j = 0; j < k.want.size() && j < static_cast<size_t>(s.cursor); ++j)
      expectrow(s, static_cast<int>(j), k.want[j]);
    for (int j = s.cursor; j < ENVEL_MAXSLOTS; ++j) EXPECT_TRUE(s.placeholder(j)) << "slot " << j;
  }
}

// Higher monomials fold into the rows of the quartic part in place.
TEST_F(EnvelPoly, HigherDegreeTermsFoldIntoTheRows) {
  // x^6 + x^2 + b x with P(-0.3) = P(1.7): the upper secants of x^2 + b x
  // and of x^6 add up to the horizontal line y <= P(-0.3); the x
  // coefficient that cancels becomes exactly 0.
  const double b = -((std::pow(1.7, 6) - std::pow(0.3, 6)) + (1.7 * 1.7 - 0.3 * 0.3)) / 2;
  {
    Poly P(env, {1, 0, 0, 0, 1, b, 0});
    Rows s = polyrows(P, '<', -0.3, 1.7);
    ASSERT_EQ(s.cursor, 1);
    ASSERT_TRUE(s.active(0));
    EXPECT_EQ(s.x[0], 0.0);
    EXPECT_EQ(s.y[0], 1.0);
    EXPECT_NEAR(s.rhs[0], P(-0.3), 1e-9);
  }
  // -x^5 + x^2 with sense '<': the upper rows of x^5 bound the term from
  // below, so the upper secant of x^2 is given up.
  {
    Poly P(env, {-1, 0, 0, 1, 0, 0});
    Rows s = polyrows(P, '<', 0.2, 1);
    EXPECT_EQ(s.cursor, 1);
    EXPECT_TRUE(s.placeholder(0));
    // With '=' the term has rows on both sides: four upper rows (the lower
    // tangents of x^5 negated, the first at 0.2) and one lower row (the
    // chord of x^5 negated). The upper secant of x^2 takes the first upper
    // row; every lower tangent of x^2 takes the one lower row.
    Rows e = polyrows(P, '=', 0.2, 1);
    ASSERT_EQ(e.cursor, 5);
    const std::vector<double> x5 = {1, 0, 0, 0, 0, 0};
    const Row sec = secantrow({1, 0, 0}, 0.2, 1, 1), tz = tangentrow(x5, 0.2, -1);
    expectrow(e, 0, {sec.x + tz.x, 1, sec.rhs + tz.rhs});
    const Row chord = secantrow(x5, 0.2, 1, 1);  // y <= chord of x^5
    for (int j = 1; j < 5; ++j) {
      const double u = 0.2 + 0.8 * (j - 1) / 3;
      const Row tan = tangentrow({1, 0, 0}, u, -1);
      expectrow(e, j, {tan.x + chord.x, -1, tan.rhs + chord.rhs});
    }
  }
  // x^2 over [-1, 2] has its lower tangents at -1, 0, 1, 2; the one at 0 is
  // flat and stays a placeholder among the lower rows. Every active lower
  // row still takes the term's rows: with -x^6 (no lower row of its own
  // for '>') all of them are given up, with x^6 and '=' (four lower
  // tangents of x^6 against three rows) each takes the first, the
  // tangent of x^6 at -1.
  {
    Poly P(env, {-1, 0, 0, 0, 1, 0, 0});
    Rows s = polyrows(P, '>', -1, 2);
    EXPECT_EQ(s.cursor, 4);
    EXPECT_EQ(s.count(), 0);
    Poly Q(env, {1, 0, 0, 0, 1, 0, 0});
    Rows e = polyrows(Q, '=', -1, 2);
    ASSERT_EQ(e.cursor, 5);
    EXPECT_TRUE(e.placeholder(2));
    const Row t6 = tangentrow({1, 0, 0, 0, 0, 0, 0}, -1, -1);
    for (int j : {1, 3, 4}) {
      const Row t2 = tangentrow({1, 0, 0}, j == 1 ? -1 : j - 2, -1);
      expectrow(e, j, {t2.x + t6.x, -1, t2.rhs + t6.rhs});
    }
  }
  // The fold itself: nothing for n <= 5; n - 5 terms otherwise.
  {
    Rows s;
    addlinerows('=', s.x, s.y, s.r, s.rhs, &s.cursor, nullptr, 1, 0);
    const double c5[] = {1, 0, 0, 0, 0};
    EXPECT_EQ(addmonomialrows('=', 5, c5, 2, s.x, s.y, s.r, s.rhs, -1e30, 1e30, 0, 1, nullptr), 0);
    expectrow(s, 0, {-1, 1, 0}, 0);
    expectrow(s, 1, {1, -1, 0}, 0);
    const double c7[] = {1, 1, 0, 0, 0, 0, 0};
    double work = 0;
    EXPECT_EQ(addmonomialrows('=', 7, c7, 2, s.x, s.y, s.r, s.rhs, -1e30, 1e30, 0.5, 1, &work), 2);
    EXPECT_GT(work, 0);
    EXPECT_EQ(s.cursor, 2);
  }
}

TEST_F(EnvelPoly, BoxesWithoutRows) {
  struct Case {
    const char *name;
    std::vector<double> c;
    double xlb, xub;
  } cases[] = {
      // 1e12 x^4 is steeper than 1e6 beyond |x| = D = (1/(4e12 1e-6))^(1/3),
      // about 0.0063: the box [0.5, 1] lies outside the capped interval.
      {"steep_quartic", {1e12, 0, 0, 0, 0}, 0.5, 1},
      {"steep_sextic", {1, 0, 1e12, 0, 0, 0, 0}, 0.5, 1},
      // A linear quartic part over a box of width 5e-7.
      {"narrow_linear", {1, 0, 0, 0, 0, 3, 1}, 0, 5e-7},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Poly P(env, k.c);
    for (char sense : {'<', '>', '='}) {
      Rows s = polyrows(P, sense, k.xlb, k.xub);
      EXPECT_EQ(s.cursor, 0) << sense;
      for (int j = 0; j < ENVEL_MAXSLOTS; ++j) EXPECT_TRUE(s.placeholder(j));
    }
  }
  // The linear quartic part of x^6 + 3x + 1 over a wider box: the line
  // rows of 3x + 1 with the rows of x^6 folded in.
  Poly P(env, {1, 0, 0, 0, 0, 3, 1});
  Rows s = polyrows(P, '<', 0, 1);
  ASSERT_EQ(s.cursor, 1);
  expectrow(s, 0, {-4, 1, 1});  // y <= 3x + 1 + x (the chord of x^6 over [0, 1])
}

}  // namespace

namespace {

// ---- Validity by enumeration ----

// Random polynomials by family: every degree from 0 to 7, and quartics
// drawn to have two inflection points with convex or with concave outer
// pieces.
std::vector<double> drawpoly(int family, std::mt19937_64 &rng) {
  std::uniform_real_distribution<double> coef(-3, 3), pos(0.2, 2), unit(0, 1);
  std::vector<double> c;
  switch (family) {
    case 8: c = {pos(rng), coef(rng) / 3, -pos(rng) - 0.5, coef(rng), coef(rng)}; break;   // W
    case 9: c = {-pos(rng), coef(rng) / 3, pos(rng) + 0.5, coef(rng), coef(rng)}; break;   // M
    default:
      c.resize(static_cast<size_t>(family) + 1);
      for (double &v : c) v = coef(rng);
      // Now and then a zero coefficient, so that lower terms vanish too.
      for (size_t i = 1; i < c.size(); ++i)
        if (unit(rng) < 0.15) c[i] = 0;
  }
  return c;
}

const char *familyname(int family) {
  static const char *names[] = {"constant", "linear", "quadratic", "cubic", "quartic", "quintic",
                                "sextic",   "septic", "quartic_w", "quartic_m"};
  return names[family];
}

// A box around a point where the shape changes (inflection, double
// tangent, stationary point) or anywhere, of a width from 1e-6 to 8.
void drawbox(const NlPoly *p, std::mt19937_64 &rng, double *xlb, double *xub) {
  std::uniform_real_distribution<double> unit(0, 1), mid(-3, 3);
  std::vector<double> marks;
  for (int k = 0; k < std::max(p->ninfl, 0); ++k) marks.push_back(p->inflx[k]);
  if (p->ninfl == 2 && p->bitangent)
    for (int k = 0; k < 2; ++k)
      if (std::fabs(p->bitangent[k]) < 1e3) marks.push_back(p->bitangent[k]);
  for (int k = 0; k < std::max(p->nstat, 0); ++k) marks.push_back(p->statx[k]);
  double centre = mid(rng);
  if (!marks.empty() && unit(rng) < 0.6) centre = marks[static_cast<size_t>(unit(rng) * marks.size())];
  const double width = std::pow(10.0, -6 + 6.9 * unit(rng));
  *xlb = centre - width * unit(rng);
  *xub = *xlb + width;
}

TEST_F(EnvelPoly, EveryRowHoldsOverItsBox) {
  std::mt19937_64 rng(7031);
  const int NBOX = 10000, NPT = 1000, NFAM = 10;
  long long boxes = 0, rows = 0, points = 0;
  long long famboxes[NFAM] = {}, famrows[NFAM] = {};
  std::vector<double> px(NPT), py(NPT);
  for (char sense : {'<', '>', '='}) {
    for (int b = 0; b < NBOX; ++b) {
      const int fam = b % NFAM;
      Poly P(env, drawpoly(fam, rng));
      double xlb, xub;
      drawbox(P.p, rng, &xlb, &xub);
      double ylb = -1e30, yub = 1e30;
      nlpolybounds(P.p, &ylb, &yub, nullptr, xlb, xub);
      Rows s;
      int flags[ENVEL_MAXSLOTS] = {}, reserved = -1;
      envelinitrows(P.p, FT_POLY, sense, flags, s.x, s.y, s.r, s.rhs, 0, ylb, yub, xlb, xub, &reserved, nullptr);
      envelpolyrows(P.p, sense, s.x, s.y, s.r, s.rhs, &s.cursor, nullptr, ylb, yub, xlb, xub);
      ++boxes;
      ++famboxes[fam];
      auto where = [&] {
        char buf[512];
        int len = std::snprintf(buf, sizeof buf, "%s sense %c box [%.17g, %.17g] P =", familyname(fam), sense, xlb,
                                xub);
        for (double v : P.c) len += std::snprintf(buf + len, sizeof buf - len, " %.17g", v);
        return std::string(buf);
      };
      ASSERT_LE(s.cursor, reserved) << where();
      ASSERT_LE(s.cursor, ENVEL_MAXSLOTS) << where();
      for (int k = s.cursor; k < ENVEL_MAXSLOTS; ++k) ASSERT_TRUE(s.placeholder(k)) << where();
      for (int i = 0; i < NPT; ++i) {
        px[i] = i == NPT - 1 ? xub : xlb + (xub - xlb) * i / (NPT - 1);
        py[i] = P(px[i]);
      }
      for (int k = 0; k < s.cursor; ++k) {
        if (!s.active(k)) continue;
        ++rows;
        ++famrows[fam];
        for (int i = 0; i < NPT; ++i) {
          const double a = s.x[k] * px[i], c = s.y[k] * py[i];
          const double scale = std::max({1.0, std::fabs(s.rhs[k]), std::fabs(a), std::fabs(c)});
          ASSERT_LE(a + c - s.rhs[k], 1e-9 * scale)
              << where() << " slot " << k << " row " << s.x[k] << " " << s.y[k] << " " << s.rhs[k] << " at x "
              << px[i];
        }
        points += NPT;
      }
    }
  }
  std::printf("[ polynomial rows ] %lld boxes, %lld active rows, %lld points checked\n", boxes, rows, points);
  for (int f = 0; f < NFAM; ++f) {
    std::printf("[ polynomial rows ]   %-10s %6lld boxes %7lld rows\n", familyname(f), famboxes[f], famrows[f]);
    EXPECT_GT(famrows[f], famboxes[f]) << familyname(f);  // more than one row per box on average
  }
}

}  // namespace
