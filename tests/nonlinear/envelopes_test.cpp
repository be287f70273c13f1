// Envelope rows of the non-polynomial function constraints. The validity
// check enumerates random boxes of every type and sense and tests each
// active row at graph points sampled in the box; the remaining tests check
// hand-derived rows of the typical shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "../quietenv.h"
#include "nonlinear/envelopes.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlfuncs.h"
#include "nonlinear/nlpoly.h"

namespace {

using namespace tvk;

constexpr double PI = 3.14159265358979323846;
constexpr double E = 2.718281828459045;
constexpr int NBOXES = 10000;
constexpr int NPOINTS = 1000;

struct Rows {
  int flags[ENVEL_MAXSLOTS];
  double xc[ENVEL_MAXSLOTS], yc[ENVEL_MAXSLOTS], rc[ENVEL_MAXSLOTS], rhs[ENVEL_MAXSLOTS];
  int nslots = -1, cursor = 0;
  Rows() {
    for (int k = 0; k < ENVEL_MAXSLOTS; k++) {
      flags[k] = 0;
      xc[k] = yc[k] = rc[k] = rhs[k] = NAN;  // untouched slots stay NaN
    }
  }
  bool active(int k) const { return rc[k] == 0.0; }
  bool dummy(int k) const { return xc[k] == 1 && yc[k] == 1 && rc[k] == -1 && rhs[k] == 0; }
  int nactive() const {
    int n = 0;
    for (int k = 0; k < ENVEL_MAXSLOTS; k++) n += active(k);
    return n;
  }
};

// What the relaxation does for one constraint: reserve the slots, then
// write the rows when both ranges exceed 1e-7.
void buildrows(Rows *r, int type, char sense, double a, double xlb, double xub, double ylb, double yub,
               double *work = nullptr) {
  envelinitrows(nullptr, type, sense, r->flags, r->xc, r->yc, r->rc, r->rhs, a, ylb, yub, xlb, xub, &r->nslots,
                work);
  if (!(xub - xlb > 1e-7 && yub - ylb > 1e-7)) return;
  if (type == FT_SIN) {
    envelsinconstr(sense, r->xc, r->yc, r->rc, r->rhs, &r->cursor, work, ylb, yub, xlb, xub);
  } else if (type == FT_COS) {
    envelcosconstr(sense, r->xc, r->yc, r->rc, r->rhs, &r->cursor, work, ylb, yub, xlb, xub);
  } else {
    envelfuncrows(type, sense, r->xc, r->yc, r->rc, r->rhs, &r->cursor, work, type == FT_EXP ? E : a, ylb, yub, xlb,
                  xub);
  }
}

// ---- validity by enumeration ----

enum Domain { ALLX, POSITIVE, NONNEG, AWAYFROMZERO, OFFPOLE };

struct Family {
  const char *name;
  int type;
  std::vector<double> avals;
  std::vector<double> special;  // points where boxes cluster
};

const Family FAMILIES[] = {
    {"EXP", FT_EXP, {E}, {0, -13.815510557964274, 13.815510557964274, 18.420680743952367}},
    {"EXPA", FT_EXPA, {0.3, 0.5, 2, 10}, {0, 5, -5}},
    {"LOG", FT_LOG, {E}, {0, 1e-6, 1e6, 1}},
    {"LOGA", FT_LOGA, {0.2, 0.5, 2, 10}, {0, 1e-6, 1e6, 1}},
    {"POW integral", FT_POW, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, -1}},
    {"POW fractional", FT_POW, {0.3, 0.5, 0.75, 1.5, 2.5, 3.7}, {0, 1}},
    {"POW negative", FT_POW, {-1, -2, -3, -4, -0.5, -1.5}, {0, 1, -1}},
    {"SIN", FT_SIN, {0}, {0, PI / 2, PI, -PI / 2, 2 * PI, 100 * PI}},
    {"COS", FT_COS, {0}, {0, PI / 2, PI, -PI / 2, 2 * PI, 100 * PI}},
    {"TAN", FT_TAN, {0}, {0, PI / 2, -PI / 2, PI, 3 * PI / 2, -5 * PI / 2, 40 * PI}},
    {"LOGISTIC", FT_LOGISTIC, {0}, {0, 100, -100, 13.8155, -13.8155, 30, -30}},
    {"SIGNPOW", FT_SIGNPOW, {1, 1.2, 1.5, 2, 2.5, 3, 4}, {0, 1, -1}},
};

Domain domainof(int type, double a) {
  if (type == FT_LOG || type == FT_LOGA) return POSITIVE;
  if (type == FT_POW && !isintegralexp(a)) return a < 0 ? POSITIVE : NONNEG;
  if (type == FT_POW && a < -1e-10) return AWAYFROMZERO;
  if (type == FT_TAN) return OFFPOLE;
  return ALLX;
}

// Points where the relaxation promises validity: the function's domain,
// with the pole of a negative power kept 1e-10 away (the rows are built
// for |x| >= 1e-10 there), and for TAN without the doubles that round to a
// pole (the double nearest pi/2 has its tangent on the left branch but
// counts as the start of the right one).
bool indomain(Domain d, double x) {
  switch (d) {
    case POSITIVE: return x >= 1e-10;
    case NONNEG: return x >= 0;
    case AWAYFROMZERO: return std::fabs(x) >= 1e-10;
    case OFFPOLE: return std::fabs(std::cos(x)) > 1e-15;
    default: return true;
  }
}

struct Box {
  double a, xlb, xub, ylb, yub;
  std::vector<double> x, y;
};

class BoxMaker {
 public:
  BoxMaker(const Family &fam, uint64_t seed) : fam_(fam), rng_(seed) {}

  void make(Box *b) {
    for (;;) {
      b->a = fam_.avals[rng_() % fam_.avals.size()];
      bounds(&b->xlb, &b->xub);
      if (sample(b)) return;
    }
  }

 private:
  double U(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  double pow10(double lo, double hi) { return std::pow(10.0, U(lo, hi)); }
  double sign() { return rng_() % 2 ? 1.0 : -1.0; }
  bool periodic() const { return fam_.type == FT_SIN || fam_.type == FT_COS || fam_.type == FT_TAN; }

  void bounds(double *lb, double *ub) {
    double span = periodic() ? 50 : 20;
    switch (rng_() % 6) {
      case 0: {  // anywhere
        double c = U(-span, span), w = pow10(-3, 1.5);
        *lb = c - w * U(0, 1);
        *ub = *lb + w;
        break;
      }
      case 1:  // across 0
        *lb = -pow10(-5, 2.5);
        *ub = pow10(-5, 2.5);
        break;
      case 2: {  // both ends near a special point (a pole, an inflection, a window end)
        double s = fam_.special[rng_() % fam_.special.size()];
        double d1 = sign() * pow10(-9, 0.5), d2 = sign() * pow10(-9, 0.5);
        *lb = s + std::min(d1, d2);
        *ub = s + std::max(d1, d2);
        if (rng_() % 3 == 0) *lb = s;  // exactly at it
        break;
      }
      case 3: {  // wide, maybe infinite
        *lb = -pow10(0, 9);
        *ub = pow10(0, 9);
        if (rng_() % 3 == 0) *lb = -*lb * 1e-3;
        if (rng_() % 5 == 0) *lb = -1e30;
        if (rng_() % 5 == 0) *ub = 1e30;
        break;
      }
      case 4: {  // narrow
        double c = U(-span, span), w = pow10(-7.5, -3);
        *lb = c;
        *ub = c + w;
        break;
      }
      default: {  // far out
        double c = sign() * pow10(2, 11), w = pow10(-2, 3);
        *lb = c;
        *ub = c + w;
        break;
      }
    }
    if (*lb > *ub) std::swap(*lb, *ub);
  }

  // A point of [lo, hi]: uniform, crowded at the ends, or spread over the
  // orders of magnitude.
  double point(double lo, double hi) {
    double u = U(0, 1), u6 = u * u * u * u * u * u;
    switch (rng_() % 4) {
      case 0: return lo + (hi - lo) * u6;
      case 1: return hi - (hi - lo) * u6;
      case 2: {
        double m = std::max(std::fabs(lo), std::fabs(hi));
        double x = sign() * m * std::exp(-27.631021115928547 * u);  // 10^(-12 u)
        return std::clamp(x, lo, hi);
      }
      default: return lo + (hi - lo) * u;
    }
  }

  bool accept(Domain d, double x, double *y, double a) {
    if (!indomain(d, x)) return false;
    *y = funcvalue(fam_.type, 0, nullptr, x, a);
    return std::isfinite(*y) && std::fabs(*y) <= 1e30;
  }

  // Graph points of the box; the y bounds are taken around them, so some
  // boxes cut the graph (only a sub-interval of x lies inside).
  bool sample(Box *b) {
    Domain d = domainof(fam_.type, b->a);
    double lo = std::max(b->xlb, -1e8), hi = std::min(b->xub, 1e8);
    if (d == POSITIVE || d == NONNEG) lo = std::max(lo, 0.0);
    if (lo > hi) return false;
    if (rng_() % 4 == 0) {
      double s1 = U(lo, hi), s2 = U(lo, hi);
      lo = std::min(s1, s2), hi = std::max(s1, s2);
    }
    b->x.clear();
    b->y.clear();
    double y;
    for (double x : {lo, hi})
      if (accept(d, x, &y, b->a)) b->x.push_back(x), b->y.push_back(y);
    for (int tries = 0; tries < 20 * NPOINTS && static_cast<int>(b->x.size()) < NPOINTS; tries++) {
      if (tries == 1000 && b->x.size() < 50) return false;  // the graph leaves the range almost everywhere
      double x = point(lo, hi);
      if (accept(d, x, &y, b->a)) b->x.push_back(x), b->y.push_back(y);
    }
    if (static_cast<int>(b->x.size()) < NPOINTS) return false;
    double ymin = *std::min_element(b->y.begin(), b->y.end());
    double ymax = *std::max_element(b->y.begin(), b->y.end());
    b->ylb = ymin;
    b->yub = ymax;
    switch (rng_() % 10) {
      case 4:
      case 5: {
        double m = (ymax - ymin) * U(0, 1) + pow10(-6, 0);
        b->ylb -= m * U(0, 1);
        b->yub += m * U(0, 1);
        break;
      }
      case 6: b->ylb = -1e30; break;
      case 7: b->yub = 1e30; break;
      case 8:
        b->ylb = -1e30;
        b->yub = 1e30;
        break;
      default: break;
    }
    return true;
  }

  const Family &fam_;
  std::mt19937_64 rng_;
};

struct Counts {
  long boxes = 0, boxeswithrows = 0, rows = 0, checks = 0;
};

class EnvelValidity : public ::testing::TestWithParam<int> {};

TEST_P(EnvelValidity, EveryActiveRowHoldsOnTheGraphInTheBox) {
  const Family &fam = FAMILIES[GetParam()];
  BoxMaker maker(fam, 1000 + GetParam());
  const char senses[] = {'<', '>', '='};
  Counts cnt[3];
  Box b;
  int failures = 0;
  for (int i = 0; i < NBOXES && failures < 10; i++) {
    maker.make(&b);
    for (int s = 0; s < 3; s++) {
      char sense = senses[s];
      Rows r;
      buildrows(&r, fam.type, sense, b.a, b.xlb, b.xub, b.ylb, b.yub);
      cnt[s].boxes++;
      std::string where = std::string(fam.name) + " a=" + std::to_string(b.a) + " sense " + sense + " box " +
                          std::to_string(i);
      char buf[200];
      std::snprintf(buf, sizeof buf, " x [%.17g, %.17g] y [%.17g, %.17g]", b.xlb, b.xub, b.ylb, b.yub);
      where += buf;
      // Rows only in reserved slots, from slot 0 up; the rest untouched.
      ASSERT_GE(r.nslots, 0) << where;
      ASSERT_LE(r.nslots, ENVEL_MAXSLOTS) << where;
      EXPECT_LE(r.cursor, r.nslots) << where;
      for (int k = 0; k < ENVEL_MAXSLOTS; k++) {
        if (k < r.nslots) {
          EXPECT_EQ(r.flags[k], 1) << where;
          EXPECT_TRUE(r.active(k) || r.dummy(k)) << where << " slot " << k;
        } else {
          EXPECT_EQ(r.flags[k], 0) << where;
          EXPECT_TRUE(std::isnan(r.xc[k]) && std::isnan(r.rc[k])) << where << " slot " << k << " beyond the reserve";
        }
      }
      bool any = false;
      for (int k = 0; k < r.nslots; k++) {
        if (!r.active(k)) continue;
        any = true;
        cnt[s].rows++;
        ASSERT_TRUE(std::isfinite(r.xc[k]) && std::isfinite(r.yc[k]) && std::isfinite(r.rhs[k])) << where;
        double worst = 0, wx = 0;
        for (size_t j = 0; j < b.x.size(); j++) {
          double tx = r.xc[k] * b.x[j], ty = r.yc[k] * b.y[j];
          double v = tx + ty - r.rhs[k];
          if (v <= 0) continue;
          v /= std::max({1.0, std::fabs(r.rhs[k]), std::fabs(tx), std::fabs(ty)});
          if (v > worst) worst = v, wx = b.x[j];
        }
        cnt[s].checks += static_cast<long>(b.x.size());
        if (worst > 1e-9) {
          failures++;
          ADD_FAILURE() << where << ": slot " << k << " (" << r.xc[k] << ", " << r.yc[k] << ", " << r.rhs[k]
                        << ") cut off x = " << wx << " by " << worst << " (scaled)";
        }
      }
      cnt[s].boxeswithrows += any;
    }
  }
  for (int s = 0; s < 3; s++) {
    std::printf("[ envelopes ] %-14s '%c': %ld boxes, %ld with rows, %ld rows, %ld point checks\n", fam.name,
                senses[s], cnt[s].boxes, cnt[s].boxeswithrows, cnt[s].rows, cnt[s].checks);
    EXPECT_EQ(cnt[s].boxes, NBOXES);
    // The check is only worth something when rows are actually built.
    EXPECT_GT(cnt[s].boxeswithrows, NBOXES / 5) << fam.name << " " << senses[s];
  }
}

INSTANTIATE_TEST_SUITE_P(Types, EnvelValidity, ::testing::Range(0, static_cast<int>(std::size(FAMILIES))),
                         [](const ::testing::TestParamInfo<int> &info) {
                           std::string n = FAMILIES[info.param].name;
                           std::replace(n.begin(), n.end(), ' ', '_');
                           return n;
                         });

// ---- slot reservation ----

TEST(EnvelInitRows, SlotCountsByClassAndSense) {
  struct Case {
    const char *what;
    int type;
    double a, xlb, xub;
    int lt, gt, eq;
  } cases[] = {
      {"convex", FT_EXP, E, 0, 1, 1, 4, 5},
      {"concave", FT_LOG, E, 1, 2, 4, 1, 5},
      {"inflection", FT_POW, 3, -1, 2, 4, 4, 8},
      {"pole", FT_POW, -2, -1, 2, 4, 4, 8},
      {"tan pole", FT_TAN, 0, 1, 2, 4, 4, 8},
      {"sine mixed", FT_SIN, 0, 0, 5, 4, 4, 8},
      {"linear", FT_POW, 1, -1, 2, 1, 1, 2},
      {"narrow box", FT_SIN, 0, 0, 1e-7, 1, 1, 2},
      {"no rule", 99, 0, 0, 1, 0, 0, 0},
  };
  for (const Case &c : cases) {
    const char senses[] = {'<', '>', '='};
    const int want[] = {c.lt, c.gt, c.eq};
    for (int s = 0; s < 3; s++) {
      Rows r;
      double work = 0;
      envelinitrows(nullptr, c.type, senses[s], r.flags, r.xc, r.yc, r.rc, r.rhs, c.a, -1, 1, c.xlb, c.xub,
                    &r.nslots, &work);
      EXPECT_EQ(r.nslots, want[s]) << c.what << " " << senses[s];
      for (int k = 0; k < r.nslots; k++) {
        EXPECT_EQ(r.flags[k], 1);
        EXPECT_TRUE(r.dummy(k));
      }
      for (int k = r.nslots; k < ENVEL_MAXSLOTS; k++) EXPECT_EQ(r.flags[k], 0);
      EXPECT_GE(work, 5.0 * r.nslots);
    }
  }
}

using EnvelInitPolyRows = tvktest::QuietInternalEnv;

// Polynomials are classified from their analysis; above degree 4 they
// always count as mixed.
TEST_F(EnvelInitPolyRows, SlotCountsFromTheCurvature) {
  struct Case {
    const char *what;
    std::vector<double> c;
    double xlb, xub;
    int lt, gt, eq;
  } cases[] = {
      {"x^2", {1, 0, 0}, -1, 3, 1, 4, 5},
      {"-x^2", {-1, 0, 0}, -1, 3, 4, 1, 5},
      {"x^3 left of 0", {1, 0, 0, 0}, -2, -1, 4, 1, 5},
      {"x^3 across 0", {1, 0, 0, 0}, -1, 1, 4, 4, 8},
      {"2x + 1", {2, 1}, -1, 1, 1, 1, 2},
      {"x^5 + x^2 (degree 5)", {1, 0, 0, 1, 0, 0}, 1, 2, 4, 4, 8},
  };
  for (const Case &c : cases) {
    NlPoly *poly = nullptr;
    ASSERT_EQ(createnlpoly(env, &poly, static_cast<int>(c.c.size()), c.c.data()), 0);
    ASSERT_EQ(analysenlpoly(env, poly, nullptr), 0);
    const char senses[] = {'<', '>', '='};
    const int want[] = {c.lt, c.gt, c.eq};
    for (int s = 0; s < 3; s++) {
      Rows r;
      envelinitrows(poly, FT_POLY, senses[s], r.flags, r.xc, r.yc, r.rc, r.rhs, 0, -1e30, 1e30, c.xlb, c.xub,
                    &r.nslots, nullptr);
      EXPECT_EQ(r.nslots, want[s]) << c.what << " " << senses[s];
    }
    freenlpoly(env, &poly);
  }
}

// ---- rows of the typical shapes ----

// The active rows in slot order.
struct Row {
  double xc, yc, rhs;
};
std::vector<Row> activerows(const Rows &r) {
  std::vector<Row> out;
  for (int k = 0; k < ENVEL_MAXSLOTS; k++)
    if (r.active(k)) out.push_back({r.xc[k], r.yc[k], r.rhs[k]});
  return out;
}

// A row y <= (or >=) m x + c read back as (m, c) with its side.
void line(const Row &w, double *m, double *c, int *side) {
  *side = w.yc > 0 ? 1 : -1;
  *m = -w.xc / w.yc;
  *c = w.rhs / w.yc;
}

TEST(EnvelFuncRows, ExpLowerTangentsSpreadBySlopeAngle) {
  Rows r;
  buildrows(&r, FT_EXP, '>', E, 0, 1, 1, E);
  std::vector<Row> w = activerows(r);
  ASSERT_EQ(w.size(), 4u);
  double a0 = std::atan(1.0), a3 = std::atan(E);
  for (int i = 0; i < 4; i++) {
    double s = i == 0 ? 1.0 : (i == 3 ? E : std::tan(a0 + i * (a3 - a0) / 3)), u = std::log(s);
    double m, c;
    int side;
    line(w[i], &m, &c, &side);
    EXPECT_EQ(side, -1);
    EXPECT_NEAR(m, s, 1e-12);
    EXPECT_NEAR(c, s - u * s, 1e-12);  // the tangent at u
  }
}

TEST(EnvelFuncRows, ExpUpperSecant) {
  Rows r;
  double work = 0;
  buildrows(&r, FT_EXP, '<', E, 0, 1, 1, E, &work);
  // 5 for the one slot, 2 + 2 + 2 for the value range and the two slope
  // windows, 5 for the secant, 4 for turning it to the upper side.
  EXPECT_EQ(work, 20);
  std::vector<Row> w = activerows(r);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_NEAR(w[0].xc, -(E - 1), 1e-14);
  EXPECT_EQ(w[0].yc, 1);
  EXPECT_NEAR(w[0].rhs, 1, 1e-14);
}

TEST(EnvelFuncRows, LogThroughItsInverse) {
  // y <= log x over [1, 10] as x >= e^y over y in [0, ln 10]: the lower
  // tangents of e^y at slopes spread by angle from atan(1) to atan(10) come
  // back as upper tangents of log at x = tan(angle), scaled to |ycoef| = 1.
  Rows r;
  buildrows(&r, FT_LOG, '<', E, 1, 10, 0, std::log(10.0));
  std::vector<Row> w = activerows(r);
  ASSERT_EQ(w.size(), 4u);
  double a0 = std::atan(1.0), a3 = std::atan(10.0);
  for (int i = 0; i < 4; i++) {
    double x = i == 0 ? 1.0 : (i == 3 ? 10.0 : std::tan(a0 + i * (a3 - a0) / 3));
    EXPECT_EQ(w[i].yc, 1);
    EXPECT_NEAR(w[i].xc, -1 / x, 1e-12);
    EXPECT_NEAR(w[i].rhs, std::log(x) - 1, 1e-12);
  }
  // y >= log x: the chord through (1, 0) and (10, ln 10).
  Rows q;
  buildrows(&q, FT_LOG, '>', E, 1, 10, 0, std::log(10.0));
  w = activerows(q);
  ASSERT_EQ(w.size(), 1u);
  double m, c;
  int side;
  line(w[0], &m, &c, &side);
  EXPECT_EQ(side, -1);
  EXPECT_EQ(std::fabs(w[0].yc), 1);
  EXPECT_NEAR(m, std::log(10.0) / 9, 1e-12);
  EXPECT_NEAR(c, -std::log(10.0) / 9, 1e-12);
}

TEST(EnvelFuncRows, SquareRootThroughTheSquare) {
  // y <= x^0.5 over [0, 4] as x >= y^2 with y from max(-1, 0) to 2: every
  // row is an upper tangent of the root (y <= m x + 1/(4m)) at a touching
  // point inside the box.
  Rows r;
  buildrows(&r, FT_POW, '<', 0.5, 0, 4, -1, 2);
  std::vector<Row> w = activerows(r);
  ASSERT_EQ(w.size(), 4u);
  double last = 0;
  for (const Row &row : w) {
    double m, c;
    int side;
    line(row, &m, &c, &side);
    EXPECT_EQ(side, 1);
    EXPECT_NEAR(c, 1 / (4 * m), 1e-9 * (1 + c));
    double touch = 1 / (4 * m * m);
    EXPECT_GT(touch, last);  // ordered by y = sqrt(x)
    EXPECT_LE(touch, 4 * (1 + 1e-12));
    last = touch;
  }
  EXPECT_NEAR(last, 4, 1e-12);  // the last tangent at the upper end y = 2
  // y >= x^0.5: the chord of y^2 over [0, 2], that is y >= x/2.
  Rows q;
  buildrows(&q, FT_POW, '>', 0.5, 0, 4, -1, 2);
  w = activerows(q);
  ASSERT_EQ(w.size(), 1u);
  double m, c;
  int side;
  line(w[0], &m, &c, &side);
  EXPECT_EQ(side, -1);
  EXPECT_NEAR(m, 0.5, 1e-14);
  EXPECT_NEAR(c, 0, 1e-14);
}

TEST(EnvelFuncRows, CubeAcrossItsInflectionPoint) {
  Rows r;
  buildrows(&r, FT_POW, '=', 3, -1, 2, -1, 8);
  std::vector<Row> w = activerows(r);
  ASSERT_EQ(w.size(), 5u);
  double m, c;
  int side;
  // Upper: the secant through (-1, -1) and (2, 8), tangent at -1.
  line(w[0], &m, &c, &side);
  EXPECT_EQ(side, 1);
  EXPECT_NEAR(m, 3, 1e-9);
  EXPECT_NEAR(c, 2, 1e-9);
  // Lower: the line from (-1, -1) touching at 0.5, then tangents in (0.5, 2].
  line(w[1], &m, &c, &side);
  EXPECT_EQ(side, -1);
  EXPECT_NEAR(m, 0.75, 1e-9);
  EXPECT_NEAR(c, -0.25, 1e-9);
  bool at2 = false;
  for (int i = 2; i < 5; i++) {
    line(w[i], &m, &c, &side);
    EXPECT_EQ(side, -1);
    double u = std::sqrt(m / 3);  // tangent of x^3 at u > 0: slope 3u^2, intercept -2u^3
    EXPECT_NEAR(c, -2 * u * u * u, 1e-9);
    EXPECT_GT(u, 0.5 + 1e-6);
    EXPECT_LE(u, 2 + 1e-12);
    at2 = at2 || std::fabs(u - 2) < 1e-12;
  }
  EXPECT_TRUE(at2);
}

TEST(EnvelFuncRows, InverseSquareAcrossItsPole) {
  Rows r;
  buildrows(&r, FT_POW, '<', -2, -1, 2, 0.25, 1e30);
  EXPECT_EQ(r.nactive(), 0);
  EXPECT_EQ(r.nslots, 4);
  Rows q;
  buildrows(&q, FT_POW, '>', -2, -1, 2, 0.25, 1e30);
  std::vector<Row> w = activerows(q);
  ASSERT_EQ(w.size(), 1u);
  double m, c;
  int side;
  line(w[0], &m, &c, &side);  // through (-1, 1) and (2, 1/4), tangent at 2
  EXPECT_EQ(side, -1);
  EXPECT_NEAR(m, -0.25, 1e-9);
  EXPECT_NEAR(c, 0.75, 1e-9);
  // An odd negative power gets no rows across its pole.
  Rows o;
  buildrows(&o, FT_POW, '>', -3, -1, 2, -1e30, 1e30);
  EXPECT_EQ(o.nactive(), 0);
}

TEST(EnvelFuncRows, ExactRowsOfLinearAndConstantPowers) {
  Rows r;
  buildrows(&r, FT_POW, '=', 1, -3, 5, -3, 5);
  ASSERT_EQ(r.cursor, 2);
  EXPECT_TRUE(r.xc[0] == -1 && r.yc[0] == 1 && r.rc[0] == 0 && r.rhs[0] == 0);  // y <= x
  EXPECT_TRUE(r.xc[1] == 1 && r.yc[1] == -1 && r.rc[1] == 0 && r.rhs[1] == 0);  // y >= x
  Rows s;
  buildrows(&s, FT_SIGNPOW, '>', 1, -3, 5, -3, 5);
  ASSERT_EQ(s.cursor, 1);
  EXPECT_TRUE(s.xc[0] == 1 && s.yc[0] == -1 && s.rhs[0] == 0);
  // y = x^0 = 1: a y range above 1e-7 needs y bounds around 1.
  Rows c;
  buildrows(&c, FT_POW, '=', 0, -3, 5, 0, 2);
  ASSERT_EQ(c.cursor, 2);
  EXPECT_TRUE(c.xc[0] == 0 && c.yc[0] == 1 && c.rhs[0] == 1);
  EXPECT_TRUE(c.xc[1] == 0 && c.yc[1] == -1 && c.rhs[1] == -1);
}

TEST(EnvelFuncRows, BasesOfOneGetNoRows) {
  for (int type : {FT_EXPA, FT_LOGA}) {
    Rows r;
    buildrows(&r, type, '=', 1, 1, 5, -1, 5);
    EXPECT_EQ(r.cursor, 0);
    EXPECT_EQ(r.nactive(), 0);
  }
}

TEST(EnvelFuncRows, TangentRowsOnAShiftedBranch) {
  // tan over [pi + 0.1, pi + 1] is convex: lower tangents at points of the
  // box, written in x.
  Rows r;
  double lb = PI + 0.1, ub = PI + 1;
  buildrows(&r, FT_TAN, '>', 0, lb, ub, std::tan(lb), std::tan(ub));
  std::vector<Row> w = activerows(r);
  ASSERT_EQ(w.size(), 4u);
  for (const Row &row : w) {
    double m, c;
    int side;
    line(row, &m, &c, &side);
    EXPECT_EQ(side, -1);
    double u = PI + std::acos(1 / std::sqrt(m));  // sec^2 u = m on the branch around pi
    EXPECT_GE(u, lb - 1e-12);
    EXPECT_LE(u, ub + 1e-12);
    EXPECT_NEAR(m * u + c, std::tan(u), 1e-9);
  }
}

TEST(EnvelFuncRows, LogisticRowsBeyondItsValueRange) {
  // Over [-200, 3] with sense '<' the left end lies beyond the value range:
  // one upper row through (-200, s(-200)) = (-200, 0) and (0, 1).
  Rows r;
  buildrows(&r, FT_LOGISTIC, '<', 0, -200, 3, 0, 1);
  std::vector<Row> w = activerows(r);
  ASSERT_EQ(w.size(), 1u);
  double m, c;
  int side;
  line(w[0], &m, &c, &side);
  EXPECT_EQ(side, 1);
  EXPECT_NEAR(m, 1.0 / 200, 1e-15);
  EXPECT_NEAR(c, 1, 1e-12);
  // The mirror case: over [-3, 200] the lower row through (0, 0) and
  // (200, 1), also for sense '>'.
  for (char sense : {'>', '='}) {
    Rows q;
    buildrows(&q, FT_LOGISTIC, sense, 0, -3, 200, 0, 1);
    bool found = false;
    for (const Row &row : activerows(q)) {
      line(row, &m, &c, &side);
      if (side == -1 && std::fabs(m - 1.0 / 200) < 1e-15 && std::fabs(c) < 1e-12) found = true;
    }
    EXPECT_TRUE(found) << sense;
  }
}

TEST(EnvelFuncRows, LogisticLowerSideIsShiftedFromTheMirror) {
  // Over [-2, 5] both sides bridge the inflection point; every lower row
  // must touch the graph (the mirror -s(-t) = s(t) - 1 is corrected by 1).
  Rows r;
  buildrows(&r, FT_LOGISTIC, '>', 0, -2, 5, 0, 1);
  std::vector<Row> w = activerows(r);
  ASSERT_GE(w.size(), 2u);
  for (const Row &row : w) {
    double m, c;
    int side;
    line(row, &m, &c, &side);
    EXPECT_EQ(side, -1);
    double gap = 1e9;
    for (int i = 0; i <= 70000; i++) {
      double x = -2 + i * 1e-4;
      gap = std::min(gap, 1 / (1 + std::exp(-x)) - (m * x + c));
    }
    EXPECT_GE(gap, -1e-12);
    EXPECT_LE(gap, 1e-7);
  }
}

// ---- sine and cosine ----

TEST(EnvelSinRows, ConcaveHalfPeriod) {
  Rows r;
  buildrows(&r, FT_SIN, '<', 0, 0.2, 2.9, -1, 1);
  std::vector<Row> w = activerows(r);
  ASSERT_EQ(w.size(), 4u);
  double a0 = std::atan(std::cos(0.2)), a3 = std::atan(std::cos(2.9));
  for (int i = 0; i < 4; i++) {
    double s = i == 0 ? std::cos(0.2) : (i == 3 ? std::cos(2.9) : std::tan(a0 + i * (a3 - a0) / 3));
    double u = std::acos(s);
    double m, c;
    int side;
    line(w[i], &m, &c, &side);
    EXPECT_EQ(side, 1);
    EXPECT_NEAR(m, s, 1e-12);
    EXPECT_NEAR(m * u + c, std::sin(u), 1e-12);
  }
  Rows q;
  buildrows(&q, FT_SIN, '>', 0, 0.2, 2.9, -1, 1);
  w = activerows(q);
  ASSERT_EQ(w.size(), 1u);
  double m, c;
  int side;
  line(w[0], &m, &c, &side);
  EXPECT_EQ(side, -1);
  EXPECT_NEAR(m * 0.2 + c, std::sin(0.2), 1e-12);
  EXPECT_NEAR(m * 2.9 + c, std::sin(2.9), 1e-12);
}

TEST(EnvelSinRows, CosineIsTheSineShifted) {
  // cos over [0.2 - pi/2, 2.9 - pi/2] is the sine's concave half period.
  Rows r, s;
  buildrows(&r, FT_COS, '=', 0, 0.2 - PI / 2, 2.9 - PI / 2, -1, 1);
  buildrows(&s, FT_SIN, '=', 0, 0.2, 2.9, -1, 1);
  std::vector<Row> w = activerows(r), v = activerows(s);
  ASSERT_EQ(w.size(), v.size());
  ASSERT_EQ(w.size(), 5u);
  for (size_t i = 0; i < w.size(); i++) {
    // Same lines, with x moved by pi/2.
    EXPECT_NEAR(w[i].xc, v[i].xc, 1e-12);
    EXPECT_EQ(w[i].yc, v[i].yc);
    EXPECT_NEAR(w[i].rhs, v[i].rhs - v[i].xc * PI / 2, 1e-12);
  }
}

TEST(EnvelSinRows, ShortIntervalAcrossAZero) {
  // [-0.03, 0.03]: slope-one lines from the lower end (upper) and, through
  // the phase pi, from the upper end of -sin (lower).
  Rows r;
  buildrows(&r, FT_SIN, '=', 0, -0.03, 0.03, -0.03, 0.03);
  std::vector<Row> w = activerows(r);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_TRUE(w[0].xc == -1 && w[0].yc == 1);
  EXPECT_NEAR(w[0].rhs, 0.03 + std::sin(-0.03), 1e-15);  // y <= sin(-0.03) + x + 0.03
  EXPECT_TRUE(w[1].xc == 1 && w[1].yc == -1);
  EXPECT_NEAR(w[1].rhs, 0.03 - std::sin(0.03), 1e-13);  // y >= sin(0.03) + x - 0.03
}

TEST(EnvelSinRows, DegenerateAndFarBoxesGetNoRows) {
  Rows r;
  buildrows(&r, FT_SIN, '=', 0, 0.5, 1.5, 0.7, 0.7 + 1e-7);  // y range 1e-7: not called
  EXPECT_EQ(r.nslots, 2);
  EXPECT_EQ(r.nactive(), 0);
  Rows f;
  buildrows(&f, FT_SIN, '=', 0, 2e10, 2e10 + 3, -1, 1);
  EXPECT_EQ(f.nactive(), 0);
}

TEST(EnvelSinRows, FullPeriodTouchesAtBothEnds) {
  // sin over [0, 2 pi] with sense '<': tangents at 0 and between 0 and the
  // maximum, and from (2 pi, 0) the line touching the right flank.
  Rows r;
  buildrows(&r, FT_SIN, '<', 0, 0, 2 * PI, -1, 1);
  std::vector<Row> w = activerows(r);
  ASSERT_EQ(w.size(), 4u);
  for (const Row &row : w) {
    double m, c;
    int side;
    line(row, &m, &c, &side);
    EXPECT_EQ(side, 1);
    // Each line touches the sine somewhere in [0, 2 pi].
    double gap = 1e9;
    for (int i = 0; i <= 200000; i++) {
      double x = 2 * PI * i / 200000;
      gap = std::min(gap, m * x + c - std::sin(x));
    }
    EXPECT_GE(gap, -1e-12);
    EXPECT_LE(gap, 1e-8);
  }
  double m, c;
  int side;
  line(w[2], &m, &c, &side);  // the touching line passes through (2 pi, 0)
  EXPECT_NEAR(m * 2 * PI + c, 0, 1e-9);
}

}  // namespace
