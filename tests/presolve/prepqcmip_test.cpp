// The rewrites of quadratic constraints that only a MIP build takes: binary
// squares made linear, constraints without quadratic terms moved to the
// linear rows, side rounding of all-integer inequalities and
// complementarity equalities turned into SOS1 sets; then whole solves of
// small MIQCPs whose answers are found by enumerating the integer points.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "prepfixture.h"
#include "presolve/presolvequad.h"

namespace {

using tvk::PresolveModel;
using Lin = std::vector<std::pair<int, double>>;
using Quad = std::vector<std::tuple<int, int, double>>;

struct Qc {
  Lin lin;
  Quad quad;
  char sense;
  double rhs;
};

Lin linof(const PresolveModel *pm, int k) {
  Lin l;
  for (int p = pm->qclinbeg[k]; p < pm->qclinend[k]; p++) l.emplace_back(pm->qclinind[p], pm->qclinval[p]);
  return l;
}

Quad quadof(const PresolveModel *pm, int k) {
  Quad q;
  for (int p = pm->qcqbeg[k]; p < pm->qcqend[k]; p++) q.emplace_back(pm->qcqrow[p], pm->qcqcol[p], pm->qcqval[p]);
  return q;
}

bool dead(const PresolveModel *pm, int k) {
  return pm->qclinend[k] == pm->qclinbeg[k] && pm->qcqend[k] == pm->qcqbeg[k] && pm->qcrhs[k] == 0.0;
}

constexpr double INF = 1e30;

struct QcMip : PrepTest {
  tvk::Env *penv = nullptr;
  TVKmodel *last = nullptr;

  // A MIP working model over the given columns (types one character per
  // column) and quadratic constraints; one linear row holds only an extra
  // continuous column, so the columns live in the quadratic constraints
  // alone.
  PresolveModel *model(const char *types, const std::vector<double> &lb, const std::vector<double> &ub,
                       const std::vector<Qc> &qs) {
    int n = static_cast<int>(lb.size());
    std::vector<double> row(n + 1, 0.0), l = lb, u = ub;
    row[n] = 1;
    l.push_back(0);
    u.push_back(10);
    std::string t = std::string(types) + "C";
    last = load(1, n + 1, row, "<", {5}, std::vector<double>(n + 1, 0.0), l, u, t.c_str());
    for (const Qc &q : qs) {
      std::vector<int> li, qr, qc;
      std::vector<double> lv, qv;
      for (auto [j, a] : q.lin) li.push_back(j), lv.push_back(a);
      for (auto [i, j, a] : q.quad) qr.push_back(i), qc.push_back(j), qv.push_back(a);
      EXPECT_EQ(TVKaddqconstr(last, static_cast<int>(li.size()), li.data(), lv.data(), static_cast<int>(qr.size()),
                              qr.data(), qc.data(), qv.data(), q.sense, q.rhs, nullptr),
                0);
    }
    EXPECT_EQ(TVKupdatemodel(last), 0);
    penv = E(last);
    PresolveModel *pm = build(last, 1);
    EXPECT_NE(pm, nullptr);
    if (pm) {
      EXPECT_EQ(pm->nqc, static_cast<int>(qs.size()));
      EXPECT_EQ(pm->compressed, 0);
    }
    return pm;
  }
};

// ---- Binary squares ----------------------------------------------------------------

TEST_F(QcMip, SquaresOfBinariesBecomeLinearWhereConvexityAllows) {
  const int B = 0, Y = 1, X = 2;  // binary, continuous in [0, 10], integer in [0, 5]
  struct Case {
    const char *what;
    std::vector<Qc> qs;
    int k;  // the constraint checked
    Lin lin;
    Quad quad;
  } cases[] = {
      // 3 b^2 - 2 b y <= 4: the positive square beside a product of b stays.
      {"positive square beside a product", {{{}, {{B, B, 3}, {B, Y, -2}}, '<', 4}}, 0, {}, {{B, B, 3}, {B, Y, -2}}},
      // -3 b^2 - 2 b y <= 4 is -3 b - 2 b y <= 4.
      {"negative square", {{{}, {{B, B, -3}, {B, Y, -2}}, '<', 4}}, 0, {{B, -3}}, {{B, Y, -2}}},
      // b^2 + b <= 1 is 2 b <= 1.
      {"square merges with the linear term", {{{{B, 1}}, {{B, B, 1}}, '<', 1}}, 0, {{B, 2}}, {}},
      // A product of b in constraint 0 does not keep b's square in
      // constraint 1: 2 b^2 + y <= 5 is 2 b + y <= 5.
      {"product in another constraint",
       {{{}, {{B, Y, 1}}, '<', 3}, {{{Y, 1}}, {{B, B, 2}}, '<', 5}},
       1,
       {{B, 2}, {Y, 1}},
       {}},
      // x^2 for an integer x in [0, 5] is no linear term.
      {"square of a general integer", {{{{B, 1}}, {{X, X, 1}}, '<', 3}}, 0, {{B, 1}}, {{X, X, 1}}},
  };
  for (const Case &c : cases) {
    PresolveModel *pm = model("BCI", {0, 0, 0}, {1, 10, 5}, c.qs);
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(tvk::prepqcbinsquares(penv, pm), 0) << c.what;
    EXPECT_EQ(linof(pm, c.k), c.lin) << c.what;
    EXPECT_EQ(quadof(pm, c.k), c.quad) << c.what;
    EXPECT_EQ(pm->nqcdel, 0) << c.what;
  }
}

// b^2 - b is 0 at both values of b: 0 <= side holds or it does not.
TEST_F(QcMip, CancellingSquaresSettleTheConstraintOrProveInfeasibility) {
  for (auto [side, status] : {std::pair{0.0, 0}, {2.0, 0}, {-1.0, 3}}) {
    PresolveModel *pm = model("BC", {0, 0}, {1, 10}, {{{{0, -1}}, {{0, 0, 1}}, '<', side}});
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(tvk::prepqcbinsquares(penv, pm), status) << side;
    if (status == 0) {
      EXPECT_TRUE(dead(pm, 0)) << side;
      EXPECT_EQ(pm->nqcdel, 1) << side;
    }
  }
}

// ---- Linear rows -------------------------------------------------------------------

// b^2 + b <= 1 loses its square to 2 b <= 1, and x^2 - x + y = 4 (x
// binary) to y = 4; both become linear rows in the same sweep.
// x^2 + x y + x + y <= 7 keeps its terms and stays.
TEST_F(QcMip, ConstraintsLeftWithoutProductsBecomeLinearRows) {
  const int B = 0, X = 1, Y = 2;
  PresolveModel *pm = model("BBC", {0, 0, 0}, {1, 1, 10},
                            {{{{B, 1}}, {{B, B, 1}}, '<', 1},
                             {{{X, 1}, {Y, 1}}, {{X, X, 1}, {X, Y, 1}}, '<', 7},
                             {{{X, -1}, {Y, 1}}, {{X, X, 1}}, '=', 4}});
  ASSERT_NE(pm, nullptr);
  const int m = pm->nrows;
  ASSERT_EQ(tvk::prepqcbinsquares(penv, pm), 0);
  ASSERT_EQ(tvk::prepqclinrows(penv, pm), 0);
  ASSERT_EQ(pm->nrows, m + 2);
  EXPECT_EQ(linkedrow(pm, m), (Line{{B, 2.0}}));
  EXPECT_EQ(pm->sense[m], '<');
  EXPECT_EQ(pm->rhs[m], 1);
  // 2 b - 1 over b in [0, 1]: from -1 to 1.
  EXPECT_DOUBLE_EQ(pm->minrel[m], -1);
  EXPECT_DOUBLE_EQ(pm->maxrel[m], 1);
  // x^2 - x is 0, leaving y = 4; y - 4 over [0, 10] runs from -4 to 6.
  EXPECT_EQ(linkedrow(pm, m + 1), (Line{{Y, 1.0}}));
  EXPECT_EQ(pm->sense[m + 1], '=');
  EXPECT_EQ(pm->rhs[m + 1], 4);
  EXPECT_DOUBLE_EQ(pm->minrel[m + 1], -4);
  EXPECT_DOUBLE_EQ(pm->maxrel[m + 1], 6);
  EXPECT_EQ(pm->mininf[m + 1] + pm->maxinf[m + 1], 0);
  EXPECT_TRUE(dead(pm, 0));
  EXPECT_TRUE(dead(pm, 2));
  EXPECT_EQ(pm->nqcdel, 2);
  // x^2 beside the product x y stays, and the constraint with it.
  EXPECT_EQ(quadof(pm, 1), (Quad{{X, X, 1}, {X, Y, 1}}));
  EXPECT_EQ(linof(pm, 1), (Lin{{X, 1}, {Y, 1}}));
  EXPECT_EQ(linkedcol(pm, B), (Line{{m, 2.0}}));
}

// ---- Side rounding -----------------------------------------------------------------

// Each case is checked twice: against the side worked out by hand, and by
// enumeration, that the rounded constraint keeps exactly the integer
// points of the original.
TEST_F(QcMip, AllIntegerInequalitiesRoundTheirSideDown) {
  const int X = 0, Y = 1, Z = 2, B = 3;  // integer in [-5, 5] twice, continuous, binary
  struct Case {
    const char *what;
    Qc q;
    double rhs;
  } cases[] = {
      // gcd(2, 4) = 2, with the 6 y: 2; 2 floor(7 / 2) = 6.
      {"2x^2 + 4xy + 6y <= 7", {{{Y, 6}}, {{X, X, 2}, {X, Y, 4}}, '<', 7}, 6},
      {"a continuous column keeps the side", {{{Z, 6}}, {{X, X, 2}, {X, Y, 4}}, '<', 7}, 7},
      {"gcd 1 rounds to an integer", {{{Y, 3}}, {{X, X, 2}, {X, Y, 4}}, '<', 7.5}, 7},
      {"fractional divisor 0.5", {{{Y, 1.5}}, {{X, X, 0.5}}, '<', 1.2}, 1},
      {"negative side", {{}, {{X, X, 2}, {X, Y, 4}}, '<', -3}, -4},
      {"an equality keeps its side", {{{Y, 6}}, {{X, X, 2}, {X, Y, 4}}, '=', 7}, 7},
      {"binary times integer", {{}, {{Y, B, 3}}, '<', 4}, 3},
      {"a side within tolerance of a multiple", {{}, {{X, X, 2}}, '<', 6 - 1e-7}, 6 - 1e-7},
      {"a tiny linear coefficient leaves no divisor", {{{Y, 1e-4}}, {{X, X, 2}}, '<', 7}, 7},
  };
  for (const Case &c : cases) {
    PresolveModel *pm = model("IICB", {-5, -5, 0, 0}, {5, 5, 10, 1}, {c.q});
    ASSERT_NE(pm, nullptr);
    int changed = pm->ncoefmod;
    ASSERT_EQ(tvk::prepqcroundrhs(penv, pm), 0) << c.what;
    EXPECT_NEAR(pm->qcrhs[0], c.rhs, 1e-12) << c.what;
    EXPECT_EQ(pm->ncoefmod - changed, c.rhs != c.q.rhs ? 1 : 0) << c.what;
    EXPECT_EQ(quadof(pm, 0), c.q.quad) << c.what;
    // Over the integer points of x, y, b (z at 0): the same points pass.
    const double r0 = c.q.rhs, r1 = pm->qcrhs[0];
    for (int x = -5; x <= 5; x++)
      for (int y = -5; y <= 5; y++)
        for (int b = 0; b <= 1; b++) {
          const double v[4] = {double(x), double(y), 0.0, double(b)};
          double act = 0;
          for (auto [j, a] : c.q.lin) act += a * v[j];
          for (auto [i, j, a] : c.q.quad) act += a * v[i] * v[j];
          bool before = c.q.sense == '<' ? act <= r0 + 1e-9 : std::fabs(act - r0) <= 1e-9;
          bool after = c.q.sense == '<' ? act <= r1 + 1e-9 : std::fabs(act - r1) <= 1e-9;
          ASSERT_EQ(before, after) << c.what << " at " << x << ", " << y << ", " << b;
        }
  }
}

// ---- Complementarity -------------------------------------------------------------

TEST_F(QcMip, ComplementarityEqualitiesBecomeSos1Sets) {
  const int X = 0, Y = 1, U = 2, V = 3;
  using Sets = std::vector<std::pair<int, int>>;
  const std::vector<double> zero(4, 0.0), ten(4, 10.0), big(4, 5000.0), open(4, INF);
  struct Case {
    const char *what;
    std::vector<double> lb, ub;
    Qc q;
    Sets sets;  // empty: the constraint stays
  } cases[] = {
      {"x y = 0 beyond the big-M limit", zero, big, {{}, {{X, Y, 1}}, '=', 0}, {}},
      {"x y = 0 within the limit", zero, ten, {{}, {{X, Y, 1}}, '=', 0}, {{X, Y}}},
      // A single product vanishes only through a factor, whatever the signs.
      {"x y = 0 with signed bounds", {-10, -10, 0, 0}, ten, {{}, {{X, Y, 2}}, '=', 0}, {{X, Y}}},
      {"two nonnegative products", zero, open, {{}, {{X, Y, 1}, {U, V, 1}}, '=', 0}, {{X, Y}, {U, V}}},
      {"two nonpositive products", zero, open, {{}, {{X, Y, -1}, {U, V, -3}}, '=', 0}, {{X, Y}, {U, V}}},
      {"products of opposite signs", zero, open, {{}, {{X, Y, 1}, {U, V, -1}}, '=', 0}, {}},
      {"a product of either sign", {-1, 0, 0, 0}, open, {{}, {{X, Y, 1}, {U, V, 1}}, '=', 0}, {}},
      {"a nonzero side", zero, ten, {{}, {{X, Y, 1}}, '=', 1}, {}},
      {"a linear part", zero, ten, {{{U, 1}}, {{X, Y, 1}}, '=', 0}, {}},
      {"an inequality", zero, ten, {{}, {{X, Y, 1}}, '<', 0}, {}},
      // x^2 = 0 fixes x; a set {x, x} would not say so.
      {"a square", zero, ten, {{}, {{X, X, 1}}, '=', 0}, {}},
      {"a square beside a product", zero, ten, {{}, {{X, X, 1}, {U, V, 1}}, '=', 0}, {}},
  };
  for (const Case &c : cases) {
    PresolveModel *pm = model("CCCC", c.lb, c.ub, {c.q});
    ASSERT_NE(pm, nullptr);
    const int nsos = pm->nsos;
    ASSERT_EQ(tvk::prepqccomplsos(penv, pm), 0) << c.what;
    ASSERT_EQ(pm->nsos - nsos, static_cast<int>(c.sets.size())) << c.what;
    EXPECT_EQ(dead(pm, 0), !c.sets.empty()) << c.what;
    EXPECT_EQ(pm->nqcdel, c.sets.empty() ? 0 : 1) << c.what;
    for (size_t s = 0; s < c.sets.size(); s++) {
      int t = nsos + static_cast<int>(s);
      EXPECT_EQ(pm->sostype[t], 1) << c.what;
      ASSERT_EQ(pm->sosend[t] - pm->sosbeg[t], 2) << c.what;
      EXPECT_EQ(pm->sosind[pm->sosbeg[t]], c.sets[s].first) << c.what;
      EXPECT_EQ(pm->sosind[pm->sosbeg[t] + 1], c.sets[s].second) << c.what;
      EXPECT_NE(pm->colflags[c.sets[s].first] & tvk::PCF_SOS1, 0) << c.what;
      EXPECT_NE(pm->colflags[c.sets[s].second] & tvk::PCF_SOS1, 0) << c.what;
    }
  }
}

// The big-M limit of a single product follows PreSOS1BigM.
TEST_F(QcMip, TheProductLimitFollowsTheSos1BigM) {
  for (auto [bigm, sets] : {std::pair{-1.0, 0}, {5000.0, 1}, {4999.0, 0}}) {
    PresolveModel *pm = model("CC", {0, 0}, {5000, 20}, {{{}, {{0, 1, 1}}, '=', 0}});
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(TVKsetdblparam(TVKgetenv(last), "PreSOS1BigM", bigm), 0);
    ASSERT_EQ(tvk::prepqccomplsos(penv, pm), 0) << bigm;
    EXPECT_EQ(pm->nsos, sets) << bigm;
  }
}

// The sweep leaves the complementarity to the search when only a locally
// optimal answer is asked for.
TEST_F(QcMip, TheSweepTurnsComplementarityIntoSos1UnlessLocalOptimaAreAsked) {
  for (auto [target, sets] : {std::pair{-1, 1}, {0, 1}, {1, 0}}) {
    PresolveModel *pm = model("CC", {0, 0}, {10, 10}, {{{}, {{0, 1, 1}}, '=', 0}});
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(last), "OptimalityTarget", target), 0);
    ASSERT_EQ(tvk::presolvequad(penv, pm, nullptr, nullptr, 0, 0), 0) << target;
    EXPECT_EQ(pm->nsos, sets) << target;
    EXPECT_EQ(pm->nqc, 1 - sets) << target;
  }
}

// ---- Whole solves ----------------------------------------------------------------

struct Solved {
  int status;
  double obj;
  std::vector<double> x;
};

// Solves with default parameters.
Solved solve(TVKmodel *h, int n) {
  Solved s{-1, 0, std::vector<double>(static_cast<size_t>(n), 0.0)};
  EXPECT_EQ(TVKoptimize(h), 0) << TVKgeterrormsg(TVKgetenv(h));
  EXPECT_EQ(TVKgetintattr(h, "Status", &s.status), 0);
  if (s.status != TVK_OPTIMAL) return s;
  EXPECT_EQ(TVKgetdblattr(h, "ObjVal", &s.obj), 0);
  EXPECT_EQ(TVKgetdblattrarray(h, "X", 0, n, s.x.data()), 0);
  return s;
}

// The best objective over every integer point of a box (minimisation),
// 1e100 when no point is feasible.
double enumerate(const std::vector<int> &lo, const std::vector<int> &hi,
                 const std::function<bool(const std::vector<int> &)> &feasible,
                 const std::function<double(const std::vector<int> &)> &obj) {
  std::vector<int> v = lo;
  double best = 1e100;
  for (;;) {
    if (feasible(v)) best = std::min(best, obj(v));
    size_t i = 0;
    while (i < v.size() && v[i] == hi[i]) v[i] = lo[i], i++;
    if (i == v.size()) return best;
    v[i]++;
  }
}

// min -(3x + 5y + z) subject to 2x + 3y + z <= 17 and x y = 0, with x in
// [0, 10] and y in [0, 5] integer and z binary. Without the
// complementarity x = 1, y = 5 would give -28.
TEST_F(PrepTest, AComplementarityMiqcpSolvesToTheEnumeratedOptimum) {
  TVKmodel *h = load(1, 3, {2, 3, 1}, "<", {17}, {-3, -5, -1}, {0, 0, 0}, {10, 5, 1}, "IIB");
  const int qr[] = {0}, qc[] = {1};
  const double qv[] = {1};
  ASSERT_EQ(TVKaddqconstr(h, 0, nullptr, nullptr, 1, qr, qc, qv, '=', 0, "compl"), 0);
  // The product leaves the presolved model: the search takes no
  // quadratic rows.
  TVKmodel *pre = nullptr;
  ASSERT_EQ(TVKpresolvemodel(h, &pre), 0);
  int nqc = -1;
  EXPECT_EQ(TVKgetintattr(pre, "NumQConstrs", &nqc), 0);
  EXPECT_EQ(nqc, 0);
  TVKfreemodel(pre);
  Solved s = solve(h, 3);
  ASSERT_EQ(s.status, TVK_OPTIMAL);
  auto obj = [](const std::vector<int> &v) { return -(3.0 * v[0] + 5.0 * v[1] + v[2]); };
  double best = enumerate(
      {0, 0, 0}, {10, 5, 1}, [](const std::vector<int> &v) { return 2 * v[0] + 3 * v[1] + v[2] <= 17 && v[0] * v[1] == 0; },
      obj);
  EXPECT_NEAR(s.obj, best, 1e-6);
  EXPECT_NEAR(s.x[0] * s.x[1], 0.0, 1e-6);
  EXPECT_LE(2 * s.x[0] + 3 * s.x[1] + s.x[2], 17 + 1e-6);
}

// max 2a + 3b + 2c + 3x subject to 2ab + 2bc + 4ax + 6x <= 13 with a, b,
// c binary and x integer in [0, 5] (and a + b + c + x <= 100, which never
// binds): every activity is even, so the side 13 acts as 12.
TEST_F(PrepTest, AnAllIntegerQuadraticInequalitySolvesToTheEnumeratedOptimum) {
  TVKmodel *h = load(1, 4, {1, 1, 1, 1}, "<", {100}, {-2, -3, -2, -3}, {0, 0, 0, 0}, {1, 1, 1, 5}, "BBBI");
  const int li[] = {3}, qr[] = {0, 1, 0}, qc[] = {1, 2, 3};
  const double lv[] = {6}, qv[] = {2, 2, 4};
  ASSERT_EQ(TVKaddqconstr(h, 1, li, lv, 3, qr, qc, qv, '<', 13, "even"), 0);
  Solved s = solve(h, 4);
  ASSERT_EQ(s.status, TVK_OPTIMAL);
  auto act = [](const std::vector<double> &v) {
    return 2 * v[0] * v[1] + 2 * v[1] * v[2] + 4 * v[0] * v[3] + 6 * v[3];
  };
  double best = enumerate(
      {0, 0, 0, 0}, {1, 1, 1, 5},
      [&](const std::vector<int> &v) { return act(std::vector<double>(v.begin(), v.end())) <= 13; },
      [](const std::vector<int> &v) { return -(2.0 * v[0] + 3.0 * v[1] + 2.0 * v[2] + 3.0 * v[3]); });
  EXPECT_NEAR(s.obj, best, 1e-6);
  EXPECT_LE(act(s.x), 13 + 1e-6);
}

}  // namespace
