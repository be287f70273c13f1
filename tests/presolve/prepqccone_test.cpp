// Cone structure of quadratic forms: the kinds the classification names,
// the shifts and difference-of-squares rewrites of the transform (checked
// as identities on sample points: the rewritten form minus its constant
// equals the original form plus its linear part minus the right-hand
// side), the sign rules of products, and the hyperbolic shape.
#include <cmath>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "../quietenv.h"
#include "env/env.h"
#include "presolve/prepqccone.h"

namespace {

using tvk::ConeForm;
using tvk::HomogTerms;

constexpr double INF = 1e30;

struct Form {
  std::vector<std::tuple<int, int, double>> terms;
  std::vector<std::pair<int, double>> lin;
  double rhs = 0;
  std::vector<double> lb, ub;
  Form(std::vector<std::tuple<int, int, double>> t, std::vector<std::pair<int, double>> l = {}, double b = 0,
       std::vector<double> lo = {}, std::vector<double> hi = {})
      : terms(std::move(t)), lin(std::move(l)), rhs(b), lb(std::move(lo)), ub(std::move(hi)) {}
};

struct Classified {
  int rc, front, head, kind;
  std::vector<int> rows, cols;
  std::vector<double> vals;
  std::vector<int> sqcount;
};

Classified classify(const Form &f, int strict, int ncols) {
  Classified c;
  for (auto [r, k, v] : f.terms) {
    c.rows.push_back(r);
    c.cols.push_back(k);
    c.vals.push_back(v);
  }
  std::vector<int> occ(ncols, 0);
  c.sqcount.assign(ncols, 0);
  c.rc = tvk::classifyqterms(strict, static_cast<int>(c.rows.size()), c.rows.data(), c.cols.data(), c.vals.data(),
                             occ.data(), c.sqcount.data(), &c.front, &c.head, &c.kind);
  for (int v : occ) EXPECT_EQ(v, 0);
  return c;
}

TEST(ClassifyQTerms, NamesTheKinds) {
  struct Case {
    const char *what;
    Form f;
    int strict, rc, kind, front;
  };
  // Columns: x 0, y 1, t 2, u 3, z 4.
  std::vector<Case> cases = {
      {"isolated positive squares", {{{0, 0, 1}, {1, 1, 2}}}, 0, 0, 0, 0},
      {"standard cone", {{{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}}, 0, 0, 1, 0},
      {"rotated cone", {{{0, 0, 1}, {1, 1, 1}, {2, 3, -1}}}, 0, 0, 2, 0},
      {"two-variable form", {{{0, 0, 1}, {0, 1, -3}}}, 0, 0, 3, 2},
      {"indefinite three-term form", {{{0, 0, 1}, {0, 1, 3}, {1, 1, 1}}}, 0, 0, 3, 3},
      {"semi-definite three-term form is general", {{{0, 0, 1}, {0, 1, 2}, {1, 1, 1}}}, 0, 0, 0, 3},
      {"star", {{{0, 1, 1}, {0, 2, 2}, {0, 3, -1}}}, 0, 0, 4, 3},
      {"triangle", {{{0, 1, 1}, {0, 4, 1}, {1, 4, -1}}}, 0, 0, 5, 3},
      {"triangle with positive product falls to general", {{{0, 1, 1}, {0, 4, 1}, {1, 4, 1}}}, 0, 0, 0, 3},
      {"two isolated negative squares", {{{0, 0, 1}, {1, 1, -1}, {2, 2, -1}}}, 0, 1, 0, 3},
      {"head in the objective", {{{0, 0, 1}, {2, 2, -1}}}, 1, 1, 0, 2},
      {"mixed term in the objective", {{{0, 0, 1}, {0, 1, 1}, {1, 1, -1}}}, 1, 1, 0, 3},
      {"head and mixed terms together", {{{0, 0, 1}, {0, 1, 1}, {1, 1, -1}, {2, 3, 1}}}, 0, 1, 0, 4},
      {"standard cone with a front part", {{{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {2, 2, -1}}}, 0, 0, 1, 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Classified r = classify(c.f, c.strict, 5);
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.front, c.front);
    if (r.kind == 1 || r.kind == 2) {
      ASSERT_EQ(r.head, r.front);
      EXPECT_TRUE(r.kind == 1 ? r.rows[r.head] == r.cols[r.head] : r.rows[r.head] != r.cols[r.head]);
      EXPECT_LT(r.vals[r.head], 0);
    } else {
      EXPECT_EQ(r.head, -1);
    }
    // The terms are a permutation of the input.
    ASSERT_EQ(r.rows.size(), c.f.terms.size());
    for (auto [a, b, v] : c.f.terms) {
      bool found = false;
      for (size_t k = 0; k < r.rows.size(); k++)
        if (std::min(r.rows[k], r.cols[k]) == std::min(a, b) && std::max(r.rows[k], r.cols[k]) == std::max(a, b) &&
            r.vals[k] == v)
          found = true;
      EXPECT_TRUE(found);
    }
  }
}

TEST(ClassifyQTerms, CountsIsolatedSquaresAcrossForms) {
  Form f{{{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}};
  std::vector<int> sq(3, 0);
  for (int pass = 0; pass < 2; pass++) {
    Classified c = classify(f, 0, 3);
    for (int j = 0; j < 3; j++) sq[j] += c.sqcount[j];
  }
  EXPECT_EQ(sq, (std::vector<int>{2, 2, 2}));
}

TEST(ClassifyQTerms, StarAndTwoVariableOrder) {
  // The common column is the second column of the first term here.
  Classified s = classify(Form{{{1, 0, 1}, {2, 0, 2}}}, 0, 3);
  ASSERT_EQ(s.kind, 4);
  for (int k = 0; k < 2; k++) EXPECT_EQ(s.rows[k], 0);
  Classified t = classify(Form{{{0, 0, 2}, {0, 1, -1}}}, 0, 2);
  ASSERT_EQ(t.kind, 3);
  EXPECT_NE(t.rows[0], t.cols[0]);
  EXPECT_EQ(t.rows[1], t.cols[1]);
  // Three terms: the product first, then the squares by increasing value.
  Classified u = classify(Form{{{1, 1, 1}, {0, 0, -2}, {0, 1, 1}}}, 0, 2);
  ASSERT_EQ(u.kind, 3);
  EXPECT_EQ(u.vals, (std::vector<double>{1, -2, 1}));
}

TEST(TwoTermRange, BoundsAndInfinities) {
  double lo, hi;
  tvk::twotermrange(2, -1, 0, 1, 3, 4, &lo, &hi);
  EXPECT_DOUBLE_EQ(lo, -4);
  EXPECT_DOUBLE_EQ(hi, 5);
  tvk::twotermrange(1, 1, 0, -INF, 1, 2, &lo, &hi);
  EXPECT_EQ(lo, -INF);
  EXPECT_DOUBLE_EQ(hi, 3);
  // A tiny coefficient on an unbounded column contributes nothing.
  tvk::twotermrange(1, 1e-14, 0, -INF, 1, INF, &lo, &hi);
  EXPECT_DOUBLE_EQ(lo, 0);
  EXPECT_DOUBLE_EQ(hi, 1);
}

TEST(ProductSignCheck, CutsAndRejections) {
  struct Case {
    const char *what;
    double a, lo0, hi0, lo1, hi1;
    int rc;
    double clo0, chi0, clo1, chi1;
  };
  std::vector<Case> cases = {
      // a > 0: the factors have opposite signs.
      {"positive first factor cuts the second above", 1, 1, 2, -3, 3, 0, 1, 2, -3, 0},
      {"negative second factor cuts the first below", 1, -2, 2, -3, -1, 0, 0, 2, -3, -1},
      {"free signs with both differences possible", 1, -1, 1, -1, 1, 1, -1, 1, -1, 1},
      {"first below the second can only be negative", 1, -2, -0.0, 0, 2, 0, -2, 0, 0, 2},
      // a <= 0: equal signs.
      {"positive first factor raises the second", -1, 1, 2, -3, 3, 0, 1, 2, 0, 3},
      {"both non-negative", -1, 0, 2, 0, 3, 0, 0, 2, 0, 3},
      {"sum of both signs", -1, -1, 1, -1, 1, 1, -1, 1, -1, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    double lo[2] = {c.lo0, c.lo1}, hi[2] = {c.hi0, c.hi1};
    EXPECT_EQ(tvk::productsigncheck(0, 1, lo, hi, 1, c.a, 1e-6), c.rc);
    EXPECT_EQ(lo[0], c.clo0);
    EXPECT_EQ(hi[0], c.chi0);
    EXPECT_EQ(lo[1], c.clo1);
    EXPECT_EQ(hi[1], c.chi1);
  }
  double lo[2] = {1, -3}, hi[2] = {2, 3};
  EXPECT_EQ(tvk::productsigncheck(0, 1, lo, hi, 0, 1, 1e-6), 0);
  EXPECT_EQ(hi[1], 3);
}

TEST(IsHyperbolicQc, ShapeAndNearMisses) {
  // x + 2 z - 2 x z <= 0 over x (0) and z (1).
  int lincols[2] = {0, 1}, rows[1] = {0}, cols[1] = {1};
  double linvals[2] = {1, 2}, vals[1] = {-2};
  double lb[2] = {0, -INF}, ub[2] = {INF, 0};
  EXPECT_EQ(tvk::ishyperbolicqc(2, lincols, linvals, 1, rows, cols, vals, lb, 0, ub), 1);
  double ubfree[2] = {INF, INF}, lbpos[2] = {0, 0};
  EXPECT_EQ(tvk::ishyperbolicqc(2, lincols, linvals, 1, rows, cols, vals, lbpos, 0, ubfree), -1);
  EXPECT_EQ(tvk::ishyperbolicqc(2, lincols, linvals, 1, rows, cols, vals, lb, 1, ub), -1);
  double wrong[1] = {-1};
  EXPECT_EQ(tvk::ishyperbolicqc(2, lincols, linvals, 1, rows, cols, wrong, lb, 0, ub), -1);
  // d < 0 needs z >= 0.
  double linneg[2] = {1, -2}, pos[1] = {2}, lbz[2] = {0, 0};
  EXPECT_EQ(tvk::ishyperbolicqc(2, lincols, linneg, 1, rows, cols, pos, lbz, 0, ubfree), 1);
  // Not the shape at all: a positive square, or three linear terms.
  int sqr[1] = {0};
  double one[1] = {1};
  EXPECT_EQ(tvk::ishyperbolicqc(2, lincols, linvals, 1, sqr, sqr, one, lb, 0, ub), 0);
  EXPECT_EQ(tvk::ishyperbolicqc(1, lincols, linvals, 1, rows, cols, vals, lb, 0, ub), 0);
}

// ---- conetransformqc ------------------------------------------------------

struct ConeTransform : tvktest::QuietInternalEnv {
  struct Out {
    int rc, kind, head, count, front, lincount;
    std::vector<int> rows, cols;
    std::vector<double> vals, lb, ub;
    ConeForm *cf = nullptr;
    HomogTerms homog{};
  };
  std::vector<Out *> outs;
  void TearDown() override {
    for (Out *o : outs) {
      tvk::freeconeform(env, &o->cf);
      tvk::freehomogterms(env, &o->homog);
      delete o;
    }
    QuietInternalEnv::TearDown();
  }

  Out &run(const Form &f, const char *vtype = nullptr) {
    Out &o = *outs.emplace_back(new Out);
    int n = static_cast<int>(f.lb.size());
    Classified c = classify(f, 0, n);
    EXPECT_EQ(c.rc, 0);
    o.kind = c.kind;
    o.head = c.head;
    o.front = c.front;
    o.count = static_cast<int>(c.rows.size());
    size_t room = c.rows.size() + f.lin.size();
    o.rows = c.rows, o.cols = c.cols, o.vals = c.vals;
    o.rows.resize(room), o.cols.resize(room), o.vals.resize(room);
    std::vector<int> lc;
    std::vector<double> lv;
    for (auto [j, v] : f.lin) lc.push_back(j), lv.push_back(v);
    o.lincount = static_cast<int>(lc.size());
    std::vector<double> dense(n, 0.0);
    o.lb = f.lb, o.ub = f.ub;
    o.homog.homcol = n;
    o.rc = tvk::conetransformqc(env, &o.kind, &o.head, o.lb.data(), o.ub.data(), vtype, &o.count, &o.front, f.rhs,
                                c.sqcount.data(), o.rows.data(), o.cols.data(), o.vals.data(), &o.lincount,
                                lc.data(), lv.data(), dense.data(), &o.cf, &o.homog);
    for (double d : dense) EXPECT_EQ(d, 0.0);
    return o;
  }
};

double original(const Form &f, const std::vector<double> &x) {
  double v = -f.rhs;
  for (auto [r, c, q] : f.terms) v += q * x[r] * x[c];
  for (auto [j, d] : f.lin) v += d * x[j];
  return v;
}

// The rewritten form at x, minus its constant.
double rewritten(const ConeTransform::Out &o, const std::vector<double> &x) {
  const ConeForm *cf = o.cf;
  double v = -cf->constant;
  int first = o.head >= 0 ? o.head + 1 : o.front;
  // Kinds 3 to 5 stand for their front part by the factors.
  if (cf->kind <= 2)
    for (int k = 0; k < o.front; k++) v += o.vals[k] * x[o.rows[k]] * x[o.cols[k]];
  for (int k = first; k < o.count; k++) {
    double y = x[o.rows[k]] - cf->shifts[k];
    v += o.vals[k] * y * y;
  }
  double a = 0, b = 0;
  switch (cf->kind) {
    case 1: a = x[cf->var1] - cf->shift1; v += o.vals[o.head] * a * a; break;
    case 2:
      v += o.vals[o.head] * (x[cf->var1] - cf->shift1) * (x[cf->var2] - cf->shift2);
      break;
    case 3:
      a = cf->form1[0] * (x[cf->var1] - cf->shift1) + cf->form1[1] * (x[cf->var2] - cf->shift2);
      b = cf->form2[0] * (x[cf->var1] - cf->shift1) + cf->form2[1] * (x[cf->var2] - cf->shift2);
      v += b * b - a * a;
      break;
    default: ADD_FAILURE() << "kind " << cf->kind;
  }
  return v;
}

void expectidentity(const ConeTransform::Out &o, const Form &f) {
  ASSERT_EQ(o.rc, 0);
  ASSERT_NE(o.cf, nullptr);
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-3, 3);
  for (int s = 0; s < 20; s++) {
    std::vector<double> x(f.lb.size());
    for (double &v : x) v = u(gen);
    EXPECT_NEAR(rewritten(o, x), original(f, x), 1e-9);
  }
}

TEST_F(ConeTransform, StandardConeHeadMustKeepItsSign) {
  Form f{{{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}, {}, 0, {-INF, -INF, 0}, {INF, INF, INF}};
  Out &o = run(f);
  expectidentity(o, f);
  EXPECT_EQ(o.cf->kind, 1);
  EXPECT_EQ(o.cf->var1, 2);
  Form g = f;
  g.lb[2] = -1, g.ub[2] = 1;
  EXPECT_EQ(run(g).rc, TVK_ERROR_Q_NOT_PSD);
}

TEST_F(ConeTransform, StandardConeAbsorbsLinearTerms) {
  // x^2 + 2x + y^2 - t^2 + 2t <= -1 (x, y free, t >= 2): (x+1)^2 + y^2 <= (t-1)^2 - 1.
  Form f{{{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}, {{0, 2}, {2, 2}}, -1, {-INF, -INF, 2}, {INF, INF, INF}};
  Out &o = run(f);
  expectidentity(o, f);
  EXPECT_DOUBLE_EQ(o.cf->shift1, 1);
  EXPECT_DOUBLE_EQ(o.cf->constant, -1);
  EXPECT_EQ(o.cf->shiftcount, 2);
  EXPECT_EQ(o.lincount, 0);
  EXPECT_EQ(o.cf->entrycount, 4);  // head, two members, constant
}

TEST_F(ConeTransform, PositiveConstantAfterShiftsIsNotConvex) {
  // x^2 + 2x - t^2 <= 0 is (x + 1)^2 - t^2 <= 1: a hyperboloid of one sheet.
  Form f{{{0, 0, 1}, {1, 1, -1}}, {{0, 2}}, 0, {-INF, 0}, {INF, INF}};
  EXPECT_EQ(run(f).rc, TVK_ERROR_Q_NOT_PSD);
  // The head's own linear term only lowers the constant: x^2 - t^2 + 4t <= 0
  // is x^2 + 4 <= (t - 2)^2.
  Form g{{{0, 0, 1}, {1, 1, -1}}, {{1, 4}}, 0, {-INF, 2}, {INF, INF}};
  Out &o = run(g);
  expectidentity(o, g);
  EXPECT_DOUBLE_EQ(o.cf->constant, -4);
}

TEST_F(ConeTransform, RotatedCone) {
  Form f{{{0, 0, 1}, {1, 1, 1}, {2, 3, -1}}, {}, 0, {-INF, -INF, 0, 0}, {INF, INF, INF, INF}};
  Out &o = run(f);
  expectidentity(o, f);
  EXPECT_EQ(o.cf->kind, 2);
  // Shifted rotated cone: (t - 1)(u - 2) >= x^2.
  Form g{{{0, 0, 1}, {1, 2, -1}}, {{1, 2}, {2, 1}}, -1.5, {-INF, 1, 2}, {INF, INF, INF}};
  Out &p = run(g);
  expectidentity(p, g);
  EXPECT_DOUBLE_EQ(p.cf->shift1, 1);
  EXPECT_DOUBLE_EQ(p.cf->shift2, 2);
  // A rotated cone with factors of both signs is no cone.
  Form h = f;
  h.lb[2] = -1;
  h.lb[3] = -1;
  EXPECT_EQ(run(h).rc, TVK_ERROR_Q_NOT_PSD);
}

TEST_F(ConeTransform, TwoVariableFormHandedOnAsRotated) {
  // x^2 - 3xy <= 0 with x, y >= 0: x^2 <= 3xy.
  Form f{{{0, 0, 1}, {0, 1, -3}}, {}, 0, {0, 0}, {INF, INF}};
  Out &o = run(f);
  expectidentity(o, f);
  EXPECT_EQ(o.kind, 2);
  EXPECT_EQ(o.front, 0);
  EXPECT_EQ(o.head, 0);
}

TEST_F(ConeTransform, TwoVariableProductBecomesDifferenceOfSquares) {
  // -x^2 + 3xy <= -1 with x >= 1, y >= 0 free above: x(3y - x) <= -1.
  // x > 0 forces 3y - x < 0; A >= 0, B free.
  Form f{{{0, 0, -1}, {0, 1, 3}}, {}, -1, {1, 0}, {INF, INF}};
  Out &o = run(f);
  expectidentity(o, f);
  EXPECT_EQ(o.cf->kind, 3);
  // Three terms, indefinite: -x^2 + 3xy + y^2 ... with the product form.
  Form g{{{0, 0, -2}, {0, 1, 1}, {1, 1, 1}}, {}, -1, {0, 0}, {INF, INF}};
  Out &p = run(g);
  if (p.kind == 3) expectidentity(p, g);
  else EXPECT_EQ(p.kind, 0);
}

TEST_F(ConeTransform, IsolatedSquaresAreShifted) {
  // (x - 1)^2 + y^2 - t^2 <= -1 + 1, written x^2 - 2x + y^2 - t^2 <= -1.
  Form f{{{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}, {{0, -2}}, -1, {-INF, -INF, 0}, {INF, INF, INF}};
  Out &o = run(f);
  expectidentity(o, f);
  EXPECT_EQ(o.cf->shiftcount, 1);
  EXPECT_DOUBLE_EQ(o.cf->constant, 0);
}

TEST_F(ConeTransform, BinaryLinearTermsBecomeSquares) {
  // x^2 - t^2 + z <= 0 with z binary: z = z^2, so the form is a cone.
  const char vtype[3] = {'C', 'C', 'B'};
  Form f{{{0, 0, 1}, {1, 1, -1}}, {{2, 1}}, 0, {-INF, 0, 0}, {INF, INF, 1}};
  Out &o = run(f, vtype);
  ASSERT_EQ(o.rc, 0);
  EXPECT_EQ(o.count, 3);
  EXPECT_EQ(o.lincount, 0);
  // x^2 - t^2 - z <= -1: |d| (z - 1)^2 - |d| for binary z.
  Form g{{{0, 0, 1}, {1, 1, -1}}, {{2, -1}}, -1, {-INF, 0, 0}, {INF, INF, 1}};
  Out &p = run(g, vtype);
  ASSERT_EQ(p.rc, 0);
  ASSERT_EQ(p.count, 3);
  for (double z : {0.0, 1.0})
    for (double x : {-1.0, 0.5})
      for (double t : {0.0, 2.0}) {
        std::vector<double> pt{x, t, z};
        EXPECT_NEAR(rewritten(p, pt), original(g, pt), 1e-12);
      }
  // Without column types the same linear term is refused.
  EXPECT_EQ(run(g).rc, TVK_ERROR_Q_NOT_PSD);
}

TEST_F(ConeTransform, LinearTermsOnTheFrontAreHomogenised) {
  // (x + y)^2 + x - t^2 <= -1: front part (x + y)^2 with a linear x.
  Form f{{{0, 0, 1}, {0, 1, 2}, {1, 1, 1}, {2, 2, -1}}, {{0, 1}}, -1, {-INF, -INF, 0}, {INF, INF, INF}};
  Out &o = run(f);
  ASSERT_EQ(o.rc, 0);
  ASSERT_NE(o.cf, nullptr);
  EXPECT_EQ(o.cf->homogenised, 1);
  EXPECT_EQ(o.cf->constant, 0);
  ASSERT_EQ(o.homog.count, 5);
  // [x; y; 1]' H [x; y; 1] equals the front part plus x + 1.
  std::vector<double> x{0.3, -1.2, 1.0};
  double v = 0;
  for (int k = 0; k < o.homog.count; k++) {
    int r = o.homog.rows[k] == 3 ? 2 : o.homog.rows[k], c = o.homog.cols[k] == 3 ? 2 : o.homog.cols[k];
    v += o.homog.vals[k] * x[r] * x[c];
  }
  EXPECT_NEAR(v, (x[0] + x[1]) * (x[0] + x[1]) + x[0] + 1, 1e-12);
}

TEST_F(ConeTransform, StarAbsorbsMatchingLinearTerms) {
  // g (y1 + 2 y2) + y1 + 2 y2 + 3 g <= -4, with g >= 0, y >= 0... as
  // (g + 1)(y1 + 2 y2 + 3) <= -4 + 3 = -1.
  Form f{{{0, 1, 1}, {0, 2, 2}}, {{1, 1}, {2, 2}, {0, 3}}, -4, {0, -INF, -INF}, {INF, INF, INF}};
  Out &o = run(f);
  ASSERT_EQ(o.rc, 0);
  ASSERT_EQ(o.kind, 4);
  EXPECT_DOUBLE_EQ(o.cf->constant, -1);
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(-2, 2);
  for (int s = 0; s < 10; s++) {
    std::vector<double> x{u(gen), u(gen), u(gen)};
    double w = x[1] + 2 * x[2] + o.cf->shift2;
    EXPECT_NEAR((x[0] - o.cf->shift1) * w - o.cf->constant, original(f, x), 1e-9);
  }
  // g + 1 >= 1 leaves the second factor non-positive; with g free the
  // product takes both signs and the set is no cone.
  Form free = f;
  free.lb[0] = -INF;
  EXPECT_EQ(run(free).rc, TVK_ERROR_Q_NOT_PSD);
  // Linear terms that do not follow the factor are not convex.
  Form g = f;
  g.lin[1].second = 3;
  EXPECT_EQ(run(g).rc, TVK_ERROR_Q_NOT_PSD);
}

TEST_F(ConeTransform, TriangleNeedsNonNegativeColumns) {
  // xy + xz - yz over columns 0, 1, 2 with column 1 >= 1: the odd term
  // (1, 2) goes second and the form is q0 (x + a z)(y + b z) - (q1 q2 / q0) z^2
  // with x = column 1, y = column 0, z = column 2.
  Form f{{{0, 1, 1}, {0, 2, 1}, {1, 2, -1}}, {}, 0, {0, 1, 0}, {INF, INF, INF}};
  Out &o = run(f);
  ASSERT_EQ(o.rc, 0);
  ASSERT_EQ(o.kind, 5);
  EXPECT_EQ(o.cf->symmetric, 0);
  EXPECT_EQ(o.cf->var1, 1);
  EXPECT_EQ(o.cf->var2, 0);
  EXPECT_EQ(o.cf->var3, 2);
  double q0 = o.vals[0], a = o.cf->shift1, b = o.cf->shift2, q1 = a * q0 * 0 + b * q0, q2 = a * q0;
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-2, 2);
  for (int s = 0; s < 10; s++) {
    std::vector<double> x{u(gen), u(gen), u(gen)};
    double v = q0 * (x[1] + a * x[2]) * (x[0] + b * x[2]) - q1 * q2 / q0 * x[2] * x[2];
    EXPECT_NEAR(v, original(f, x), 1e-9);
  }
  // Without that lower bound the product would be taken symmetrically,
  // which needs column types: the form is left to the general test.
  Form sym = f;
  sym.lb[1] = 0;
  Out &w = run(sym);
  ASSERT_EQ(w.rc, 0);
  EXPECT_EQ(w.kind, 0);
  Form g = f;
  g.lb[2] = -1;
  Out &p = run(g);
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.kind, 0);
  EXPECT_EQ(p.cf, nullptr);
  Form h = f;
  h.lin = {{0, 1}};
  EXPECT_EQ(run(h).rc, TVK_ERROR_Q_NOT_PSD);
}

TEST_F(ConeTransform, PlainFormsOnlyWhenConversionIsOff) {
  env->TORV_PAR_PREQTOCONVEX = 0;
  Form plain{{{0, 0, 1}, {1, 1, -1}}, {}, 0, {-INF, 0}, {INF, INF}};
  EXPECT_EQ(run(plain).rc, 0);
  Form shifted{{{0, 0, 1}, {1, 1, -1}}, {{1, 2}}, -1, {-INF, 1}, {INF, INF}};
  EXPECT_EQ(run(shifted).rc, TVK_ERROR_Q_NOT_PSD);
  env->TORV_PAR_PREQTOCONVEX = 1;
  EXPECT_EQ(run(shifted).rc, 0);
}

}  // namespace
